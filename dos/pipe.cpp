// Pipes emulated with temporary files: DOS runs one program at a time. A
// read pipe runs its command to completion into a "pp" temporary file and
// hands that file out for reading; a write pipe hands out the file for
// writing and feeds it to its command when it is closed, or at exit. Every
// temporary file is deleted when its pipe closes or fails to open.
#include "dos/dos.h"
#include "platform/platform.h"
#include "values/mem.h"
#include <cstdlib>
#include <cstring>
#include <string>

PIPE_REC *pipe_list = nullptr;

namespace {

bool exit_handler_registered = false;

int delete_file(const char *name) { return plat_temp_remove(name); }

// A write pipe's stream that lost output fails here, so its command never
// runs on a cut-short file.
int close_stream(FILE *f) { return plat_fclose(f); }

// The file name as the command line names it: quoted when it holds a blank
// (a TMP directory with a space in it), which would otherwise split it.
std::string line_name(const char *name) {
    if (!std::strpbrk(name, " \t")) return name;
    return std::string("\"") + name + "\"";
}

// A read pipe's command that failed may have failed because its output did
// not fit in the file (a full disk, a size limit): one more byte at the
// file's end fails the same way, and then gives the reason.
void note_unwritable(const char *name) {
    FILE *f = std::fopen(name, "a");
    if (!f) return;
    if (plat_fwrite("\n", 1, f) == 0) plat_fflush(f);
    int err = plat_errno;
    plat_fclose(f);
    plat_errno = err;
}

// Gives up a name that tempnam reserved by creating its file.
FILE *give_up(char *name) {
    plat_temp_remove(name);
    std::free(name);
    return nullptr;
}

}  // namespace

int pipe_record_add(FILE *stream, char *command, char *temp_name, int16_t mode) {
    auto *p = static_cast<PIPE_REC *>(mem_try_alloc(sizeof(PIPE_REC)));
    if (!p) return -1;
    p->stream = stream;
    p->command = command;
    p->temp_name = temp_name;
    p->mode = mode;
    p->next = pipe_list;
    pipe_list = p;
    return 0;
}

FILE *pipe_open(const char *command, const char *mode) {
    if (!exit_handler_registered) {
        plat_atexit(pipe_close_all);
        exit_handler_registered = true;
    }
    char *name = plat_tempnam(nullptr, "pp");
    if (!name) return nullptr;
    FILE *f;
    int16_t kind;
    if (mode[0] == 'r') {
        std::string line = std::string(command) + ">" + line_name(name);
        if (plat_system(line.c_str()) != 0) {
            note_unwritable(name);
            return give_up(name);
        }
        f = std::fopen(name, "r");
        kind = 0;
    } else if (mode[0] == 'w') {
        f = std::fopen(name, "w");
        kind = 1;
    } else {
        return give_up(name);
    }
    if (!f) {
        plat_set_errno_from_host();
        return give_up(name);
    }
    char *copy = strdup(command);
    if (!copy || pipe_record_add(f, copy, name, kind) != 0) {
        std::free(copy);
        std::fclose(f);
        return give_up(name);
    }
    return f;
}

int pipe_close(FILE *stream) {
    PIPE_REC **link = &pipe_list;
    while (*link && (*link)->stream != stream) link = &(*link)->next;
    PIPE_REC *p = *link;
    if (!p) return -1;
    *link = p->next;
    int result;
    if (p->mode == 0) {
        int closed = close_stream(stream);
        int deleted = delete_file(p->temp_name);
        result = (closed != 0 || deleted != 0) ? -1 : 0;
    } else {
        std::string line = std::string(p->command) + "<" + line_name(p->temp_name);
        if (close_stream(stream) != 0) {
            delete_file(p->temp_name);
            result = -1;
        } else if (plat_system(line.c_str()) != 0) {
            delete_file(p->temp_name);
            result = -1;
        } else {
            result = delete_file(p->temp_name);
        }
    }
    std::free(p->temp_name);
    std::free(p->command);
    std::free(p);
    return result;
}

void pipe_close_all() {
    while (pipe_list) pipe_close(pipe_list->stream);
}
