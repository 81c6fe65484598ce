// Stand-ins for routines of modules not built yet, used by the symbols,
// magic variables, signals and the save stack. Each is weak, so the real
// definition wins as soon as it is linked in, and goes when it lands.
#define PENDING __attribute__((weak))
#include "pending/containers_pending.h"
#include "values/stab.h"

