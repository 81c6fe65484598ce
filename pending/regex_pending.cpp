// Stand-ins until the modules that own these land; each is weak, so the real
// definition wins.
#include "regex/regexp.h"

#define PENDING __attribute__((weak))

// Start-up sets it when `$&`, `$'` or the prematch variable exist.
PENDING uint8_t match_vars_flag = 0;
