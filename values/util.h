// Small shared routines: editing the process environment behind %ENV,
// byte-order swaps for pack and unpack, and the octal and hexadecimal
// scanners.
#pragma once
#include <cstdint>
#include "values/mem.h"

// Index of the first entry "NAME=..." (exact, case-sensitive), or of the
// vector's terminating null entry.
int32_t env_index(const char *name);
// Sets (value given) or deletes (none) one entry. The first change makes a
// private heap copy of the vector the program was given.
void env_set(const char *name, const char *value);
// Empties the environment (%ENV assigned, undefined or reset). Like any
// change it works on the private copy: programs started later keep the
// environment the interpreter was given.
void env_clear();

// The byte copies mem_move and mem_repeat live with the heap routines.

uint16_t num_swap16(uint16_t v);
uint32_t num_swap32_out(uint32_t v);   // host to network order
uint32_t num_swap32_in(uint32_t v);    // network to host order

// Value of the leading octal (hexadecimal) digits, at most max bytes; the
// number of bytes taken goes to *used when given.
uint32_t num_scan_octal(const char *text, int32_t max, int32_t *used);
uint32_t num_scan_hex(const char *text, int32_t max, int32_t *used);

// Writes the decimal digits of n at out (no NUL); returns the end.
char *num_put_decimal(char *out, uint64_t n);
