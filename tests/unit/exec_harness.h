// Start-up state in a child process, for the tests that build or inspect the
// interpreter's structures directly (scripts themselves run as case files):
// the child builds what start-up builds (main package, stacks, standard
// handles) and runs a function; the parent collects standard output,
// standard error and the exit status. A child per test keeps the
// interpreter's global state of one away from the next.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/error.h"
#include "compiler/parse/parse.h"
#include "compiler/lex/toke.h"
#include "exec/run/eval.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/stab.h"
#include "values/str.h"

struct SCRIPT_RUN {
    std::string out;
    std::string err;
    int status = -1;
};

inline std::string exec_test_slurp(FILE *f) {
    std::string s;
    rewind(f);
    char buf[4096];
    size_t k;
    while ((k = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, k);
    return s;
}

inline STAB *exec_test_handle(const char *name, FILE *in, FILE *out) {
    STAB *s = sym_lookup(name, 1);
    IOREC *io = io_create();
    io->ifp = in;
    io->ofp = out;
    io->type = out ? '>' : '<';
    stab_slots(s)->handle = io;
    return s;
}

// What start-up builds before the script is compiled.
inline void exec_test_startup() {
    sym_make_main_package();
    str_set_text(&str_no_value, "");
    str_set_text(&str_yes_value, "1");
    save_init();
    stack = ary_create(nullptr);
    ary_put(stack, 63, nullptr);
    loop_init();
    cmd_current = &cmd_compiling;
    cmd_compiling.file = sym_source_file("t.vk");
    // The magic one-character variables, as start-up makes them.
    const char magic_names[] = "!#?^~=-%.+&*()<>,\\/[|`':\004\011\020\024\027\006";
    for (const char *m = magic_names; *m; m++) {
        char name[2] = {*m, 0};
        STAB *sym = sym_lookup(name, 1);
        STR *sv = stab_scalar(sym);
        if (!sv->link) str_attach_magic(sv, sym, 0, nullptr, 0);
        stab_slots(sym)->sym_flags |= SYMF_MAGIC_SCALAR;
    }
    str_set_text(stab_scalar(sym_lookup("\"", 1)), " ");
    exec_test_handle("STDIN", stdin, nullptr);
    io_default_output = exec_test_handle("STDOUT", stdout, stdout);
    mg_selected_handle = io_default_output;
    exec_test_handle("STDERR", stderr, stderr);
    STAB *argv = sym_lookup("ARGV", 1);
    IOREC *aio = io_create();
    aio->flags = IOF_ARGV | IOF_START;
    stab_slots(argv)->handle = aio;
    sym_ensure_array(argv);
    tmps_floor = -1;
}

// Compiles a script text; the program's first statement.
inline CMD *exec_test_compile(const std::string &script) {
    FILE *src = tmpfile();
    fwrite(script.data(), 1, script.size(), src);
    rewind(src);
    STR *linestr = str_alloc(0);
    str_set_text(linestr, "");
    lex_start(linestr, src);
    lex_expect = EXPECT_STATEMENT;
    statement_start_line = 0xFFFF;
    lex_preamble_pending = true;
    if (parse_script() != 0 || parse_error_count) {
        fprintf(stderr, "Execution of t.vk aborted due to compilation errors.\n");
        plat_exit(255);
    }
    cmd_current = &cmd_compiling;
    return cmd_main_root;
}

// Runs the main program once and comes back (for tests that look at the
// state it leaves).
inline void exec_test_run_main_once(CMD *root) {
    cmd_exec(root, G_SCALAR, -1);
    tmps_free_above(-1);
}

// Runs fn in a child after the start-up set-up; the child exits 0 when fn
// returns.
template <typename FN>
inline SCRIPT_RUN run_in_child(FN fn) {
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        exec_test_startup();
        fn();
        plat_exit(0);
    }
    SCRIPT_RUN r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = exec_test_slurp(out);
    r.err = exec_test_slurp(err);
    fclose(out);
    fclose(err);
    return r;
}
