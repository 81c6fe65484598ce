// The eval, require and do driver. eval_text_or_file compiles a text or a
// file and runs the tree; eval_block_run runs a block compiled with the
// script. Both push an "_EVAL_" loop frame and catch the EVAL_UNWIND that
// err_fatal throws inside an eval, so a die leaves its message in $@ and
// the operator yields the undefined value; either way every state recorded
// at entry is put back.
//
// The latest outermost eval text stays compiled with its tree, so a loop
// that evals the same text compiles it once. The cached tree can be running
// in an outer eval while an inner eval of the same text fails: a tree is
// released only when no eval still runs it.
#include "driver/eval_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "values/hash.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// The eval cache.
char *cache_text = nullptr;
uint32_t cache_length = 0;
CMD *cache_tree = nullptr;

// The trees being run by the text evals in progress, innermost last, each
// with the in-eval depth of its run. A return or last out of an eval leaves
// its entry behind; a run at the same or a lower depth drops such entries.
constexpr int kMaxRuns = 512;
struct TREE_RUN {
    CMD *tree;
    int16_t depth;
};
TREE_RUN runs[kMaxRuns];
int run_count = 0;

// Trees an EVALONCE node took over from the cache: they belong to the node.
constexpr int kMaxKept = 64;
CMD *kept[kMaxKept];
int kept_count = 0;

STR *eval_linestr = nullptr;

void drop_stale_runs(int16_t depth) {
    while (run_count > 0 && runs[run_count - 1].depth >= depth) run_count--;
}

bool tree_running(CMD *tree) {
    for (int i = 0; i < run_count; i++)
        if (runs[i].tree == tree) return true;
    return false;
}

bool tree_kept(CMD *tree) {
    for (int i = 0; i < kept_count; i++)
        if (kept[i] == tree) return true;
    return false;
}

// Releases a tree nobody holds any more.
void release_if_free(CMD *tree) {
    if (!tree || tree == cache_tree || tree_running(tree) || tree_kept(tree)) return;
    cmd_release_chain(tree);
}

void forget_cache_text() {
    free(cache_text);
    cache_text = nullptr;
    cache_length = 0;
}

void drop_cache() {
    CMD *tree = cache_tree;
    forget_cache_text();
    cache_tree = nullptr;
    release_if_free(tree);
}

// The end of one run of a compiled text.
void finish_run(CMD *tree, bool ok, int keep_tree) {
    if (!tree) return;
    if (ok && keep_tree) {
        if (tree == cache_tree) {
            // The node takes the cached tree; the cache must not release it.
            cache_tree = nullptr;
            forget_cache_text();
            if (tree_running(tree) && kept_count < kMaxKept) kept[kept_count++] = tree;
        }
        return;
    }
    if (tree == cache_tree) {
        if (ok) return;
        cache_tree = nullptr;
        forget_cache_text();
    }
    release_if_free(tree);
}

bool text_is_cached(STR *text) {
    return cache_tree && cache_text && cache_length == text->length &&
           std::memcmp(cache_text, text->buf, text->length) == 0;
}

// A directory does not open as a file under DOS.
FILE *open_file(const char *path) {
    PLAT_STAT st;
    if (plat_stat(path, &st) == 0 && (st.mode & PLAT_MODE_TYPE) == PLAT_MODE_DIR) return nullptr;
    return fopen(path, "r");
}

// Opens a required or done file: unchanged when its name is a path from the
// root or the current or parent directory, else along @INC. known receives
// the name the file is known under.
FILE *open_along_inc(const char *name, std::string &known) {
    if (name[0] == '/' || std::strncmp(name, "./", 2) == 0 || std::strncmp(name, "../", 3) == 0) {
        known = name;
        return open_file(name);
    }
    STAB *inc = sym_lookup("main'INC", 1);
    sym_ensure_array(inc);
    ARRAY *dirs = stab_array(inc);
    for (int16_t i = 0; i <= dirs->fill; i++) {
        STR *d = dirs->items[i];
        std::string path = std::string(d ? str_text(d) : "") + "/" + name;
        if (FILE *f = open_file(path.c_str())) {
            known = path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
            return f;
        }
    }
    return nullptr;
}

[[noreturn]] void cannot_locate(const char *name) {
    STR *m = str_temp_copy(&str_undef_value);
    str_set_text(m, "Can't locate ");
    str_append_text(m, name);
    str_append_text(m, " in @INC");
    if (std::strstr(str_text(m), ".h "))
        str_append_text(m, " (change .h to .vh maybe?)");
    else if (std::strstr(str_text(m), ".vh "))
        str_append_text(m, " (did you run h2vh?)");
    err_fatal("%s", str_text(m));
}

// Copies the values above base into temporaries, so they outlive the
// restorelist that undoes the scope's locals.
void results_to_temps(int16_t base, int16_t top) {
    for (int16_t i = int16_of(base + 1); i <= top; i++)
        if (stack->items[i]) stack->items[i] = str_temp_copy(stack->items[i]);
}

void push_undef(int16_t &sp, int context) {
    if (context == G_ARRAY) return;
    sp = int16_of(sp + 1);
    exec_stack_room(sp);
    stack->items[sp] = &str_undef_value;
}

}  // namespace

void eval_lines_to_debugger(ARRAY *lines, STR *text) {
    const char *p = str_text(text);
    const char *end = p + str_length(text);
    int16_t ix = 1;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *stop = nl ? nl + 1 : end;
        STR *line = str_alloc(0);
        str_set_counted(line, p, static_cast<uint32_t>(stop - p));
        ary_put(lines, ix, line);
        ix = int16_of(ix + 1);
        p = stop;
    }
}

int16_t eval_text_or_file(STR *text, unsigned opcode, HASH *package, int keep_tree, int context, int16_t *arglast) {
    CMD *saved_cmd = cmd_current;
    int16_t saved_floor = tmps_floor;
    int16_t saved_level = savestack->fill;
    int16_t saved_debugger = mg_debugger;
    bool saved_hooks = lex_opt_d;
    SPAT *saved_pattern = mg_current_pattern;
    SPAT *saved_last = mg_last_pattern;
    int16_t saved_depth = in_eval_depth;
    int16_t top = arglast[0];
    int16_t sp = top;
    // The name as written, made below the raised floor so that the file's
    // own statements do not free it.
    STR *name_str = opcode == O_EVAL ? nullptr : str_temp_copy(text);
    tmps_floor = tmps_top;

    if (package && sym_current_package != package) {
        save_pointer(reinterpret_cast<void **>(&sym_current_package));
        sym_current_package = package;
    }
    str_set_text(msg_eval_error_target(), "");
    // A statement of line 0 is the -d preamble: the debugger's own code is
    // compiled without hooks, line copies or calls through DB'sub.
    if (cmd_current && cmd_current->line == 0) {
        mg_debugger = 0;
        lex_opt_d = false;
    }
    cmd_current = &cmd_compiling;

    if (!eval_linestr) eval_linestr = str_alloc(0);
    FILE *file = nullptr;
    if (opcode == O_EVAL) {
        cmd_compiling.file = sym_source_file("(eval)");
        cmd_compiling.line = 1;
        str_copy(eval_linestr, text);
        str_append_text(eval_linestr, ";\n;\n");
        if (mg_debugger) {
            STAB *f = sym_ensure_array(cmd_compiling.file);
            eval_lines_to_debugger(stab_array(f), eval_linestr);
        }
    } else {
        if (in_eval_depth == 0) {
            drop_stale_runs(0);
            drop_cache();
        }
        str_set_text(eval_linestr, "");
        const char *name = str_text(name_str);
        STAB *inc = sym_lookup("main'INC", 1);
        sym_ensure_hash(inc);
        if (opcode == O_REQUIRE && htab_get(stab_hash(inc), name, str_length(name_str), 0) != &str_undef_value) {
            cmd_current = saved_cmd;
            tmps_floor = saved_floor;
            mg_debugger = saved_debugger;
            lex_opt_d = saved_hooks;
            if (savestack->fill > saved_level) restorelist(saved_level);
            sp = int16_of(sp + 1);
            exec_stack_room(sp);
            stack->items[sp] = &str_yes_value;
            return sp;
        }
        std::string known;
        file = open_along_inc(name, known);
        cmd_compiling.file = sym_source_file(file ? known.c_str() : name);
        if (!file) {
            cmd_current = saved_cmd;
            tmps_floor = saved_floor;
            if (opcode == O_REQUIRE) cannot_locate(name);
            push_undef(sp, context);
            mg_debugger = saved_debugger;
            lex_opt_d = saved_hooks;
            if (savestack->fill > saved_level) restorelist(saved_level);
            return sp;
        }
        cmd_compiling.line = 0;
    }

    // Compile and run inside the frame that fatal errors come back to.
    STR *saved_linestr = lex_linestr;
    FILE *saved_stream = lex_stream;
    in_eval_depth = int16_of(in_eval_depth + 1);
    int16_t frame = loop_push("_EVAL_", top);
    cmd_eval_root = nullptr;
    CMD *root = nullptr;
    bool ok = false;
    bool pushed = false;
    try {
        lex_start(eval_linestr, file);
        lex_expect = EXPECT_STATEMENT;
        lex_preamble_pending = false;
        lex_format_pending = false;
        statement_start_line = 0xFFFF;
        parse_error_count = 0;
        int16_t r;
        if (!file && text_is_cached(eval_linestr)) {
            root = cache_tree;
            r = 0;
        } else if (!file && in_eval_depth == 1 && !keep_tree) {
            drop_stale_runs(in_eval_depth);
            drop_cache();
            cache_length = eval_linestr->length;
            cache_text = static_cast<char *>(mem_alloc(cache_length + 1));
            std::memcpy(cache_text, eval_linestr->buf, cache_length);
            cache_text[cache_length] = '\0';
            r = parse_script();
            root = cmd_eval_root;
            if (r == PARSE_ACCEPTED && parse_error_count == 0)
                cache_tree = root;
            else
                forget_cache_text();
        } else {
            r = parse_script();
            root = cmd_eval_root;
        }
        file = lex_stream == file ? file : nullptr;  // the parser closed it at its end
        lex_linestr = saved_linestr;
        lex_stream = saved_stream;
        if (r == PARSE_ACCEPTED && parse_error_count == 0) {
            drop_stale_runs(in_eval_depth);
            if (run_count < kMaxRuns) {
                runs[run_count++] = TREE_RUN{root, in_eval_depth};
                pushed = true;
            }
            cmd_eval_root = root;
            sp = cmd_exec(root, context, top);
            results_to_temps(top, sp);
            ok = true;
            // An inner eval that failed may have left its message.
            str_set_text(msg_eval_error_target(), "");
        }
    } catch (EVAL_UNWIND &) {
        if (!root) root = cmd_eval_root;
        if (lex_stream != file) file = nullptr;  // the parser closed it before the error
        lex_linestr = saved_linestr;
        lex_stream = saved_stream;
    }
    // This run's entry, and any an inner jump left above it.
    if (pushed) drop_stale_runs(in_eval_depth);
    if (!ok) {
        sp = top;
        push_undef(sp, context);
        if (file) fclose(file);
    }
    finish_run(root, ok, keep_tree);
    cmd_eval_root = ok && keep_tree ? root : nullptr;

    mg_debugger = saved_debugger;
    lex_opt_d = saved_hooks;
    in_eval_depth = saved_depth;
    loop_top = int16_of(frame - 1);
    tmps_floor = saved_floor;
    mg_current_pattern = saved_pattern;
    mg_last_pattern = saved_last;
    if (savestack->fill > saved_level) restorelist(saved_level);

    cmd_current = saved_cmd;
    if (opcode == O_EVAL) return sp;
    if (!ok) {
        if (opcode == O_REQUIRE) err_fatal("%s", str_text(msg_eval_error_target()));
        return sp;
    }
    bool truth = context == G_ARRAY ? sp > top : sp > top && str_truth(stack->items[sp]);
    if (truth) {
        STAB *inc = sym_lookup("main'INC", 1);
        sym_ensure_hash(inc);
        STR *file_name = cmd_current && cmd_current->file ? stab_scalar(cmd_current->file) : nullptr;
        STR *value = htab_get(stab_hash(inc), str_text(name_str), str_length(name_str), 1);
        if (file_name) str_copy(value, file_name);
    } else if (opcode == O_REQUIRE) {
        err_fatal("%s did not return a true value", str_text(name_str));
    }
    return sp;
}

int16_t eval_block_run(CMD *chain, int context, int16_t *arglast) {
    CMD *saved_cmd = cmd_current;
    int16_t saved_floor = tmps_floor;
    int16_t saved_level = savestack->fill;
    SPAT *saved_pattern = mg_current_pattern;
    SPAT *saved_last = mg_last_pattern;
    int16_t saved_depth = in_eval_depth;
    int16_t top = arglast[0];
    int16_t sp = top;
    tmps_floor = tmps_top;

    str_set_text(msg_eval_error_target(), "");
    in_eval_depth = int16_of(in_eval_depth + 1);
    int16_t frame = loop_push("_EVAL_", top);
    try {
        sp = cmd_exec(chain, context, top);
        // The values must outlive the block's locals, undone below.
        results_to_temps(top, sp);
        str_set_text(msg_eval_error_target(), "");
    } catch (EVAL_UNWIND &) {
        sp = top;
        push_undef(sp, context);
    }
    in_eval_depth = saved_depth;
    loop_top = int16_of(frame - 1);
    tmps_floor = saved_floor;
    mg_current_pattern = saved_pattern;
    mg_last_pattern = saved_last;
    cmd_current = saved_cmd;
    if (savestack->fill > saved_level) restorelist(saved_level);
    return sp;
}
