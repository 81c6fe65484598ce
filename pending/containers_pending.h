// Declarations of routines and state that other modules provide but have
// not landed yet. Each goes to its module's header when that lands, and this
// file goes away.
#pragma once
#include <cstdint>

struct STR;

// record reading (values/record.h): the input separator
extern const char *rs_text;
extern int16_t rs_last;
extern int16_t rs_length;
extern uint8_t rs_paragraph;

// vec as an lvalue (the scalar operators)
void vec_store(STR *target, STR *lvalue);
