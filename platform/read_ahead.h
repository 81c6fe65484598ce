// Inside the platform: the read-ahead of streams opened by name for reading.
#pragma once
#include <cstdio>

namespace read_ahead {

// Gives a regular file just opened for reading only, before its first read,
// a larger buffer of its own: a sequential read of a big file then makes a
// sixteenth of the host calls. Other streams keep the host's buffer.
void widen(FILE *f);
// The buffer widen gave f, freed once f is closed.
void release(FILE *f);

}  // namespace read_ahead
