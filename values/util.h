// Small shared routines: editing the process environment behind %ENV, an
// overlap-safe byte copy, byte-order swaps for pack and unpack, a repeated
// copy, and the octal and hexadecimal scanners.
#pragma once
#include <cstdint>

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

// Copies length bytes, correctly also when the ranges overlap; returns to.
char *mem_move(const char *from, char *to, uint32_t length);
// Writes count copies of the length bytes at src one after another.
void mem_repeat(char *dest, const char *src, int32_t length, int32_t count);

uint16_t num_swap16(uint16_t v);
uint32_t num_swap32_out(uint32_t v);   // host to network order
uint32_t num_swap32_in(uint32_t v);    // network to host order

// Value of the leading octal (hexadecimal) digits, at most max bytes; the
// number of bytes taken goes to *used when given.
uint32_t num_scan_octal(const char *text, int32_t max, int32_t *used);
uint32_t num_scan_hex(const char *text, int32_t max, int32_t *used);

// Writes the decimal digits of n at out (no NUL); returns the end.
char *num_put_decimal(char *out, uint64_t n);
