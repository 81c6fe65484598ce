// What arrays, hashes and format definitions let go of while a script runs.
// The result stack, the foreach, grep and sort aliases, the @_ of running
// calls and the save stack borrow values by pointer, and a write walks its
// format's records; a statement can empty the array those values came from,
// or redefine that format, while an expression still holds them. So what is
// dropped waits on the drop list, and at statement boundaries the list is
// swept: whatever none of those holders can reach is released, the rest
// waits for a later sweep.
#pragma once
#include <cstddef>
#include <cstdint>

#include "values/str.h"

struct STR;
struct FMTFIELD;

// Starts deferring (start-up, before the main program runs): the hooks of
// arrays, hashes and format definitions are set, and the lists are emptied.
void drop_start();
// Takes a value its owner drops (the arrays' and hashes' hook).
void drop_value(STR *s);
// An element that shift, pop or splice removed from its array: the running
// statement uses it as its value, and an outer level may hold it too.
// Returns it.
STR *drop_removed(STR *s);
// Takes a format that a definition replaced (the definitions' hook).
void drop_format(FMTFIELD *chain);

// Releases the temporaries above floor (a statement's, at its level's next
// statement; a call's, when it returns). What the last-value record names
// (the values `last` gives the loop) outlives them: it waits on the drop
// list while the record names it.
void drop_release_temps_above(int16_t floor);
inline void drop_release_temps(int16_t floor) {
    if (tmps_top > floor) drop_release_temps_above(floor);
}

// Number of values and formats waiting on the drop lists.
extern size_t drop_pending;
void drop_statement(int16_t sp);
// A statement boundary of a chain run at result-stack top sp (where the
// statement's temporaries are released): sweeps when it is time to.
inline void drop_at_statement(int16_t sp) {
    if (drop_pending) drop_statement(sp);
}
