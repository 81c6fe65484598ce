// Expression evaluator: the result stack and the operand-end vector that
// operator routines are handed. The evaluator's owner completes this header.
#pragma once
#include <cstdint>

struct ARRAY;

// The result stack: a non-owning ARRAY of borrowed STR pointers. Every
// routine pushes above the top it was given and returns the new top; in
// scalar context exactly one value, at top + 1.
extern ARRAY *stack;

// arglast[0] is the top an evaluation received; arglast[i] (1..7) the top
// after operand i, so operand i's values are at arglast[i-1]+1 .. arglast[i].
constexpr int ARGLAST_SIZE = 8;
