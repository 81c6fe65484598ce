// Heap memory: the out-of-memory report, and the byte copies.
#include "values/mem.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

void mem_exhausted() {
    // err_fatal could allocate for its text and end up back here.
    fputs("Out of memory!\n", stderr);
    plat_exit(1);
}

char *mem_move(const char *from, char *to, uint32_t length) {
    // With length 0, either pointer may be null.
    if (length > 0) memmove(to, from, length);
    return to;
}

void mem_repeat(char *dest, const char *src, int32_t length, int32_t count) {
    if (length == 1) {
        while (count-- > 0) *dest++ = *src;
        return;
    }
    // A zero or negative count writes nothing; src must lie outside the bytes written.
    while (count-- > 0) {
        memcpy(dest, src, static_cast<size_t>(length));
        dest += length;
    }
}
