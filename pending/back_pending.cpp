// Stand-ins for functions and state of modules not built yet. They are weak,
// so a real definition elsewhere in the core wins; each goes when its module
// lands.
#define PENDING __attribute__((weak))
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pending/back_pending.h"
#include "values/str.h"

