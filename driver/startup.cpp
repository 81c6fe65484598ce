// Start-up of both programs, in the order the run depends on: the switches
// (writing the -e lines to a temporary file), @INC, finding and opening the
// script, the main and debugger packages, compiling, the standard handles
// and special variables, then running the main program. The -e temporary
// file is deleted as soon as the script is compiled, and by any fatal error
// before that.
#include "driver/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/error.h"
#include "compiler/parse/parse.h"
#include "compiler/lex/toke.h"
#include "dos/dos.h"
#include "exec/run/drop.h"
#include "exec/run/eval.h"
#include "exec/run/save.h"
#include "exec/run/subr.h"
#include "platform/platform.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/record.h"
#include "values/search.h"
#include "values/stab.h"
#include "values/str.h"

jmp_buf drv_restart;
STR *drv_formfeed = nullptr;
uint8_t exec_match_vars = 0;
STAB *exec_prematch_stab = nullptr, *exec_amper_stab = nullptr, *exec_postmatch_stab = nullptr;
STAB *exec_debug_single = nullptr, *exec_debug_signal = nullptr, *exec_debug_trace = nullptr;

namespace {

FILE *e_tmpfile = nullptr;
char e_template[] = "vkXXXXXX";

// The sed command that keeps the preprocessor's lines and blanks the other
// "#" lines, piped into the preprocessor.
const char kCppFormat[] =
    "sed %s -e \"/^[^#]/b\"  -e \"/^#[ \t]*include[ \t]/b\"  -e \"/^#[ \t]*define[ \t]/b\"  -e \"/^#[ \t]*if[ "
    "\t]/b\"  -e \"/^#[ \t]*ifdef[ \t]/b\"  -e \"/^#[ \t]*ifndef[ \t]/b\"  -e \"/^#[ \t]*else/b\"  -e "
    "\"/^#[ \t]*elif[ \t]/b\"  -e \"/^#[ \t]*undef[ \t]/b\"  -e \"/^#[ \t]*endif/b\"  -e \"s/^#.*//\"  %s | "
    "%s -C %s %s";

// The magic one-character variables (^D ^I ^P ^T ^W ^F at the end).
const char kMagicNames[] = "!#?^~=-%.+&*()<>,\\/[|`':\004\011\020\024\027\006";

STAB *lookup_rt(const char *name) { return sym_lookup(name, lex_runtime_compile); }

// Sets a variable's scalar; a magical one passes the value on to its state.
void set_variable(STAB *s, const char *text, uint32_t length) {
    STR *sv = stab_scalar(s);
    str_set_counted(sv, text, length);
    if (sv->link) mg_set(sv->link, sv);
}

// -e: the first use makes the temporary file; each adds a line.
void e_line(const char *line) {
    if (!e_tmpfile) {
        if (!plat_mktemp(e_template) || !*e_template) err_fatal("Can't mktemp()");
        e_tmpfile_name = e_template;
        e_tmpfile = fopen(e_template, "w");
        if (!e_tmpfile) err_fatal("Cannot open temporary file");
    }
    if (line) fputs(line, e_tmpfile);
    fputc('\n', e_tmpfile);
}

void e_finish() {
    bool failed = fflush(e_tmpfile) != 0 || ferror(e_tmpfile);
    if (failed) plat_set_errno_from_host();
    if (fclose(e_tmpfile) != 0 && !failed) {
        plat_set_errno_from_host();
        failed = true;
    }
    e_tmpfile = nullptr;
    if (failed) err_fatal("Can't write to temp file for -e: %s", plat_strerror(plat_errno));
}

// -I on the command line: the rest of the word, else the next word.
void include_dir(const char *dir) {
    ary_append(stab_array(sym_lookup("INC", 3)), str_from_text(dir, static_cast<uint32_t>(strlen(dir))));
    str_append_text(drv_cpp_flags, "-I");
    str_append_text(drv_cpp_flags, dir);
    str_append_text(drv_cpp_flags, " ");
}

// -S: the first existing candidate along PATH that is a readable and
// executable file. The candidate is built in the token buffer's place, in
// growable storage so a long PATH element cannot overflow it.
const char *search_path(const char *script) {
    const char *path = plat_getenv("PATH");
    if (strchr(script, '/') || !path) return script;
    static std::string found;
    std::string rejected;
    for (const char *p = path;;) {
        const char *end = strchr(p, ';');
        std::string candidate(p, end ? static_cast<size_t>(end - p) : strlen(p));
        if (!candidate.empty() && candidate.back() != '\\') candidate += '/';
        candidate += script;
        PLAT_STAT st;
        if (plat_stat(candidate.c_str(), &st) == 0) {
            bool runnable = (st.mode & PLAT_MODE_READ) && (st.mode & PLAT_MODE_EXEC);
            if ((st.mode & PLAT_MODE_TYPE) == PLAT_MODE_REG && runnable) {
                found = candidate;
                return found.c_str();
            }
            if (rejected.empty()) rejected = candidate;
        }
        if (!end) break;
        p = end + 1;
    }
    err_fatal("Can't execute %s", rejected.empty() ? script : rejected.c_str());
}

FILE *open_script(const char *name) {
    if (lex_opt_P) {
        std::string sed_x = lex_opt_x ? "-e \"1,/^#/d\n\"" : "";
        std::string flags = std::string(str_text(drv_cpp_flags)) + "-I" + "/usr/local/lib/vosk";
        int n = snprintf(nullptr, 0, kCppFormat, sed_x.c_str(), name, "cl ", flags.c_str(), "");
        char *command = msg_buffer_reserve(static_cast<uint32_t>(n) + 1);
        snprintf(command, static_cast<size_t>(n) + 1, kCppFormat, sed_x.c_str(), name, "cl ", flags.c_str(), "");
        lex_opt_x = false;  // the sed command does the skipping
        return pipe_open(command, "r");
    }
    if (strcmp(name, "-") == 0) {
        lex_script_is_stdin = true;
        return stdin;
    }
    PLAT_STAT st;
    if (plat_stat(name, &st) == 0 && (st.mode & PLAT_MODE_TYPE) == PLAT_MODE_DIR) {
        plat_errno = PLAT_EACCES;  // the run time cannot open a directory as a file
        return nullptr;
    }
    FILE *f = fopen(name, "r");
    if (!f) plat_set_errno_from_host();
    return f;
}

// -x: skip to the "#!" line naming vosk and take its first switch cluster.
void extract_script(FILE *f) {
    STR *line = str_alloc(80);
    for (;;) {
        if (!str_read_record(line, f, 0)) err_fatal("No Vosk script found in input\n");
        char *text = str_text(line);
        if (line->length >= 2 && text[0] == '#' && text[1] == '!' && strstr(text, "vosk")) break;
    }
    ungetc('\n', f);  // the compiler's first line stands for the "#!" line
    lex_opt_x = false;
    if (char *at = strstr(str_text(line), "vosk -")) {
        for (char *s = at + 6; s;) s = switch_parse_one(s);
    }
    str_release(line);
    if (drv_opt_x_dir && os_chdir(drv_opt_x_dir) < 0) err_fatal("Can't chdir to %s", drv_opt_x_dir);
}

void make_debugger_package() {
    STAB *pkg = sym_lookup("_DB", 3);
    STAB_SLOTS *sl = stab_slots(pkg);
    if (!sl->hash) sl->hash = htab_create(0);
    if (!sl->hash->pkg_name) sl->hash->pkg_name = text_dup("DB");
    sym_current_package = sl->hash;
    stab_array(sym_ensure_array(sym_lookup("args", 3)))->owns = 0;
    sym_lookup("DB", 3);
    sym_lookup("dbline", 3);
    sym_ensure_hash(sym_lookup("sub", 3));
    exec_debug_single = sym_lookup("single", 3);
    exec_debug_trace = sym_lookup("trace", 3);
    exec_debug_signal = sym_lookup("signal", 3);
    sym_current_package = sym_main_package;
}

ARRAY *empty_stack(int owns) {
    ARRAY *ar = ary_create(nullptr);
    ary_put(ar, 63, nullptr);
    ary_set_last_index(ar, -1);
    ar->owns = static_cast<uint8_t>(owns);
    return ar;
}

// STDIN, STDOUT and STDERR with their lower-case twins.
STAB *standard_handle(const char *upper, const char *lower, FILE *in, FILE *out) {
    STAB *s = sym_lookup(upper, 3);
    IOREC *io = stab_io(s);
    if (!io) io = stab_slots(s)->handle = io_create();
    io->ifp = in;
    io->ofp = out;
    STAB *twin = sym_lookup(lower, 3);
    stab_slots(twin)->handle = io;
    return s;
}

void make_special_variables() {
    if (STAB *sig = lookup_rt("SIG")) {
        sig->flags |= SF_SEEN_TWICE;
        sym_ensure_hash(sig);
    }
    magic_register_all(kMagicNames);
    os_startup_hook();

    exec_amper_stab = sym_lookup("&", 0);
    exec_postmatch_stab = sym_lookup("'", 0);
    exec_prematch_stab = sym_lookup("`", 0);
    exec_match_vars = exec_amper_stab || exec_postmatch_stab || exec_prematch_stab;

    if (sym_lookup("\024", 0)) mg_basetime = static_cast<int32_t>(time(nullptr));
    if (!mg_chopset) mg_chopset = text_dup(" \n-");
    if (STAB *s = lookup_rt(":")) set_variable(s, " \n-", 3);
    if (STAB *s = lookup_rt("\014")) {
        set_variable(s, "\f", 1);
        drv_formfeed = stab_scalar(s);
    }
    if (STAB *s = lookup_rt(";")) set_variable(s, "\034", 1);
    if (STAB *s = lookup_rt("]")) {
        set_variable(s, drv_revision, static_cast<uint32_t>(strlen(drv_revision)));
        STR *sv = stab_scalar(s);
        sv->num.number = drv_version_number;
        sv->num_ok = 1;
    }

    str_set_text(stab_scalar(sym_lookup("\"", 1)), " ");
    STAB *out = standard_handle("STDOUT", "stdout", stdout, stdout);
    io_stdin_stab = standard_handle("STDIN", "stdin", stdin, nullptr);
    standard_handle("STDERR", "stderr", stderr, stderr);
    io_default_output = out;
    mg_selected_handle = out;
    io_stat_name = str_alloc(0);

    rs_text = drv_rs_text;
    rs_length = drv_rs_length;
    rs_last = drv_rs_char;
    rs_paragraph = drv_rs_length == 2;
    str_set_counted(stab_scalar(sym_lookup("/", 1)), drv_rs_text, static_cast<uint32_t>(drv_rs_length));
}

// -s: the script's leading -name and -name=value words set variables.
int take_script_switches(int argc, char **argv) {
    int i = 0;
    for (; i < argc && argv[i][0] == '-'; i++) {
        char *word = argv[i] + 1;
        if (*word == '-') {
            i++;
            break;
        }
        char *eq = strchr(word, '=');
        std::string name(word, eq ? static_cast<size_t>(eq - word) : strlen(word));
        STR *sv = stab_scalar(sym_lookup(name.c_str(), 1));
        if (eq) str_set_text(sv, eq + 1);
        else str_set_number(sv, 1);
    }
    return i;
}

void make_process_variables(const char *argv0, int argc, char **argv, char **envp) {
    if (STAB *s = lookup_rt("0")) {
        str_set_text(stab_scalar(s), lex_origfilename);
        magic_register("0", nullptr, 0);
    }
    if (STAB *s = lookup_rt("\030")) str_set_text(stab_scalar(s), argv0);
    if (STAB *s = lookup_rt("ARGV")) {
        s->flags |= SF_SEEN_TWICE;
        ARRAY *ar = stab_array(sym_ensure_array(s));
        ary_empty(ar);
        for (int i = 0; i < argc; i++) ary_append(ar, str_from_text(argv[i], static_cast<uint32_t>(strlen(argv[i]))));
    }
    if (STAB *s = lookup_rt("ENV")) {
        s->flags |= SF_SEEN_TWICE;
        HASH *env = stab_hash(sym_ensure_hash(s));
        htab_empty(env, 0);
        for (char **e = envp; e && *e; e++) {
            const char *eq = strchr(*e, '=');
            if (!eq) continue;
            uint32_t keylen = static_cast<uint32_t>(eq - *e);
            STR *value = htab_get(env, *e, keylen, 1);
            str_set_text(value, eq + 1);
            str_attach_magic(value, s, 'E', *e, keylen);
        }
    }
    if (STAB *s = lookup_rt("$")) str_set_number(stab_scalar(s), uint16_of(plat_process_id()));
}

}  // namespace

void drv_main(int argc, char **argv, char **envp) {
    // Running out of memory ends a run one way, whoever asked for it.
    std::set_new_handler(mem_exhausted);
    // Arguments, ids, the compiler's line buffer, main and @INC.
    lex_origargc = mg_origargc = argc;
    lex_origargv = mg_origargv = argv;
    mg_origenviron = envp;
    err_output_check = io_finish_output;
    mg_uid = int16_of(os_get_uid());
    mg_euid = int16_of(os_get_euid());
    mg_gid = int16_of(os_get_gid());
    mg_egid = int16_of(os_get_egid());
    STR *linestr = str_alloc(80);
    str_set_text(linestr, "");
    drv_cpp_flags = str_alloc(0);
    str_set_text(drv_cpp_flags, "");
    sym_make_main_package();
    STAB *inc = sym_lookup("INC", 3);
    sym_ensure_hash(sym_ensure_array(inc));

    // The switches.
    int i = 1;
    while (i < argc && argv[i][0] == '-' && argv[i][1]) {
        char *s = argv[i] + 1;
        bool switches_end = false;
        while (s && *s) {
            switch (*s) {
            case 'e':
                e_line(i + 1 < argc ? argv[++i] : nullptr);
                s = nullptr;
                break;
            case 'I':
                if (s[1]) include_dir(s + 1);
                else if (i + 1 < argc) include_dir(argv[++i]);
                s = nullptr;
                break;
            case 'P':
                lex_opt_P = true;
                s++;
                break;
            case 's':
                drv_opt_switches = 1;
                s++;
                break;
            case 'S':
                drv_opt_search = 1;
                s++;
                break;
            case 'x':
                lex_opt_x = true;
                if (s[1]) drv_opt_x_dir = s + 1;
                s = nullptr;
                break;
            case '-':
                switches_end = true;
                s = nullptr;
                break;
            case '0': case 'D': case 'U': case 'a': case 'c': case 'd': case 'i':
            case 'l': case 'n': case 'p': case 'u': case 'v': case 'w':
                s = switch_parse_one(s);
                break;
            default:
                err_fatal("Unrecognized switch: -%s", s);
            }
        }
        i++;
        if (switches_end) break;
    }

    // The -e lines are the script; every word left is an argument.
    const char *script = nullptr;
    if (e_tmpfile) {
        e_finish();
        script = e_template;
    }

    // @INC, the yes and no values, the default script.
    inc_push_path_list(plat_getenv("VOSKLIB"));
    inc_push_path_list("/usr/local/lib/vosk");
    inc_push_path_list(".");
    str_set_text(&str_no_value, "");
    str_set_text(&str_yes_value, "1");
    bool name_from_args = false;
    if (!script) {
        if (i < argc) {
            script = argv[i];
            name_from_args = true;
        } else if (plat_isatty(0)) {
            drv_print_version(argv[0]);
            plat_exit(err_end_status(0));
        } else {
            script = "-";
        }
    }

    // Find, record and open the script.
    if (drv_opt_search) script = search_path(script);
    lex_origfilename = text_dup(script);
    cmd_compiling.file = sym_source_file(lex_origfilename);
    cmd_current = &cmd_compiling;
    FILE *stream = open_script(lex_origfilename);
    if (!stream) err_fatal("Can't open vosk script \"%s\": %s\n", lex_origfilename, plat_strerror(plat_errno));
    str_release(drv_cpp_flags);
    drv_cpp_flags = nullptr;
    if (lex_opt_x) extract_script(stream);

    // $_ and @_, the subroutine name, the debugger's package.
    sym_ensure_array(sym_lookup("_", 1));
    if (!lex_sub_name) lex_sub_name = str_alloc(0);
    str_set_text(lex_sub_name, "main");
    if (lex_opt_d) make_debugger_package();

    // Compile.
    lex_start(linestr, stream);
    save_init();
    call_frame_current = nullptr;  // a run in the same process may have ended inside a call
    stack = empty_stack(0);
    parse_error_count = 0;
    if (parse_script() != PARSE_ACCEPTED || parse_error_count != 0) {
        if (drv_opt_check) err_fatal("%s had compilation errors.\n", lex_origfilename);
        err_fatal("Execution of %s aborted due to compilation errors.\n", lex_origfilename);
    }

    // Ready to run: the loop stack, main as the package; -P and the -e
    // file have served their purpose.
    loop_init();
    sym_current_package = sym_main_package;
    lex_opt_P = false;
    if (e_tmpfile_name) {
        plat_temp_remove(e_tmpfile_name);
        e_tmpfile_name = nullptr;
    }

    // The special variables, -u, the script's own arguments.
    make_special_variables();
    if (drv_opt_dump) drv_dump();
    if (name_from_args) i++;
    if (drv_opt_switches) i += take_script_switches(argc - i, argv + i);
    make_process_variables(argv[0], argc - i, argv + i, envp);
    if (opt_warn) {
        sym_warn_single_use('A', 'Z');
        sym_warn_single_use('a', 'z');
    }

    // Run. A goto whose label is outside the running blocks comes back
    // here and runs the main program again while the label is pending.
    drop_start();
    exec_restart_record();
    if (_setjmp(drv_restart)) exec_restart_landed();
    if (drv_opt_check) {
        fprintf(stderr, "%s syntax OK\n", lex_origfilename);
        plat_exit(err_end_status(0));
    }
    cmd_exec(cmd_main_root, 0, -1);
    if (goto_label_pending) err_fatal("Can't find label \"%s\"--aborting", goto_label_pending);
    plat_end_of_script(err_end_status(0));
}
