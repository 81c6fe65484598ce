// Reading a run of bytes up to a stop byte straight out of a stream's
// buffer: one search and one copy per buffer-full instead of a call per byte.
#include <cstring>

#include "platform/platform.h"

size_t plat_read_run(FILE *f, char *buf, size_t max, int stop) {
    size_t n = 0;
    while (n < max) {
#ifdef __GLIBC__
        // The bytes the stream holds; after ungetc these are the pushed-back
        // ones, which the stream serves first in the same way.
        size_t held = static_cast<size_t>(f->_IO_read_end - f->_IO_read_ptr);
        if (held > 0) {
            size_t take = held < max - n ? held : max - n;
            const char *from = f->_IO_read_ptr;
            const void *hit = stop >= 0 ? std::memchr(from, stop, take) : nullptr;
            if (hit) take = static_cast<size_t>(static_cast<const char *>(hit) - from) + 1;
            std::memcpy(buf + n, from, take);
            f->_IO_read_ptr += take;
            n += take;
            if (hit) break;
            continue;
        }
#endif
        // An empty buffer: one byte the ordinary way refills it.
        int c = getc_unlocked(f);
        if (c == EOF) break;
        buf[n++] = static_cast<char>(c);
        if (c == stop) break;
    }
    return n;
}

const char *plat_take_run(FILE *f, int stop, size_t max, size_t *length) {
#ifdef __GLIBC__
    size_t held = static_cast<size_t>(f->_IO_read_end - f->_IO_read_ptr);
    if (held == 0 || stop < 0) return nullptr;
    const char *from = f->_IO_read_ptr;
    const void *hit = std::memchr(from, stop, held < max ? held : max);
    if (!hit) return nullptr;
    size_t take = static_cast<size_t>(static_cast<const char *>(hit) - from) + 1;
    f->_IO_read_ptr += take;
    *length = take;
    return from;
#else
    (void)f, (void)stop, (void)max, (void)length;
    return nullptr;
#endif
}
