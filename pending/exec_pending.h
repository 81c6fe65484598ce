// Declarations of routines of modules that have not landed yet, under the
// names those modules give them; the stand-ins are in exec_pending.cpp.
// Each goes when its module lands.
#pragma once
#include <cstdint>

struct STR;

// Constant-string search (values/search).
extern int16_t *study_first;
char *bm_find(char *start, char *end, STR *c);
char *study_find(STR *subject, STR *c);
uint8_t bm_rare_byte(const STR *c);
char *text_find_last(const char *start, const char *end, const char *nstart, const char *nend);

// The machine-stack guard (values/stack_guard).
void stack_check();
