// The seam between the core and the machine. The core includes this header
// and nothing below it; platform/ (and win/) are the only places that know
// the program runs on Linux rather than on the DOS or Windows run time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Error number in the run time's numbering (0..47). Set only when a wrapped
// call fails; the core never reads the C errno.
extern int plat_errno;
// Map a host errno value to the run time's numbering.
int plat_errno_from_host(int host_errno);
// Record the host's errno (after a failed host call) into plat_errno.
void plat_set_errno_from_host();
// The run time's text for an error number; every text ends with "\n" (some
// are just "\n"-less empty texts as the run time gives them).
const char *plat_strerror(int n);

// Number scanning as the run time's atof does it: leading blanks, sign,
// digits, fraction, exponent; anything else ends the number.
double plat_atof(const char *s);

// The run time's exit: runs the exit handlers, flushes the streams.
[[noreturn]] void plat_exit(int status);
// Register a handler run by plat_exit (newest first).
void plat_atexit(void (*fn)());
// The run time's abort: "Abnormal program termination", status 3.
[[noreturn]] void plat_abort();

// Which program this is: 'D' for voskdos, 'W' for vosk.
char plat_build_kind();
