// Heap memory for the core: allocation with one out-of-memory policy, and
// the byte copies that the text routines share. Running out of memory is
// not something a script can recover from, so it is never reported as an
// error an `eval` could catch: "Out of memory!" goes to standard error and
// the run ends with status 1, as a text that grows too large does. Blocks
// are malloc's own and are released with free().
//
// The mem_try_ forms are for the few callers whose failure has a result of
// its own (a hash that stops doubling, a pattern "out of space", a study
// "out of memory", a directory or pipe that fails to open): they return
// null and leave the report to the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Reports that the heap is exhausted and ends the run. Also the handler
// for C++ allocations, so those end the same way.
[[noreturn]] void mem_exhausted();

inline void *mem_alloc(size_t size) {
    void *p = std::malloc(size);
    if (!p && size) [[unlikely]] mem_exhausted();
    return p;
}

inline void *mem_calloc(size_t count, size_t size) {
    void *p = std::calloc(count, size);
    if (!p && count && size) [[unlikely]] mem_exhausted();
    return p;
}

// Like realloc: a null block is allocated.
inline void *mem_realloc(void *block, size_t size) {
    void *p = std::realloc(block, size);
    if (!p && size) [[unlikely]] mem_exhausted();
    return p;
}

inline void *mem_try_alloc(size_t size) { return std::malloc(size); }
inline void *mem_try_calloc(size_t count, size_t size) { return std::calloc(count, size); }
inline void *mem_try_realloc(void *block, size_t size) { return std::realloc(block, size); }

// Copies length bytes, correctly also when the ranges overlap; returns to.
char *mem_move(const char *from, char *to, uint32_t length);
// Writes count copies of the length bytes at src one after another.
void mem_repeat(char *dest, const char *src, int32_t length, int32_t count);
