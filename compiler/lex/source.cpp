// What happens around the reading of the script: the preamble of -n, -p,
// -l, -a and -d, the treatment of each new record (-x, the debugger's copy,
// a first `#!` or `:` line), the -P line directives, and the end of the
// script with the hand-over of the rest of the stream to DATA at __END__.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/tree/cmd.h"
#include "compiler/lex/toke.h"
#include "dos/dos.h"
#include "platform/platform.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// To be called after each change of lex_linestr's text, which may move the buffer; a position kept
// from before would point into the old one.
void point_at_buffer() {
    lex_set_buf_end();
    lex_pos = lex_token_start = lex_prev_token_start = lex_linestr->buf;
}

// A first line `#!other ...` in a script run by a program whose name
// contains vosk hands the script to that interpreter.
void hand_over_to_interpreter() {
    // Splits the line into the interpreter's path and at most one further word, passed as its
    // first argument, then adds this program's own arguments from index 1. The argv entries point
    // into interp and word, so both must live until the exec call.
    char *s = lex_linestr->buf + 2;
    if (*s == ' ') s++;
    char *e = s;
    while (e < lex_buf_end && !chr_is_space(*e)) e++;
    std::string interp(s, e);
    char *w = lex_skip_space(e);
    char *we = w;
    while (we < lex_buf_end && !chr_is_space(*we)) we++;
    std::string word(w, we);
    std::vector<char *> argv;
    argv.push_back(interp.data());
    if (!word.empty()) {
        argv.push_back(word.data());
        for (int i = 1; i < lex_origargc; i++) argv.push_back(lex_origargv[i]);
    } else {
        for (int i = 1; i < lex_origargc; i++) argv.push_back(lex_origargv[i]);
    }
    argv.push_back(nullptr);
    plat_execv(interp.c_str(), argv.data());
    // Reached only when plat_execv returns, which means that the exec failed.
    err_fatal("Can't exec %s", interp.c_str());
}

void set_line(uint16_t line) {
    cmd_current->line = line;
}

}  // namespace

// Files the record under the current line number, so it relies on lex_next_token having raised the
// line before the record was read.
void lex_store_debug_line(STR *record) {
    if (!cmd_current->file) return;
    ARRAY *lines = stab_array(cmd_current->file);
    if (!lines) return;
    ary_put(lines, int16_of(cmd_current->line), str_from_text(record->buf, record->length));
}

// True means that lex_linestr holds text to scan before the first record. With -n, -l and -a that
// is `line: while (<>) {chop;@F=split(' ');`, whose open brace lex_end_of_script closes. Without
// -n or -p, -l and -a add nothing.
bool lex_put_preamble() {
    if (!lex_opt_n && !lex_opt_p && !lex_opt_d) return false;
    str_set_text(lex_linestr, "");
    if (lex_opt_d) {
        const char *db = getenv("VOSKDB");
        str_append_text(lex_linestr, db ? db : "require 'voskdb.vk'");
        str_append_text(lex_linestr, ";");
    }
    if (lex_opt_n || lex_opt_p) {
        str_append_text(lex_linestr, "line: while (<>) {");
        if (lex_opt_l) str_append_text(lex_linestr, "chop;");
        if (lex_opt_a) str_append_text(lex_linestr, "@F=split(' ');");
    }
    point_at_buffer();
    return true;
}

bool lex_next_record() {
    for (;;) {
        if (!lex_stream || !lex_read_script_line(lex_linestr, lex_stream, false)) return false;
        if (!lex_opt_x) break;
        // Under -x records are dropped up to the first that starts with `#`, which is itself kept.
        // The dropped ones do not count as lines, since the caller raises the line once per call.
        if (lex_linestr->buf[0] == '#') {
            lex_opt_x = false;
            break;
        }
    }
    point_at_buffer();
    if (lex_opt_d) lex_store_debug_line(lex_linestr);
    if (cmd_current->line == 1) {
        char *s = lex_linestr->buf;
        if (s[0] == '#' && s[1] == '!') {
            // The whole line is searched, so `#!/bin/sh -- # vosk` also counts as naming this
            // program and is not handed over.
            bool names_us = strstr(s, "vosk") != nullptr;
            bool we_are_vosk = lex_origargc > 0 && lex_origargv && strstr(lex_origargv[0], "vosk");
            if (!in_eval_depth && !names_us && we_are_vosk) hand_over_to_interpreter();
        } else {
            s = lex_skip_space(s);
            if (s < lex_buf_end && *s == ':') s++;
            lex_pos = s;
        }
    }
    return true;
}

int lex_end_of_script() {
    if (lex_stream) {
        // The stream is ended according to how it was opened; standard input stays open and only
        // has its end-of-file state cleared.
        if (lex_opt_P) pipe_close(lex_stream);
        else if (lex_script_is_stdin) clearerr(lex_stream);
        else fclose(lex_stream);
        lex_stream = nullptr;
    }
    // The first call under -n or -p supplies the end of the loop, `;}` or `;}continue{print;}`,
    // and asks for a rescan. Clearing both options makes the next call take the path below: a last
    // `;` and an empty buffer, on which the tokenizer then reports TK_END.
    if (lex_opt_n || lex_opt_p) {
        str_set_text(lex_linestr, lex_opt_p ? ";}continue{print" : "");
        str_append_text(lex_linestr, ";}");
        lex_opt_n = lex_opt_p = false;
        point_at_buffer();
        return LEX_RESCAN;
    }
    str_set_text(lex_linestr, "");
    point_at_buffer();
    return ';';
}

int lex_end_marker() {
    if (!in_eval_depth && lex_stream) {
        // Looked up without creating it, so the stream is handed over only if the symbol DATA
        // already exists.
        STAB *data = sym_lookup("DATA", 0);
        if (data) {
            data->flags |= SF_SEEN_TWICE;
            if (!stab_io(data)) stab_slots(data)->handle = io_create();
            IOREC *io = stab_io(data);
            io->ifp = lex_stream;
            io->type = lex_opt_P ? '|' : lex_script_is_stdin ? '-' : '<';
            // Given up before lex_end_of_script runs, which would otherwise close the stream DATA
            // is about to read.
            lex_stream = nullptr;
        }
    }
    return lex_end_of_script();
}

bool lex_line_directive(char *s) {
    if (s[1] != ' ' || !(chr_is_digit(s[2]) || strncmp(s + 2, "line ", 5) == 0)) return false;
    char *p = s + 2;
    while (p < lex_buf_end && !chr_is_digit(*p)) p++;
    long n = atol(p);
    // One less than the number given, because reading the next record adds one: after `# 7` the
    // line is 6, and the following record becomes 7.
    set_line(uint16_of(n - 1));
    while (p < lex_buf_end && chr_is_digit(*p)) p++;
    p = lex_skip_space(p);
    std::string rest(p, lex_buf_end);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    if (!rest.empty() && rest[0] == '"') {
        rest.erase(0, 1);
        if (!rest.empty()) rest.pop_back();
    }
    // A directive without a name goes back to the script's original file name.
    cmd_current->file = sym_source_file(rest.empty() ? (lex_origfilename ? lex_origfilename : "") : rest.c_str());
    return true;
}
