// Find-first / find-next over a Linux directory. The whole directory is read
// at find-first; "." and ".." come first (as DOS gives them for a
// subdirectory), the other names follow sorted by their bytes so that the
// order does not depend on the file system. Both separators, `/` and `\`,
// end the directory part of the pattern, as DOS takes them.
#include "platform/platform.h"
#include "platform/wildcard.h"
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct FindState {
    std::vector<std::string> names;
    std::vector<uint8_t> attribs;
    size_t next = 0;
};

constexpr uint8_t kHidden = 0x02, kDirectory = 0x10, kArchive = 0x20, kReadOnly = 0x01;

int deliver(PLAT_FIND *found) {
    auto *st = static_cast<FindState *>(found->state);
    if (!st || st->next >= st->names.size()) {
        delete st;
        found->state = nullptr;
        plat_errno = PLAT_ENOENT;  // no more files
        return -1;
    }
    const std::string &n = st->names[st->next];
    size_t len = std::min(n.size(), sizeof found->name - 1);
    std::memcpy(found->name, n.data(), len);
    found->name[len] = '\0';
    found->attrib = st->attribs[st->next];
    ++st->next;
    return 0;
}

}  // namespace

int plat_find_first(const char *pattern, int attrib, PLAT_FIND *found) {
    found->state = nullptr;
    std::string pat(pattern);
    size_t cut = pat.find_last_of("/\\");
    std::string dir = cut == std::string::npos ? std::string(".") : pat.substr(0, cut + 1);
    std::string mask = cut == std::string::npos ? pat : pat.substr(cut + 1);
    for (char &c : dir)
        if (c == '\\') c = '/';
    DIR *d = opendir(dir.c_str());
    if (!d) {
        plat_set_errno_from_host();
        return -1;
    }
    auto *st = new FindState;
    std::vector<std::string> rest;
    bool dot = false, dotdot = false;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == ".") { dot = true; continue; }
        if (n == "..") { dotdot = true; continue; }
        rest.push_back(n);
    }
    closedir(d);
    std::sort(rest.begin(), rest.end());
    std::vector<std::string> all;
    if (dot) all.push_back(".");
    if (dotdot) all.push_back("..");
    all.insert(all.end(), rest.begin(), rest.end());
    for (const std::string &n : all) {
        if (!wildcard::match(mask.c_str(), n.c_str())) continue;
        struct stat sb;
        std::string full = dir + n;
        if (dir == ".") full = n;
        uint8_t a = 0;
        if (stat(full.c_str(), &sb) == 0) {
            if (S_ISDIR(sb.st_mode)) a |= kDirectory;
            else a |= kArchive;
            if (access(full.c_str(), W_OK) != 0) a |= kReadOnly;
        }
        if (n[0] == '.' && n != "." && n != "..") a |= kHidden;
        // Normal entries always match; the special ones only when asked for.
        if ((a & (kHidden | kDirectory)) & ~attrib) continue;
        st->names.push_back(n);
        st->attribs.push_back(a);
    }
    found->state = st;
    return deliver(found);
}

int plat_find_next(PLAT_FIND *found) { return deliver(found); }
