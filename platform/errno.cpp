// The run time's error number: its own variable in the DOS numbering (0..47),
// set from the host's errno only by the wrapped calls that fail. The core
// reads nothing else, so a stray host errno (ENOTTY after a write to a
// device, say) never reaches $! or an exit status.
#include "platform/platform.h"
#include <cerrno>

int plat_errno = 0;

namespace {

struct HOST_MAP { int host; int dos; };

constexpr HOST_MAP host_map[] = {
    {ENOENT, 2},  {ENOTDIR, 2}, {ENAMETOOLONG, 2}, {ELOOP, 2},
    {EMFILE, 4},  {ENFILE, 4},
    {EACCES, 5},  {EPERM, 5},   {EROFS, 5},  {EISDIR, 5}, {ENOTEMPTY, 5}, {ETXTBSY, 5},
    {EBADF, 6},
    {ENOMEM, 8},
    {ENODEV, 15}, {ENXIO, 15},
    {EBUSY, 16},
    {EINVAL, 19},
    {E2BIG, 20},
    {ENOEXEC, 21},
    {EXDEV, 22},
    {EDOM, 33},
    {ERANGE, 34},
    {EFBIG, 27},
    {ENOSPC, 28},
    {EPIPE, 32},
    {EEXIST, 35},
    {EDEADLK, 36},
};

// Texts as the run time gives them: each ends with a newline, which the run
// time adds to every text, so a number it leaves without a message reads as
// the newline alone.
constexpr const char *error_texts[48] = {
    "Error 0\n",
    "Invalid function number\n",
    "No such file or directory\n",
    "Path not found\n",
    "Too many open files\n",
    "Permission denied\n",
    "Bad file number\n",
    "Memory arena trashed\n",
    "Not enough memory\n",
    "Invalid memory block address\n",
    "Invalid environment\n",
    "Invalid format\n",
    "Invalid access code\n",
    "Invalid data\n",
    "\n",
    "No such device\n",
    "Attempted to remove current directory\n",
    "Not same device\n",
    "No more files\n",
    "Invalid argument\n",
    "Arg list too big\n",
    "Exec format error\n",
    "Cross-device link\n",
    "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n",
    "Math argument\n",
    "Result too large\n",
    "File already exists\n",
    "Possible deadlock\n",
    "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n",
};

}  // namespace

int plat_errno_from_host(int host_errno) {
    if (host_errno == 0) return 0;
    for (const HOST_MAP &m : host_map)
        if (m.host == host_errno) return m.dos;
    return 19;
}

void plat_set_errno_from_host() { plat_errno = plat_errno_from_host(errno); }

const char *plat_strerror(int n) {
    if (n < 0 || n > 47) return "Unknown error\n";
    return error_texts[n];
}
