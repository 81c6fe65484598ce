// Temporary names, reserved by creating the file exclusively (mode 0600), so
// no other process can slip a file in under a name we handed out.
#include "platform/platform.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned counter_start() { return unsigned(getpid()) * 7u; }

bool is_directory(const char *path) {
    struct stat sb;
    return path && *path && stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
}

// 0 made, 1 taken (try another), -1 failed for good (plat_errno set).
int reserve(const std::string &name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        close(fd);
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
