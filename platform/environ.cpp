// The process environment as the run time keeps it: a NULL-terminated vector
// of "NAME=value" texts. It starts as the vector the program was given;
// env_set replaces it by a private copy. Lookups are exact and
// case-sensitive, and the first matching entry wins.
#include "platform/platform.h"
#include <cstring>

extern char **environ;

namespace {
char *no_entries[] = {nullptr};
char **given() { return environ ? environ : no_entries; }
}

char **plat_environ = given();
char **plat_environ_given = plat_environ;

const char *plat_getenv(const char *name) {
    size_t n = strlen(name);
    for (char **e = plat_environ; *e; e++)
        if (strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
}
