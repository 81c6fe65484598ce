// The switch letters that the command line and a script's "#!" line share,
// @INC, and the usage and version texts. A letter either continues its
// cluster (the next letter is handled next) or ends it; switch_parse_one
// says which by what it returns.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "compiler/lex/toke.h"
#include "driver/startup.h"
#include "exec/run/eval.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/stab.h"
#include "values/str.h"
#include "values/util.h"

// Turns switch letters into settings, fills @INC, prints the version and usage texts and makes
// variables magical. switch_parse_one stores a letter's effect in globals and returns a pointer to
// the next letter, or nullptr when the cluster is over. The record separator is shared state: -0
// writes it and -l copies it, so the order of the two matters. mg_ors and mg_inplace point to heap
// copies that a later switch frees and replaces.
const char drv_revision[] =
    "$RCSfile: vosk,v $$Revision: 4.0.1.8 $$Date: 1993/02/05 19:39:30 $\nPatch level: 36\n";
// Version 4.0 and patch level 36 of the text above as one number; a new patch level changes both.
const double drv_version_number = 4.036;

bool drv_opt_unlink_dirs = false;
uint8_t drv_opt_check = 0;
uint8_t drv_opt_dump = 0;
uint8_t drv_opt_switches = 0;
uint8_t drv_opt_search = 0;
char *drv_opt_x_dir = nullptr;
STR *drv_cpp_flags = nullptr;

// Three bytes hold the longest text, the two newlines of paragraph mode, with its terminator.
char drv_rs_text[3] = "\n";
int16_t drv_rs_char = '\n';
int16_t drv_rs_length = 1;

namespace {

// The length is counted, so a zero byte inside the text is copied too. The caller owns the copy
// and releases it with free().
char *heap_copy(const char *text, size_t length) {
    char *copy = static_cast<char *>(mem_alloc(length + 1));
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// -0digits: up to four octal digits, the switch's own 0 among them.
char *record_separator(char *s) {
    int32_t used = 0;
    uint32_t value = num_scan_octal(s, 4, &used);
    // -0777 reads as octal 777, which is 511 and fits no byte. 0x1FF lies above 255 as well, so it
    // equals no input byte.
    if (value > 255) {  // no separator: whole-file reading
        drv_rs_text[0] = '\0';
        drv_rs_length = 0;
        drv_rs_char = 0x1FF;
    } else if (value == 0 && used >= 2) {  // -00: paragraph mode
        // Three bytes take the terminator along. A plain -0 also has value 0, but used is 1, so it
        // goes on below and makes the zero byte the separator.
        memcpy(drv_rs_text, "\n\n", 3);
        drv_rs_length = 2;
        drv_rs_char = '\n';
    } else {
        drv_rs_text[0] = static_cast<char>(value);
        drv_rs_text[1] = '\0';
        drv_rs_char = static_cast<int16_t>(value);
    }
    return s + used;
}

// -l[octal]: chop input lines; the output record separator is the given
// character, else the input separator as -0 has set it so far.
char *line_ending(char *s) {
    lex_opt_l = true;
    s++;
    free(mg_ors);
    if (chr_is_octal(*s)) {
        int32_t used = 0;
        // A leading 0 does not count against the three digits: -l012 scans up to four and gives
        // 10, a newline, just as -l12 does.
        uint32_t value = num_scan_octal(s, *s == '0' ? 4 : 3, &used);
        char c = static_cast<char>(value);
        mg_ors = heap_copy(&c, 1);
        mg_ors_length = 1;
        return s + used;
    }
    // This is a copy, so a later -0 no longer changes the output separator: -l before -0 keeps the
    // newline, -l after -0 ends output with a zero byte. After -0777 the length is 0 and print
    // adds nothing.
    uint16_t length = static_cast<uint16_t>(drv_rs_length);
    mg_ors = heap_copy(drv_rs_text, length);
    mg_ors_length = length;
    return s;
}

STAB *inc_symbol() { return sym_ensure_array(sym_lookup("INC", 3)); }

}  // namespace

// Parts go behind what @INC already holds, in their own order, and empty ones are skipped:
// "lib;;old" appends lib and old.
void inc_push_path_list(const char *text) {
    if (!text) return;
    ARRAY *inc = stab_array(inc_symbol());
    while (*text) {
        const char *end = strchr(text, ';');
        size_t n = end ? static_cast<size_t>(end - text) : strlen(text);
        if (n > 0) ary_append(inc, str_from_text(text, static_cast<uint32_t>(n)));
        text += n;
        if (*text == ';') text++;
    }
}

char *switch_parse_one(char *s) {
    switch (*s) {
    case '0':
        return record_separator(s);
    case 'a':
        lex_opt_a = true;
        return s + 1;
    case 'c':
        drv_opt_check = 1;
        return s + 1;
    case 'd':
        lex_opt_d = true;
        mg_debugger = 1;
        return s + 1;
    case 'D':
        err_warn("Recompile vosk with -DDEBUGGING to use -D switch\n");
        s++;
        while (chr_is_digit(*s)) s++;
        return s;
    case 'i': {
        s++;
        size_t n = 0;
        while (s[n] && !chr_is_space_tab_nl(s[n])) n++;
        // With no extension mg_inplace is an empty string, not nullptr: editing counts as on, and
        // io_next_argv_file stops with an error at the first regular file for want of a backup
        // name.
        free(mg_inplace);
        mg_inplace = heap_copy(s, n);
        return nullptr;
    }
    case 'I': {
        // Only a "#!" line comes here: the directory is the rest of it.
        s++;
        if (!*s || chr_is_space_tab_nl(*s)) err_fatal("No space allowed after -I");
        size_t n = strcspn(s, "\n");
        ary_append(stab_array(inc_symbol()), str_from_text(s, static_cast<uint32_t>(n)));
        if (drv_cpp_flags) {
            str_append_text(drv_cpp_flags, "-I");
            str_append_counted(drv_cpp_flags, s, static_cast<uint32_t>(n));
            str_append_text(drv_cpp_flags, " ");
        }
        return nullptr;
    }
    case 'l':
        return line_ending(s);
    case 'n':
        lex_opt_n = true;
        return s + 1;
    case 'p':
        lex_opt_p = true;
        return s + 1;
    case 'u':
        drv_opt_dump = 1;
        return s + 1;
    case 'U':
        drv_opt_unlink_dirs = true;
        return s + 1;
    case 'v':
        drv_print_version(lex_origargc > 0 ? lex_origargv[0] : "vosk");
        // The run ends on the next line, so the temporary file has to go now.
        if (e_tmpfile_name) plat_temp_remove(e_tmpfile_name);  // -e lines came before
        plat_exit(err_end_status(0));
    case 'w':
        opt_warn = 1;
        lex_opt_w = true;
        return s + 1;
    case '\0':
    case ' ':
    case '\t':
    case '\n':
        return nullptr;
    default:
        err_fatal("Switch meaningless after -x: -%s", s);
    }
}

void drv_print_usage(const char *argv0) {
    const char *name = argv0 ? argv0 : "";
    // Each cut works on what the one before left: C:\BIN\vosk.exe loses everything up to the last
    // backslash, C:vosk.exe only the drive. A null argv0 prints as an empty name.
    for (char cut : {'/', '\\', ':'})
        if (const char *at = strrchr(name, cut)) name = at + 1;
    printf("\nUsage: %s [-acdnpsSvw] [-Dnumber] [-i[extension]] [-Idirectory]\n"
           "            [-e \"command\"] [-x[directory]] [filename] [arguments]\n",
           name);
    fputs("\n  -a  autosplit mode with -n or -p\n  -c  syntaxcheck only\n  -d  run scripts under debugger\n"
          "  -n  assume 'while (<>) { ...script... }' loop arround your script\n"
          "  -p  assume loop like -n but print line also like sed\n"
          "  -s  enable some switch parsing for switches after script name\n"
          "  -S  look for the script using PATH environment variable",
          stdout);
    fputs("\n  -v  print version number and patchlevel of vosk\n"
          "  -w  turn warnings on for compilation of your script\n\n"
          "  -Dnumber        set debugging flags\n"
          "  -i[extension]   edit <> files in place (make backup if extension supplied)\n"
          "  -Idirectory     specify include directory in conjunction with -P\n"
          "  -e command      one line of script, multiple -e options are allowed\n"
          "                  [filename] can be ommitted, when -e is used\n"
          "  -x[directory]   strip off text before #!vosk line and perhaps cd to directory\n",
          stdout);
}

void drv_print_version(const char *argv0) {
    fputs("\nThis is vosk, version 4.0\n\n", stdout);
    fputs(drv_revision, stdout);
    fputs("\nWritten and maintained by the developers of the vosk project.\n"
          "You may copy and distribute it under the terms stated in the README\n"
          "file that comes with its source kit.\n",
          stdout);
    drv_print_usage(argv0);
}

uint8_t drv_dump_flag = 0;

void drv_dump() { plat_abort(); }

// Without a hook the length passed on is 0, whatever the caller gave. The first registration wins:
// once the scalar has a link, a second call changes nothing.
void magic_register(const char *name, const char *hook, uint32_t length) {
    STAB *s = sym_lookup(name, lex_runtime_compile);
    if (!s) return;
    STAB_SLOTS *sl = stab_slots(s);
    if (sl->scalar->link) return;  // magical already
    sl->sym_flags |= SYMF_MAGIC_SCALAR;
    str_attach_magic(sl->scalar, s, 0, hook, hook ? length : 0);
}

// Each character is a variable name of its own: "!?" registers $! and $?, both without a hook.
void magic_register_all(const char *text) {
    for (; *text; text++) {
        char name[2] = {*text, '\0'};
        magic_register(name, nullptr, 0);
    }
}
