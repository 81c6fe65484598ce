// Signals. The platform records a signal and later calls sig_dispatch at a
// safe point; sig_dispatch finds the subroutine by the %SIG element's
// current value, so changing the value changes the handler without a new
// installation, and undoes everything the call saved.
#include "values/signal.h"

#include <cstring>

#include "exec/run/save.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/stab.h"
#include "values/str.h"

const char *const sig_names[24] = {
    "ZERO", "HUP",  "INT",  "QUIT", "ILL",  "TRAP", "IOT",  "EMT",  "FPE",  "KILL", "BUS",  "SEGV",
    "SYS",  "PIPE", "ALRM", "TERM", "USR1", "USR2", "TSTP", "CONT", "USR3", "BREAK", "ABRT", nullptr,
};

int sig_number_of(const char *name) {
    for (int i = 1; sig_names[i]; i++)
        if (std::strcmp(sig_names[i], name) == 0) return i;
    return 0;
}

void sig_dispatch(int num) {
    if (num <= 0 || num > 22) return;
    int16_t level = savestack ? savestack->fill : -1;
    int16_t floor = tmps_floor;
    STAB *sig = sym_lookup("SIG", 1);
    sym_ensure_hash(sig);
    const char *name = sig_names[num];
    STR *element = htab_get(stab_hash(sig), name, static_cast<uint32_t>(std::strlen(name)), 1);
    STAB *handler = sym_lookup_counted(str_text(element), str_length(element), 1);
    if (!handler) return;
    if (!stab_slots(handler)->subroutine) {
        if (opt_warn) err_warn("SIG%s handler \"%s\" not defined.\n", name, stab_name(handler));
        return;
    }
    sig_call_handler(num, handler);
    restorelist(level);
    tmps_floor = floor;
}
