// Stand-ins for functions and state of modules not built yet. They are weak,
// so a real definition elsewhere in the core wins; each goes when its module
// lands.
#define PENDING __attribute__((weak))
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pending/back_pending.h"
#include "values/str.h"

// Replaced by the file and handle operators.
PENDING int str_is_numeric(STR *s) {
    const char *t = str_text(s);
    while (*t == ' ' || *t == '\t') t++;
    if (*t == '+' || *t == '-') t++;
    bool digits = false;
    while (isdigit(static_cast<unsigned char>(*t))) { t++; digits = true; }
    if (*t == '.') t++;
    while (isdigit(static_cast<unsigned char>(*t))) { t++; digits = true; }
    if (digits && (*t == 'e' || *t == 'E')) {
        t++;
        if (*t == '+' || *t == '-') t++;
        while (isdigit(static_cast<unsigned char>(*t))) t++;
    }
    return digits && *t == '\0';
}

