// Signals: the name table behind %SIG and the common handler that calls the
// subroutine a %SIG element names.
#pragma once

struct STAB;

// 23 names indexed by signal number ("ZERO" .. "ABRT"), then none.
extern const char *const sig_names[24];
// The number of a name without "SIG" (exact, case-sensitive); 0 when none.
int sig_number_of(const char *name);
// The handler installed for every signal whose %SIG value names a
// subroutine. The platform runs it at a safe point after the signal came.
void sig_dispatch(int num);
// Calls the handler's subroutine with the signal's name as @_ on a private
// result stack (the call frame, depth and recursion saving of a subroutine
// call). Provided by the subroutine-call module; sig_dispatch unwinds what
// it saved.
void sig_call_handler(int num, STAB *handler);
// Run on every turn of the sleep loop (dos/services.cpp): installing a
// handler hangs the platform's signal poll here, so it runs while the script
// sleeps.
extern void (*os_sleep_hook)();
