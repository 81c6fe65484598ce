// study: the position tables of one string, which the constant-string
// search walks from one occurrence of a text's rarest byte to the next.
#include <cstdlib>

#include "compiler/tree/expr.h"
#include "compiler/lex/toke.h"
#include "values/array.h"
#include "exec/run/eval.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/search.h"
#include "values/str.h"

// Builds the tables for value and marks it SF_STUDIED. The operator's result becomes 1, or 0 for
// an empty text, and the return is its stack index.
int16_t do_study(STR *value, EXPR *e, int, int16_t *arglast) {
    STR *result = e->result;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(str_text(value));
    uint32_t n = str_length(value);
    // One pair of tables serves one string at a time, so the previous subject loses its mark
    // before they are overwritten. The early returns below therefore leave no string marked.
    if (study_subject) study_subject->flags = static_cast<uint8_t>(study_subject->flags & ~SF_STUDIED);
    study_subject = value;
    stack->items[arglast[0] + 1] = result;
    if (n == 0) {
        str_set_number(result, 0);
        return int16_of(arglast[0] + 1);
    }
    // Positions are signed 16-bit: a longer text is left unstudied, and its
    // searches take the plain path.
    if (n > 32767) {
        str_set_number(result, 1);
        return int16_of(arglast[0] + 1);
    }
    if (static_cast<int32_t>(n) > study_capacity) {
        int32_t room;
        // A negative capacity also means that study_first has not been allocated yet.
        if (study_capacity < 0) {
            room = static_cast<int32_t>(n) + 80;
            study_first = static_cast<int16_t *>(mem_try_alloc(256 * sizeof(int16_t)));
            if (!study_first) err_fatal("do_study: out of memory");
        } else {
            room = static_cast<int32_t>(n + n / 4);
        }
        // For n = 30000 the extra quarter gives 37500, cut to 32767. That still holds n, and
        // study_capacity has to fit 16 bits.
        if (room > 32767) room = 32767;
        int16_t *grown = static_cast<int16_t *>(mem_try_realloc(study_next, static_cast<size_t>(room) * sizeof(int16_t)));
        if (!grown) err_fatal("do_study: out of memory");
        study_next = grown;
        study_capacity = static_cast<int16_t>(room);
    }
    for (int c = 0; c < 256; c++) study_first[c] = -1;
    // Walking backwards, study_first[c] is the nearest later occurrence. study_next holds the
    // distance to it, or -p when there is none, so p plus its entry is the next position or 0. In
    // "abca" entry 0 is 3 and entry 3 is -3.
    for (int32_t p = static_cast<int32_t>(n) - 1; p >= 0; p--) {
        unsigned char c = text[p];
        study_next[p] = study_first[c] >= 0 ? static_cast<int16_t>(study_first[c] - p) : static_cast<int16_t>(-p);
        study_first[c] = static_cast<int16_t>(p);
        // The fold partner starts at the same position, so one chain runs through both forms of a
        // letter.
        if (lex_fold_used) study_first[fold_table[c]] = static_cast<int16_t>(p);
    }
    value->flags |= SF_STUDIED;
    str_set_number(result, 1);
    return int16_of(arglast[0] + 1);
}
