// The string and list operators that build one text from many values or
// take one apart: sprintf, join, pack and unpack.
#pragma once
#include <cstdint>

struct STR;

// Formats values[1 .. count-1] by the text of values[0] into result, one
// conversion at a time with the 16/32-bit integer rules of the 16-bit host.
void do_sprintf(STR *result, int count, STR **values);

// result := the values at stack[arglast[1]+1 .. arglast[2]] joined by the
// text at stack[arglast[1]].
void do_join(STR *result, int16_t *arglast);

// result := the values of operand 2 packed by the template of operand 1.
void do_pack(STR *result, int16_t *arglast);

// Appends one uuencoded line of n (>= 1) data bytes to result.
void pack_uu_line(STR *result, const unsigned char *bytes, int n);

// Unpacks the data at stack[arglast[0]+2] by the template at
// stack[arglast[0]+1]; pushes the values from arglast[0]+1 on and returns
// the new top.
int16_t do_unpack(STR *result, int context, int16_t *arglast);
