// Stand-ins for functions of modules not built yet. Each goes when the real
// one lands. They are weak, so a real definition elsewhere in the core wins
// without a clash at link time.
#define PENDING __attribute__((weak))
#include <cstdlib>

#include "values/str.h"

// Replaced by values/str.cpp.
PENDING STR *str_alloc(uint32_t capacity) {
    STR *s = static_cast<STR *>(calloc(1, sizeof(STR)));
    if (capacity) {
        s->buf = static_cast<char *>(calloc(capacity, 1));
        s->capacity = static_cast<uint16_t>(capacity);
    }
    return s;
}
PENDING void str_release(STR *s) {
    if (!s) return;
    free(s->buf);
    free(s);
}
