// Runs a script end to end in a child process: the child builds what
// start-up builds (main package, stacks, standard handles), compiles the
// text with the tokenizer and parser, runs the main program with cmd_exec
// from a restart point (as goto needs), and exits 0; the parent collects
// standard output, standard error and the exit status. A child per script
// keeps the interpreter's global state of one script away from the next.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/cmd.h"
#include "compiler/construct.h"
#include "compiler/error.h"
#include "compiler/parse.h"
#include "compiler/toke.h"
#include "exec/drop.h"
#include "exec/eval.h"
#include "exec/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/stab.h"
#include "values/str.h"

struct SCRIPT_RUN {
    std::string out;
    std::string err;
    int status = -1;
};

struct SCRIPT_OPTIONS {
    std::string input;                 // standard input
    std::vector<std::string> argv;     // @ARGV
    bool n = false, p = false, l = false, a = false, w = false;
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
inline void exec_test_startup(const SCRIPT_OPTIONS &o) {
    sym_make_main_package();
    str_set_text(&str_no_value, "");
    str_set_text(&str_yes_value, "1");
    save_init();
    stack = ary_create(nullptr);
    ary_put(stack, 63, nullptr);
    loop_init();
    cmd_current = &cmd_compiling;
    cmd_compiling.file = sym_source_file("t.vk");
    lex_opt_n = o.n;
    lex_opt_p = o.p;
    lex_opt_l = o.l;
    lex_opt_a = o.a;
    lex_opt_w = o.w;
    opt_warn = o.w;
    if (o.l) {
        // -l: chop input lines and end each print with $/.
        mg_ors = strdup("\n");
        mg_ors_length = 1;
    }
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
    ARRAY *av = stab_array(sym_ensure_array(argv));
    for (const std::string &a : o.argv) ary_append(av, str_from_text(a.data(), static_cast<uint32_t>(a.size())));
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

// Runs the main program as start-up does, from its restart point.
[[noreturn]] inline void exec_test_run_main(CMD *root) {
    drop_start();
    exec_restart_record();
    if (_setjmp(drv_restart)) exec_restart_landed();
    cmd_exec(root, G_SCALAR, -1);
    if (goto_label_pending) err_fatal("Can't find label \"%s\"--aborting", goto_label_pending);
    plat_exit(0);
}

// Runs the main program once and comes back (for tests that look at the
// state it leaves).
inline void exec_test_run_main_once(CMD *root) {
    drop_start();
    cmd_exec(root, G_SCALAR, -1);
    tmps_free_above(-1);
}

// The child's side: never returns.
[[noreturn]] inline void exec_test_child(const std::string &script, const SCRIPT_OPTIONS &o) {
    exec_test_startup(o);
    exec_test_run_main(exec_test_compile(script));
}

// Runs fn in a child after the start-up set-up; fn must end the process.
template <typename FN>
inline SCRIPT_RUN run_in_child(FN fn, const SCRIPT_OPTIONS &o = {}) {
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        exec_test_startup(o);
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

inline SCRIPT_RUN run_script(const std::string &script, const SCRIPT_OPTIONS &o = {}) {
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    FILE *in = tmpfile();
    fwrite(o.input.data(), 1, o.input.size(), in);
    rewind(in);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(in), 0);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        exec_test_child(script, o);
    }
    SCRIPT_RUN r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = exec_test_slurp(out);
    r.err = exec_test_slurp(err);
    fclose(out);
    fclose(err);
    fclose(in);
    return r;
}

// One script with what it must print and its exit status; input is its
// standard input.
struct SCRIPT_CASE {
    const char *name;
    const char *script;
    const char *out;
    const char *err = "";
    int status = 0;
    const char *input = "";
};

// Runs a table of cases with the given switches, naming each failure.
inline void run_script_cases(const std::vector<SCRIPT_CASE> &cases, SCRIPT_OPTIONS base = {}) {
    for (const SCRIPT_CASE &c : cases) {
        SCRIPT_OPTIONS o = base;
        o.input = c.input;
        SCRIPT_RUN r = run_script(c.script, o);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}
