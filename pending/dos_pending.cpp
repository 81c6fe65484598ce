// Stand-ins until the real definitions land: the error number (replaced by
// platform/errno.cpp) and the text of a scalar (replaced by values/str.cpp).
// They are weak, so the real ones take over as soon as they are linked in.
#include "platform/platform.h"
#include "values/str.h"
#include <cerrno>

__attribute__((weak)) int plat_errno = 0;

__attribute__((weak)) int plat_errno_from_host(int host_errno) {
    switch (host_errno) {
    case ENOENT: case ENOTDIR: return 2;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case EISDIR: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case E2BIG: return 20;
    case ENOEXEC: return 21;
    case EXDEV: return 22;
    case EEXIST: return 35;
    default: return 19;
    }
}

__attribute__((weak)) void plat_set_errno_from_host() { plat_errno = plat_errno_from_host(errno); }

__attribute__((weak)) char str_empty_text[1] = "";

__attribute__((weak)) char *str_text(STR *s) {
    return (s && (s->flags & SF_TEXT_OK) && s->buf) ? s->buf : str_empty_text;
}
