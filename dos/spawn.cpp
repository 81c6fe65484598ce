// Running programs for `system`: an argument list with a PATH search, or a
// command line, run directly when it has no redirection or pipe and handed
// to the command interpreter otherwise (or when the direct run fails).
// Every child runs through the swapping-spawn kit and is waited for.
#include "dos/dos.h"
#include "platform/platform.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/mem.h"
#include "values/narrow.h"
#include "values/str.h"
#include <cstdlib>
#include <cstring>

namespace {

void swap_setup() { plat_spawno_init(plat_getenv("EXESWAP"), 0xFF); }

}  // namespace

int16_t os_spawn_items(STR *program, STR *const *items, int16_t count) {
    swap_setup();
    if (count <= 0) return 0;
    auto **argv = static_cast<char **>(mem_alloc(sizeof(char *) * (size_t(count) + 1)));
    for (int16_t i = 0; i < count; ++i) argv[i] = items[i] ? str_text(items[i]) : str_empty_text;
    argv[count] = nullptr;
    const char *name = argv[0];
    if (program) {
        const char *t = str_text(program);
        if (*t) name = t;
    }
    int r = plat_spawnvp(0, name, argv);
    std::free(argv);
    return int16_of(r);
}

// The list operand is operand 2 of SYSTEM: stack[arglast[1]+1 .. arglast[2]].
int16_t os_spawn_list(STR *program, int16_t *arglast) {
    int16_t count = int16_of(arglast[2] - arglast[1]);
    return os_spawn_items(program, count > 0 ? stack->items + arglast[1] + 1 : nullptr, count);
}

int16_t os_spawn_command(const char *command) {
    swap_setup();
    const char *interpreter = plat_getenv("COMSPEC");
    if (!interpreter) interpreter = "\\command.com";
    if (!std::strpbrk(command, "<>|")) {
        size_t len = std::strlen(command);
        char *copy = static_cast<char *>(mem_alloc(len + 1));
        std::memcpy(copy, command, len + 1);
        auto **words = static_cast<char **>(mem_alloc(sizeof(char *) * (len / 2 + 2)));
        size_t n = 0;
        for (char *p = copy; *p;) {
            while (*p && chr_is_space(*p)) *p++ = '\0';
            if (!*p) break;
            words[n++] = p;
            while (*p && !chr_is_space(*p)) ++p;
        }
        words[n] = nullptr;
        if (n == 0) {
            std::free(words);
            std::free(copy);
            return 0;
        }
        int r = plat_spawnvp(0, words[0], words);
        std::free(words);
        std::free(copy);
        if (r != -1) return int16_of(r);
    }
    return int16_of(plat_spawnl(0, interpreter, interpreter, "/c", command, nullptr));
}
