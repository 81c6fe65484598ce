// Compile-error reporting: every compile error goes through
// parse_report_error, which adds the place, counts, and stops at the tenth.
#pragma once
#include <cstdint>

#include "compiler/parse/parse.h"  // parse_lookahead

extern uint16_t parse_error_count;

// Reports a compile error; returns 0.
int parse_report_error(const char *msg);

void parse_copy_unmarked(char *dest, const char *src, int count);
