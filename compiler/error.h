// Compile-error reporting: every compile error goes through
// parse_report_error, which adds the place, counts, and stops at the tenth.
#pragma once
#include <cstdint>

extern uint16_t parse_error_count;
// The parser's look-ahead token, -2 when none; the parser driver keeps it.
extern int parse_lookahead;

int parse_report_error(const char *msg);
void parse_copy_unmarked(char *dest, const char *src, int count);
