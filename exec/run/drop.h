// What arrays, hashes and format definitions let go of while a script runs.
// The result stack, the foreach, grep and sort aliases, the @_ of running
// calls and the save stack borrow values by pointer, and a write walks its
// format's records; a statement can empty the array those values came from,
// or redefine that format, while an expression still holds them. So what is
// dropped waits (values on the arrays' drop list, ary_dropped), and at
// statement boundaries the waiting is swept: whatever none of those holders
// can reach is released, the rest waits for a later sweep.
#pragma once
#include <cstddef>
#include <cstdint>

#include "exec/run/eval.h"
#include "values/array.h"
#include "values/str.h"

struct FMTFIELD;

// Starts deferring (start-up, before the main program runs): arrays and
// hashes keep what they drop, format definitions hand over what they
// replace, and nothing is waiting yet.
void drop_start();
// An element that shift, pop or splice removed from its array: the running
// statement uses it as its value, and an outer level may hold it too.
// Returns it.
STR *drop_removed(STR *s);
// Takes a format that a definition replaced (the definitions' hook).
void drop_format(FMTFIELD *chain);

// Releases the temporaries above floor (a statement's, at its level's next
// statement; a call's, when it returns), except what the last-value record
// names: the values `last` gives the loop stay on the temporaries stack and
// go with the ones released after them.
void drop_release_temps_above(int16_t floor);
inline void drop_release_temps(int16_t floor) {
    if (tmps_top <= floor) return;
    if (last_value_scalar) tmps_free_above_keeping(floor, last_value_scalar);
    else drop_release_temps_above(floor);
}

// For an operator that refills an array in place: what a sweep would
// count as holders, with the result stack up to top, when there are at most
// `most` of them and they are quickly found (a short result stack, save
// stack and call chain); null otherwise. The list stays valid until the
// next gathering or sweep.
STR *const *drop_gather_holders(int16_t top, size_t most, size_t *count);

// How many values may wait before a statement boundary looks at them (0
// while a format waits).
extern size_t drop_check_at;
void drop_statement_work(int16_t floor, int16_t sp);
// A statement of a chain run at result-stack top sp is about to be
// evaluated: the level's temporaries go (those above floor), and when it
// is time to, what waits is swept. Inlined: it runs before every statement.
[[gnu::always_inline]] inline void drop_statement_start(int16_t floor, int16_t sp) {
    if (tmps_top > floor) {
        // A loop step's undef temporary goes without the release: releasing
        // it does nothing, unless it is the value kept for `last`.
        if (tmps_list[tmps_top] != &str_undef_value || tmps_top != floor + 1 || !last_value_scalar ||
            last_value_scalar == &str_undef_value) {
            drop_statement_work(floor, sp);
            return;
        }
        tmps_list[tmps_top--] = nullptr;
    }
    if (ary_dropped.count >= drop_check_at) drop_statement_work(floor, sp);
}
