#include "tests/fuzz/fuzz_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("voskdos"));
    if (switches) argv.push_back(const_cast<char *>(switches));
    argv.push_back(const_cast<char *>("s.vk"));
    argv.push_back(nullptr);
    char *envp[] = {nullptr};
    // A run that ended inside an eval left the eval depth raised; a fresh
    // start-up has none.
    in_eval_depth = 0;
    try {
        drv_main(static_cast<int>(argv.size() - 1), argv.data(), envp);
    } catch (const FUZZ_EXIT &) {
    } catch (const EVAL_UNWIND &) {
        // An unwind with no eval to catch it is a fault of its own.
        abort();
    }
}
