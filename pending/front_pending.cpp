// Stand-ins for functions of modules not built yet, enough for the
// tokenizer and its tests. Each goes when the real one lands. They are
// weak, so a real definition elsewhere in the core wins without a clash at
// link time.
#define PENDING __attribute__((weak))
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/spat.h"
#include "pending/front_pending.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/stab.h"
#include "values/str.h"

