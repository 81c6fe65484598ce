// Stand-ins for functions of modules not built yet, enough for the
// tokenizer and its tests. Each goes when the real one lands. They are
// weak, so a real definition elsewhere in the core wins without a clash at
// link time.
#define PENDING __attribute__((weak))
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/spat.h"
#include "pending/front_pending.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/stab.h"
#include "values/str.h"

// values/search.cpp
PENDING char *text_dup(const char *text) { return strdup(text); }
PENDING void bm_build(STR *s, int fold) {
    if (s) s->flags |= SF_SKIPTAB | (fold ? SF_FOLDTAB : 0);
}

// regex/compile.cpp: no pattern program yet; the header fields are empty.
PENDING REGEXP *rx_compile(char *, char *, int) { return nullptr; }
PENDING STR *rx_start_string(REGEXP *) { return nullptr; }
PENDING STR **rx_must_string(REGEXP *) {
    static STR *none;
    none = nullptr;
    return &none;
}
PENDING bool rx_anchored(REGEXP *) { return false; }
