#include "tests/fuzz/fuzz_harness.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/startup.h"
#include "values/messages.h"

namespace {

// The scratch directory every run works in, made once per process.
void enter_sandbox() {
    static bool done = false;
    if (done) return;
    done = true;
    char dir[] = "/tmp/vosk-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) abort();
    // Only the script and its input come from outside.
    setenv("VOSKLIB", dir, 1);
    unsetenv("VOSKDB_OPTS");
}

// A run that stops on an error leaves its files open, as an ending
// process may; here the next input runs in the same process, so whatever
// the run opened is closed after it.
std::vector<int> open_fds() {
    std::vector<int> fds;
    DIR *d = opendir("/proc/self/fd");
    if (!d) abort();
    while (dirent *e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (e->d_name[0] != '.' && fd != dirfd(d)) fds.push_back(fd);
    }
    closedir(d);
    return fds;
}

void close_new_fds(const std::vector<int> &before) {
    for (int fd : open_fds())
        if (fd > 2 && std::find(before.begin(), before.end(), fd) == before.end()) close(fd);
}

void write_file(const char *name, const std::string &text) {
    FILE *f = fopen(name, "wb");
    if (!f) abort();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

}  // namespace

std::string fuzz_quote(const std::string &text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') q += '\\';
        q += c;
    }
    q += '\'';
    return q;
}

void fuzz_run_script(const std::string &script, const std::string &input, const char *switches) {
    enter_sandbox();
    write_file("s.vk", script);
    write_file("in.txt", input);
    if (!freopen("in.txt", "rb", stdin)) abort();
    if (!freopen(getenv("FUZZ_OUT") ? getenv("FUZZ_OUT") : "/dev/null", "wb", stdout)) abort();
    // Assigning $0 writes over the argument texts, as it does in a real
    // process: they live in one writable block, the same one every run,
    // laid out again before each start-up.
    static char block[64];
    static char *argv[4];
    static char *envp[] = {nullptr};
    size_t at = 0;
    int argc = 0;
    for (const char *a : {"voskdos", switches, "s.vk"}) {
        if (!a) continue;
        size_t n = strlen(a) + 1;
        if (at + n > sizeof block) abort();
        memcpy(block + at, a, n);
        argv[argc++] = block + at;
        at += n;
    }
    argv[argc] = nullptr;
    // A run that ended inside an eval left the eval depth raised; a fresh
    // start-up has none.
    in_eval_depth = 0;
    std::vector<int> before = open_fds();
    try {
        drv_main(argc, argv, envp);
    } catch (const FUZZ_EXIT &) {
    } catch (const EVAL_UNWIND &) {
        // An unwind with no eval to catch it is a fault of its own.
        abort();
    }
    close_new_fds(before);
}
