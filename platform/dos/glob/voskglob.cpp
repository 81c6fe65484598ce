// voskglob: expands each file-name pattern argument and writes the names,
// each followed by a NUL byte (the separator the interpreter reads the
// output with). A pattern's last component may hold `*` and `?` (DOS rules,
// letters without case, "*.*" for every name); names starting with "." are
// left out unless the pattern's component starts with one. A word without
// wildcards, or a pattern that matches nothing, is written unchanged, as
// the run time's own expansion of command-line words does.
#include "platform/wildcard.h"
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

void put(const std::string &name) {
    std::fwrite(name.data(), 1, name.size(), stdout);
    std::fputc('\0', stdout);
}

void expand(const std::string &pattern) {
    size_t cut = pattern.rfind('/');
    std::string dir = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
    std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (!wildcard::has_wildcards(mask.c_str())) {
        put(pattern);
        return;
    }
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            if (n[0] == '.' && mask[0] != '.') continue;
            if (wildcard::match(mask.c_str(), n.c_str())) names.push_back(dir + n);
        }
        closedir(d);
    }
    if (names.empty()) {
        put(pattern);
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) put(n);
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) expand(argv[i]);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
