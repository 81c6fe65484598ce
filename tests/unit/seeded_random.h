// The generator of the random-input tests: a plain linear congruential
// sequence from a fixed seed, so every run tries the same inputs and a
// failure repeats.
#pragma once
#include <cstdint>

struct SEEDED_RANDOM {
    uint32_t seed;

    // The next number below n.
    uint32_t operator()(uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    }
};
