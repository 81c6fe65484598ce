// execv for the DOS build: the host's, after flushing our streams.
//
// Replacing the program ends the run, so once the program is found the exit
// handlers run as at the end of a run: pending pipes are closed (a write
// pipe's command gets what was written) and no temporary file stays. A
// program that is not found leaves everything as it was and the call fails.
// One that is found but still cannot be run fails the same way when no exit
// handler ran; after one, it cannot go back to a script whose pipes may be
// gone: the run ends there, with the reason.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/dos/spawno.h"

namespace {

// Whether path is a program the host can run; when not, plat_errno says
// why as the host would: 2 when nothing is there, 5 when it may not be run.
bool runnable(const std::string &path, bool &denied) {
    if (spawno::is_program(path)) return true;
    struct stat sb;
    if (stat(path.c_str(), &sb) == 0) denied = true;
    return false;
}

// What the host's exec runs for file: a name holding '/' as it is, else the
// first executable file along the host's PATH (its default path without
// one), as execvp searches. Empty, with plat_errno set, when there is none.
std::string exec_target(const char *file, bool search) {
    bool denied = false;
    if (*file && (!search || std::strchr(file, '/'))) {
        if (runnable(file, denied)) return file;
    } else if (*file) {
        const char *path = std::getenv("PATH");
        std::string dirs = path ? path : "/bin:/usr/bin";
        for (size_t start = 0; start <= dirs.size();) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            std::string candidate = (dir.empty() ? "." : dir) + "/" + file;
            if (runnable(candidate, denied)) return candidate;
            start = end + 1;
        }
    }
    plat_errno = denied ? 5 : 2;
    return "";
}

// The end of the run that comes before the replacement; true when an exit
// handler ran (and pipes may be gone).
bool end_the_run() {
    bool ran = plat_run_exit_handlers();
    fflush(nullptr);
    return ran;
}

// The host could not replace the program after all. With nothing ended
// the script goes on (the call fails); else the run ends here.
int not_replaced(const char *file, bool ended) {
    plat_set_errno_from_host();
    if (!ended) return -1;
    std::string msg = std::string("Can't exec ") + file + ": " + plat_strerror(plat_errno);
    (void)!write(2, msg.data(), msg.size());
    plat_exit(plat_errno ? plat_errno : 255);
}

}  // namespace

int plat_execv(const char *path, char *const argv[]) {
    if (exec_target(path, false).empty()) return -1;
    bool ended = end_the_run();
    execv(path, argv);
    return not_replaced(path, ended);
}

int plat_execvp(const char *file, char *const argv[]) {
    std::string target = exec_target(file, true);
    if (target.empty()) return -1;
    bool ended = end_the_run();
    execvp(target.c_str(), argv);
    return not_replaced(file, ended);
}

// The DOS system has no POSIX shell: its name is never found there.
int plat_execl(const char *path, const char *arg0, const char *arg1, const char *arg2) {
    if (std::string_view(path) == "/bin/sh") {
        plat_errno = PLAT_ENOENT;
        return -1;
    }
    if (exec_target(path, false).empty()) return -1;
    bool ended = end_the_run();
    execl(path, arg0, arg1, arg2, static_cast<char *>(nullptr));
    return not_replaced(path, ended);
}
