// Constant-string search: Boyer-Moore skip tables kept in a constant's own
// buffer, the study-table search, the plain searches and small text copies.
#pragma once
#include <cstdint>
#include "values/str.h"

// Each ASCII letter mapped to its other case, every other byte to itself.
extern const uint8_t fold_table[256];
// How common each byte is in ordinary text: 1 rarest .. 255 most common.
extern const uint8_t freq_table[256];

// Study tables, process-wide, for the one studied subject; filled by study.
// study_first: first position of each byte (-1 absent), 256 entries;
// study_next: per position, the distance to the next occurrence of the same
// byte; a value that is not positive means there is none.
extern int16_t *study_first;
extern int16_t *study_next;
extern int16_t study_capacity;  // entries of study_next; -1 before the first study
extern STR *study_subject;      // the value studied last, or null


// The skip table of a constant that has one (flag SF_SKIPTAB).
inline uint8_t *bm_table(STR *c) { return reinterpret_cast<uint8_t *>(c->buf) + c->length + 1; }
// The rarest byte of a constant with a skip table, and its position. The
// byte is also left in magic_kind, but that field is the value's own when
// the buffer moves to another value; the position travels with the buffer.
inline uint16_t bm_rare_pos(const STR *c) { return c->bm_rare_pos; }
inline uint8_t bm_rare_byte(const STR *c) {
    return c->bm_rare_pos < c->length ? static_cast<uint8_t>(c->buf[c->bm_rare_pos]) : 0;
}

void bm_build(STR *c, int fold);
char *bm_find(char *start, char *end, STR *c);
char *study_find(STR *subject, STR *c);

char *text_find(const char *haystack, const char *needle);
char *text_find_counted(const char *start, const char *end, const char *nstart, const char *nend);
char *text_find_last(const char *start, const char *end, const char *nstart, const char *nend);
char *text_copy_until(char *dest, const char *from, const char *end, int delim, int *out_length);
char *text_dup(const char *text);
char *text_dup_counted(const char *bytes, uint32_t length);
void buf_grow(char **buf, int16_t *capacity, int32_t wanted);
