// Stand-ins for routines of modules not built yet, used by the symbols,
// magic variables, signals and the save stack. Each is weak, so the real
// definition wins as soon as it is linked in, and goes when it lands.
#define PENDING __attribute__((weak))
#include "pending/containers_pending.h"
#include "values/stab.h"

// Closing a handle: replaced by the handle module (io_close).
PENDING int io_close(STAB *, int) { return 1; }
// The exit of a subroutine call frame: replaced by the subroutine-call module.
PENDING void sub_frame_exit(STR *) {}
// Running a signal handler's subroutine: replaced by the subroutine-call
// module.
PENDING void sig_call_handler(int, STAB *) {}
// vec as an lvalue: replaced by the scalar operators.
PENDING void vec_store(STR *, STR *) {}
