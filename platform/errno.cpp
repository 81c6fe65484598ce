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
    {ENOENT, PLAT_ENOENT},  {ENOTDIR, PLAT_ENOENT}, {ENAMETOOLONG, PLAT_ENOENT}, {ELOOP, PLAT_ENOENT},
    {EMFILE, PLAT_EMFILE},  {ENFILE, PLAT_EMFILE},
    {EACCES, PLAT_EACCES},  {EPERM, PLAT_EACCES},   {EROFS, PLAT_EACCES},  {EISDIR, PLAT_EACCES},
    {ENOTEMPTY, PLAT_EACCES}, {ETXTBSY, PLAT_EACCES},
    {EBADF, PLAT_EBADF},
    {ENOMEM, PLAT_ENOMEM},
    {ENODEV, PLAT_ENODEV}, {ENXIO, PLAT_ENODEV},
    {EBUSY, PLAT_ECURDIR},
    {EINVAL, PLAT_EINVAL},
    {E2BIG, PLAT_E2BIG},
    {ENOEXEC, PLAT_ENOEXEC},
    {EXDEV, PLAT_EXDEV},
    {EDOM, PLAT_EDOM},
    {ERANGE, PLAT_ERANGE},
    {EFBIG, PLAT_EFBIG},
    {ENOSPC, PLAT_ENOSPC},
    {EPIPE, PLAT_EPIPE},
    {EEXIST, PLAT_EEXIST},
    {EDEADLK, PLAT_EDEADLOCK},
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
    return PLAT_EINVAL;
}

void plat_set_errno_from_host() { plat_errno = plat_errno_from_host(errno); }

const char *plat_strerror(int n) {
    if (n < 0 || n > 47) return "Unknown error\n";
    return error_texts[n];
}
