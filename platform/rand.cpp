// The run time's random-number generator: a 32-bit linear congruence whose
// middle bits give 0..32767, seeded with 1 at start.
#include <cstdint>

#include "platform/platform.h"

namespace {
uint32_t next_value = 1;
}

int plat_rand() {
    next_value = next_value * 1103515245u + 12345u;
    return static_cast<int>((next_value / 65536u) % 32768u);
}

void plat_srand(unsigned seed) { next_value = seed; }
