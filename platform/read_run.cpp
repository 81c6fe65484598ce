// Reading a run of bytes up to a stop byte straight out of a stream's
// buffer: one search and one copy per buffer-full instead of a call per byte.
#include <cstring>

#include "platform/platform.h"

size_t plat_read_run(FILE *f, char *buf, size_t max, int stop) {
    size_t n = 0;
    while (n < max) {
        size_t held;
        const char *from = plat_held(f, &held);
        if (held > 0) {
            size_t take = held < max - n ? held : max - n;
            const void *hit = stop >= 0 ? std::memchr(from, stop, take) : nullptr;
            if (hit) take = static_cast<size_t>(static_cast<const char *>(hit) - from) + 1;
            std::memcpy(buf + n, from, take);
            plat_take_held(f, take);
            n += take;
            if (hit) break;
            continue;
        }
        // An empty buffer: one byte the ordinary way refills it.
        int c = getc_unlocked(f);
        if (c == EOF) break;
        buf[n++] = static_cast<char>(c);
        if (c == stop) break;
    }
    return n;
}
