// Record reading: every line the interpreter reads is cut from a stream by
// the input record separator $/ (a byte, a text, paragraph mode, or none).
#pragma once
#include <cstdint>
#include <cstdio>

struct STR;

// The separator state, written by the assignment to $/ and by -0.
extern const char *rs_text;     // the separator text ("\n\n" in paragraph mode)
extern int16_t rs_last;         // its last byte, sign-extended; 0x1FF: none
extern int16_t rs_length;       // its length; 1 when there is none
extern uint8_t rs_paragraph;    // records end at one or more empty lines

// Takes a new value of $/: a text sets the separator (the empty text turns
// paragraph mode on), a value without text means no separator at all.
void rs_assign(STR *value);

// Reads one record into s: replacing its text when append is 0, else
// appending behind it (callers pass the current length). Returns s's buffer
// when something was read, none otherwise.
char *str_read_record(STR *s, FILE *stream, int32_t append);
