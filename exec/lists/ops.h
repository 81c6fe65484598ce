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

// ---- List assignment, scalar and list operators, sort ----------------------
struct ARRAY;

// Sets every signal 1 .. 22 back to its default action (%SIG).
void exec_signals_default();
// An array that borrows its elements (@_ over a call's arguments) lets them
// go untouched and becomes an empty array that owns what is stored next.
void exec_array_clear_borrowed(ARRAY *ar);

// The comparators of sort: the script's routine on $a and $b, and the byte
// order of the texts (shorter first on a common prefix).
int16_t sort_cmp_user(STR **pa, STR **pb);
int16_t sort_cmp_string(STR **pa, STR **pb);
