// Temporary names, reserved by creating the file exclusively (mode 0600), so
// no other process can slip a file in under a name we handed out. Every
// reserved file is listed until it is removed, so that an end that runs no
// exit handler (a signal, the stack overflow) can still remove it; the list
// holds a descriptor of each, so its inode cannot be reused and names the
// file that was made even if another one took its name since. The list is
// read from signal handlers: each change is one atomic store of a link, an
// entry is freed only after it is unlinked, and the reader never frees.
#include "platform/platform.h"
#include "platform/ending.h"
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TEMP_FILE {
    char *name;                      // as handed out
    char *path;                      // absolute: removable after a chdir
    int fd;                          // kept open (close-on-exec): the identity
    dev_t dev;
    ino_t ino;
    std::atomic<TEMP_FILE *> next;
};
std::atomic<TEMP_FILE *> temp_files{nullptr};
// The process that made them: a child between fork and exec removes nothing.
std::atomic<pid_t> temp_owner{0};

void temp_record(const std::string &name, int fd, const struct stat &sb) {
    auto *t = new TEMP_FILE{strdup(name.c_str()), nullptr, fd, sb.st_dev, sb.st_ino, {nullptr}};
    std::string path = name;
    char cwd[4096];
    if (name[0] != '/' && getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + name;
    t->path = strdup(path.c_str());
    temp_owner.store(getpid());
    t->next.store(temp_files.load());
    temp_files.store(t);
    ending::arm();
}

// Neighbouring process ids start 7 names apart; a clash just costs another try, since reserve
// settles who gets a name.
unsigned counter_start() { return unsigned(getpid()) * 7u; }

// A null or empty path gives false, so a missing argument or unset variable can be passed straight
// in.
bool is_directory(const char *path) {
    struct stat sb;
    return path && *path && stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
}

// 0 made, 1 taken (try another), -1 failed for good (plat_errno set).
int reserve(const std::string &name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat sb;
        if (fstat(fd, &sb) == 0) temp_record(name, fd, sb);
        else close(fd);
        return 0;
    }
    if (errno == EEXIST) return 1;
    plat_set_errno_from_host();
    return -1;
}

}  // namespace

char *plat_tempnam(const char *dir, const char *prefix) {
    static unsigned next = counter_start();
    std::string base;
    if (is_directory(dir)) base = dir;
    else if (const char *tmp = plat_getenv("TMP"); is_directory(tmp)) base = tmp;
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    for (int tries = 0; tries < 100000; ++tries) {
        std::string name = base + (prefix ? prefix : "") + std::to_string(next++ % 1000000) + ".$$$";
        int r = reserve(name);
        if (r == 0) return strdup(name.c_str());
        if (r < 0) return nullptr;
    }
    plat_errno = PLAT_EEXIST;  // every name taken
    return nullptr;
}

char *plat_mktemp(char *name_template) {
    static unsigned next = counter_start();
    size_t len = std::strlen(name_template);
    if (len < 6 || std::strcmp(name_template + len - 6, "XXXXXX") != 0) {
        plat_errno = PLAT_EINVAL;
        return nullptr;
    }
    char *tail = name_template + len - 6;
    constexpr unsigned kNames = 26u * 26u * 26u * 26u * 26u;
    for (unsigned tries = 0; tries < kNames; ++tries) {
        unsigned v = next++ % kNames;
        char letters[5];
        for (char &l : letters) {
            l = char('a' + v % 26);
            v /= 26;
        }
        tail[0] = letters[0];
        tail[1] = letters[1];
        tail[2] = '.';
        tail[3] = letters[2];
        tail[4] = letters[3];
        tail[5] = letters[4];
        int r = reserve(name_template);
        if (r == 0) return name_template;
        if (r < 0) {
            std::memcpy(tail, "XXXXXX", 6);
            return nullptr;
        }
    }
    std::memcpy(tail, "XXXXXX", 6);
    plat_errno = PLAT_EEXIST;  // every name taken
    return nullptr;
}

int plat_temp_remove(const char *name) {
    std::atomic<TEMP_FILE *> *link = &temp_files;
    TEMP_FILE *t;
    while ((t = link->load()) && std::strcmp(t->name, name) != 0) link = &t->next;
    int r = unlink(t ? t->path : name);
    if (r != 0) plat_set_errno_from_host();
    if (t) {
        link->store(t->next.load());
        struct stat sb;  // a descriptor someone else closed may be another file's now
        if (fstat(t->fd, &sb) == 0 && sb.st_dev == t->dev && sb.st_ino == t->ino) close(t->fd);
        std::free(t->name);
        std::free(t->path);
        delete t;
    }
    return r == 0 ? 0 : -1;
}

void plat_temp_remove_all() {
    if (temp_owner.load() != getpid()) return;
    for (TEMP_FILE *t = temp_files.load(); t; t = t->next.load()) {
        struct stat sb;
        if (stat(t->path, &sb) == 0 && sb.st_dev == t->dev && sb.st_ino == t->ino) unlink(t->path);
    }
}
