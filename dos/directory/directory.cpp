// Directory reading. dir_open collects every name that find-first/find-next
// give for "<dir>/*.*" into one packed buffer (lower-cased, NUL after each,
// a final NUL); a position is the offset of a name in that buffer, and
// dir_seek maps any value back onto the start of a name or the end, so a
// stray position can never read outside the names.
#include "dos/directory.h"
#include "platform/platform.h"
#include "values/mem.h"
#include "values/narrow.h"
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int16_t read_serial = 0;  // never reset: the first read of a run gives 1

// Grows buf to size bytes; on failure frees it and gives false.
bool grow(char *&buf, size_t size) {
    char *grown = static_cast<char *>(mem_try_realloc(buf, size));
    if (!grown) {
        std::free(buf);
        buf = nullptr;
        return false;
    }
    buf = grown;
    return true;
}

}  // namespace

DIR_STREAM *dir_open(const char *name) {
    auto *d = static_cast<DIR_STREAM *>(mem_try_alloc(sizeof(DIR_STREAM)));
    char *names = static_cast<char *>(mem_try_alloc(1));
    if (!d || !names) {
        std::free(d);
        std::free(names);
        return nullptr;
    }
    std::string pattern(name);
    char last = pattern.empty() ? '\0' : pattern.back();
    pattern += (last == '/' || last == '\\') ? "*.*" : "/*.*";

    uint32_t size = 0;
    PLAT_FIND f;
    for (int r = plat_find_first(pattern.c_str(), 0xFF, &f); r == 0; r = plat_find_next(&f)) {
        size_t len = std::strlen(f.name);
        if (!grow(names, size + len + 1)) {
            while (plat_find_next(&f) == 0) {}  // releases the search
            std::free(d);
            return nullptr;
        }
        for (size_t i = 0; i < len; ++i) {
            char c = f.name[i];
            names[size + i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        names[size + len] = '\0';
        size += uint32_t(len + 1);
    }
    if (!grow(names, size + 1)) {
        std::free(d);
        return nullptr;
    }
    names[size] = '\0';
    d->names = names;
    d->size = size + 1;
    d->cursor = 0;
    std::memset(&d->entry, 0, sizeof d->entry);
    return d;
}

DIR_ENTRY *dir_read(DIR_STREAM *d) {
    const char *at = d->names + d->cursor;
    if (*at == '\0') return nullptr;
    size_t len = std::strlen(at);
    size_t keep = len < sizeof d->entry.name ? len : sizeof d->entry.name - 1;
    std::memcpy(d->entry.name, at, keep);
    d->entry.name[keep] = '\0';
    d->entry.name_length = int16_of(keep);
    read_serial = int16_of(read_serial + 1);
    d->entry.serial = read_serial;
    d->cursor += uint32_t(len + 1);
    return &d->entry;
}

int32_t dir_tell(DIR_STREAM *d) { return int32_of(d->cursor); }

void dir_seek(DIR_STREAM *d, int32_t position) {
    uint32_t end = d->size - 1;  // the final NUL: reads give nothing
    uint32_t p = position < 0 ? 0 : uint32_t(position);
    if (p >= end) {
        d->cursor = end;
        return;
    }
    while (p > 0 && d->names[p - 1] != '\0') --p;  // back to the start of its name
    d->cursor = p;
}

void dir_rewind(DIR_STREAM *d) { d->cursor = 0; }

void dir_close(DIR_STREAM *d) {
    std::free(d->names);
    std::free(d);
}
