// The swapping-spawn kit, reduced to what the interpreter relies on: every
// call flushes our streams, forks, execs and waits. Swapping itself is not
// emulated (the interpreter simply stays in memory), so the kit's own
// messages never appear.
#include "platform/platform.h"
#include "platform/dos/spawno.h"
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace spawno {
namespace {

// Written by plat_spawno_init and read through last_init; zero-initialised, so "called" stays
// false until the first initialisation.
InitRecord init_record{};

std::string own_directory() {
    char buf[4096];
    // readlink writes no terminating NUL, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = '\0';
    char *slash = std::strrchr(buf, '/');
    if (!slash) return "";
    *slash = '\0';
    return buf;
}

// The length test keeps name + n - 4 from pointing before the start of a short name. Case is
// ignored, so "RUN.BAT" counts too.
bool is_batch(const char *name) {
    size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".bat") == 0;
}

}  // namespace

char *const *environment() { return plat_environ_given; }

const char *env_value(const char *name) {
    size_t n = std::strlen(name);
    // The '=' must follow the name directly, so asking for "PATH" passes over "PATHEXT=...". The
    // first matching entry wins.
    for (char **e = plat_environ_given; *e; ++e)
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
}

const InitRecord &last_init() { return init_record; }

bool is_program(const std::string &path) {
    struct stat sb;
    return !path.empty() && stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

namespace {

// The program a name means in one place: a name with an extension as it
// is; one without tries NAME.COM, then NAME.EXE (either letter case), then
// the bare name, as this machine's programs have none.
std::string program_at(const std::string &base) {
    size_t slash = base.rfind('/');
    // Only a dot after the last slash counts as an extension: "./prog" has none and goes on to the
    // suffix list, while "./prog.exe" is tried as it stands.
    if (base.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos)
        return is_program(base) ? base : "";
    for (const char *ext : {".com", ".COM", ".exe", ".EXE", ""})
        if (is_program(base + ext)) return base + ext;
    return "";
}

std::string search(const char *name) {
    if (!*name || is_batch(name)) return "";
    if (std::strchr(name, '/')) return program_at(name);
    std::vector<std::string> dirs{"."};
    if (const char *path = env_value("PATH")) {
        // One ';' anywhere makes it the separator for the whole list, so "C:/bin;/tools" keeps its
        // drive colon and gives two directories.
        char sep = std::strchr(path, ';') ? ';' : ':';
        std::string p(path);
        size_t start = 0;
        while (start <= p.size()) {
            size_t end = p.find(sep, start);
            if (end == std::string::npos) end = p.size();
            // Empty entries are dropped; the current directory is already first in the list.
            if (end > start) dirs.push_back(p.substr(start, end - start));
            start = end + 1;
        }
    }
    std::string own = own_directory();
    if (!own.empty()) dirs.push_back(own);
    for (const std::string &d : dirs) {
        std::string found = program_at(d + "/" + name);
        if (!found.empty()) return found;
    }
    return "";
}

}  // namespace

std::string find_program(const char *name) {
    std::string found = search(name);
    if (found.empty()) plat_errno = PLAT_ENOENT;
    return found;
}

// The pipe tells a failed exec from a program that ran. Both its ends are close-on-exec, so a
// successful exec closes the child's write end and the parent reads zero bytes; a failed one sends
// its errno. A program that itself exits with 127 is therefore still reported as 127, not as -1.
int run(const std::string &path, char *const argv[], int in_fd, int out_fd) {
    // Must come before the fork, so that text we have buffered reaches its file ahead of the
    // child's output.
    fflush(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        plat_set_errno_from_host();
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        plat_set_errno_from_host();
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        if (in_fd >= 0 && dup2(in_fd, 0) < 0) _exit(127);
        if (out_fd >= 0 && dup2(out_fd, 1) < 0) _exit(127);
        execve(path.c_str(), argv, environment());
        // Saved at once, since the write below may change errno.
        int err = errno;
        (void)!write(report[1], &err, sizeof err);
        _exit(127);
    }
    // The parent must drop its own write end before reading, or the read would never see end of
    // file.
    close(report[1]);
    int err = 0;
    ssize_t got;
    do got = read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    // The child is reaped even when its exec failed, so no zombie stays behind.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            plat_set_errno_from_host();
            return -1;
        }
    }
    if (got == sizeof err) {
        plat_errno = plat_errno_from_host(err);
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // For example, a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 255;
}

}  // namespace spawno

int plat_spawno_init(const char *swap_dir, unsigned media_mask) {
    spawno::init_record.called = true;
    spawno::init_record.has_dir = swap_dir != nullptr;
    spawno::init_record.swap_dir = swap_dir ? swap_dir : "";
    spawno::init_record.mask = media_mask;
    return 0;
}

int plat_spawnvp(int mode, const char *file, char *const argv[]) {
    if (mode != 0) {
        plat_errno = PLAT_EINVAL;
        return -1;
    }
    std::string path = spawno::find_program(file);
    if (path.empty()) return -1;
    return spawno::run(path, argv, -1, -1);
}

// The argument list must end with a null pointer, which stops the va_arg loop.
int plat_spawnl(int mode, const char *path, const char *arg0, ...) {
    std::vector<char *> argv{const_cast<char *>(arg0)};
    va_list ap;
    va_start(ap, arg0);
    while (const char *a = va_arg(ap, const char *)) argv.push_back(const_cast<char *>(a));
    va_end(ap);
    argv.push_back(nullptr);
    if (mode != 0) {
        plat_errno = PLAT_EINVAL;
        return -1;
    }
    // No directory list is searched here: the path is tried only where it points, with the usual
    // suffixes.
    std::string program = spawno::is_batch(path) ? "" : spawno::program_at(path);
    if (!program.empty()) return spawno::run(program, argv.data(), -1, -1);
    // The command interpreter asked for by a name that exists on DOS only
    // ("\command.com"): the built-in stand-in takes the line.
    if (argv.size() == 4 && strcasecmp(argv[1], "/c") == 0) return spawno::command_line(argv[2]);
    plat_errno = PLAT_ENOENT;
    return -1;
}

int plat_system(const char *line) {
    int r = spawno::glob_line(line);
    // -2 cannot be mistaken for a result, as run gives only -1 or a value from 0 up.
    if (r != -2) return r;
    const char *comspec = spawno::env_value("COMSPEC");
    if (comspec && spawno::is_program(comspec)) {
        // The whole line travels as one argument after "/c"; splitting it is left to the
        // interpreter named by COMSPEC.
        char *argv[] = {const_cast<char *>(comspec), const_cast<char *>("/c"), const_cast<char *>(line), nullptr};
        return spawno::run(comspec, argv, -1, -1);
    }
    return spawno::command_line(line);
}
