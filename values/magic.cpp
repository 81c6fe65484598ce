// Magic variables. A special variable's scalar carries a kind-0 MAGIC whose
// owner is the variable's symbol; the first byte of the symbol's name picks
// what a read refreshes and what an assignment changes. The other kinds tie
// array lengths ('#'), whole symbols ('*'), %ENV and %SIG elements ('E',
// 'S') and debugger breakpoints ('L') to their state; substr and vec
// lvalues ('s', 'v') pass their target instead of a MAGIC.
#include "values/magic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/hash.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/record.h"
#include "values/signal.h"
#include "values/stab.h"
#include "values/util.h"

// Ties special variables to the state behind them, which sits outside their own STR. A read goes
// through mg_scalar_get, which writes the current state into the symbol's scalar and returns that
// scalar, while mg_scalar_length can answer for the match variables and two separators without
// building any text. An assignment goes through mg_set, which dispatches on magic_kind; kind 0
// continues in set_special, which picks by the first byte of the symbol's name. Both directions
// share the mg_ globals below, and the format variables act on the record that selected_io finds.
// Match variables are worked out at read time through mg_match_source and keep their old value
// when it yields nothing.
int (*mg_match_source)(MG_MATCH *m) = nullptr;

SPAT *mg_current_pattern = nullptr;
SPAT *mg_last_pattern = nullptr;
SPAT *mg_debugger_pattern = nullptr;
STAB *mg_last_read_handle = nullptr;
STAB *mg_selected_handle = nullptr;
// Null until assigned. The length is kept beside the text because a separator may itself contain
// NUL bytes.
char *mg_ofs = nullptr;
uint16_t mg_ofs_length = 0;
char *mg_ors = nullptr;
uint16_t mg_ors_length = 0;
char *mg_ofmt = nullptr;
char *mg_chopset = nullptr;
int16_t mg_arybase = 0;
int16_t mg_maxsysfd = 2;
int16_t mg_debugger = 0;
int32_t mg_basetime = 0;
int16_t mg_multiline = 0;
char *mg_inplace = nullptr;
int16_t mg_uid = 0, mg_euid = 0, mg_gid = 0, mg_egid = 0;
int16_t mg_delayed_setid = 0;
int mg_localizing = 0;
char **mg_origargv = nullptr;
int mg_origargc = 0;
char **mg_origenviron = nullptr;
// Zero means the argument area has not been measured yet; set_program_name fills it on its first
// use.
uint16_t mg_origalen = 0;

namespace {

// Only the address matters. It tells a kind-0 MAGIC whose owner is a CMD from one whose owner is a
// STAB.
char line_hook_tag;         // magic_table of the debugger's line records

bool is_defined(STR *v) { return v->flags || v->num_ok; }

int16_t int16_value(STR *v) { return int16_of_double(str_number(v)); }
int32_t int32_value(STR *v) { return int32_of_double(str_number(v)); }

// A heap copy of the value's text (its full length, NUL added).
char *heap_text(STR *v, uint16_t *length_out = nullptr) {
    const char *t = str_text(v);
    uint32_t len = str_length(v);
    char *p = static_cast<char *>(mem_alloc(len + 1));
    if (len) std::memcpy(p, t, len);
    p[len] = '\0';
    if (length_out) *length_out = uint16_of(len);
    return p;
}

// The slot must hold null or a heap block of its own, since the old text goes to std::free before
// the new copy is made.
void replace_text(char **slot, STR *v, uint16_t *length_out = nullptr) {
    std::free(*slot);
    *slot = heap_text(v, length_out);
}

// The cast is unchecked. A line hook keeps a CMD in the same field, so set_special and
// mg_scalar_get test mg_is_line_hook before they use the result as a symbol.
STAB *owner_of(MAGIC *mg) { return static_cast<STAB *>(mg->num.owner); }

// The IOREC the format variables act on; made when the handle has none.
IOREC *selected_io() {
    // With no selected handle, or one that is not a glob, callers get null and leave the variable
    // or setting as it was.
    if (!mg_selected_handle || !stab_is_glob(mg_selected_handle)) return nullptr;
    STAB_SLOTS *sl = stab_slots(mg_selected_handle);
    if (!sl->handle) sl->handle = io_create();
    return sl->handle;
}

bool is_match_name(const char *name) {
    char c = name[0];
    // A leading 0 passes as a digit too, so callers exclude $0 themselves: it is the program name,
    // not a group.
    return c == '&' || c == '+' || c == '`' || c == '\'' || chr_is_digit(c);
}

// The text span a match variable stands for; false when it is undefined
// (a group that cannot be taken). With no current pattern, `have` is false.
bool match_span(const char *name, bool *have, const char **from, const char **to) {
    MG_MATCH m{};
    *have = mg_match_source && mg_match_source(&m);
    if (!*have) return false;
    char c = name[0];
    // For the text before and after the match, two null pointers with a true result mean defined
    // but empty, whereas false makes the variable undefined.
    if (c == '`') {
        *from = *to = nullptr;
        if (!m.has_regexp || !m.subject_begin || !m.startp[0]) return true;  // empty
        // The addresses are compared as integers because ordering pointers that may belong to
        // different buffers is unspecified in C++.
        if (reinterpret_cast<uintptr_t>(m.startp[0]) < reinterpret_cast<uintptr_t>(m.subject_begin)) return true;
        *from = m.subject_begin;
        *to = m.startp[0];
        return true;
    }
    if (c == '\'') {
        *from = *to = nullptr;
        if (!m.has_regexp || !m.endp[0] || !m.subject_end) return true;
        *from = m.endp[0];
        *to = m.subject_end;
        return true;
    }
    // $& is group 0 and $+ the last group matched; a digit name is read whole, so $12 asks for
    // group 12.
    long n = c == '&' ? 0 : c == '+' ? m.lastparen : std::atol(name);
    // This test must come before the arrays are indexed. With two groups in the pattern, $3 stops
    // here and is undefined.
    if (!m.has_regexp || n > m.nparens || n < 0) return false;
    const char *s = m.startp[n], *e = m.endp[n];
    if (!s || !e || reinterpret_cast<uintptr_t>(e) < reinterpret_cast<uintptr_t>(s)) return false;
    *from = s;
    *to = e;
    return true;
}

void refresh_match(STR *sv, const char *name) {
    bool have;
    const char *from, *to;
    bool ok = match_span(name, &have, &from, &to);
    if (!have) return;  // no current pattern: unchanged
    if (!ok) {
        str_copy(sv, &str_undef_value);
        return;
    }
    // A null start stores an empty string, not undef. The copy goes by count, so NUL bytes inside
    // the match survive.
    str_set_counted(sv, from, from ? static_cast<uint32_t>(to - from) : 0);
}

void set_format_name(char **name_slot, STAB **stab_slot, STR *value) {
    uint16_t length;
    // The symbol is looked up from the stored copy of the name, so the name and symbol slots
    // change together.
    replace_text(name_slot, value, &length);
    *stab_slot = sym_lookup_counted(*name_slot, length, 1);
}

// $< $> $( $): the ids of a system that has only 0. Changing one so that
// the real and the effective id differ cannot be done.
void set_id(STR *value, int16_t *id, const int16_t *other, uint16_t delay_bit, const char *failure,
            int (*set)(int), int (*get)()) {
    *id = int16_value(value);
    // A nonzero mg_delayed_setid postpones the change: the new value stays in *id, this id's bit
    // is added, and neither the comparison nor the system call below is reached.
    if (mg_delayed_setid) {
        mg_delayed_setid = static_cast<int16_t>(mg_delayed_setid | delay_bit);
        return;
    }
    // With both ids 0, assigning 5 ends in err_fatal, while assigning 0 goes on to the system
    // call. The id is then read back, so the variable shows what the system holds, not what was
    // asked for.
    if (*id != *other) err_fatal("%s", failure);
    set(*id);
    *id = int16_of(get());
}

// $0: the new name is written over the argument strings the process was
// started with (and the initial environment strings right behind them).
void set_program_name(STR *value) {
    if (!mg_origargv || mg_origargc <= 0 || !mg_origargv[0]) return;
    char *start = mg_origargv[0];
    // Measured once only: after the first overwrite the strings hold the new name, and strlen
    // would no longer find the original extent.
    if (!mg_origalen) {
        char *end = start + std::strlen(start);
        // A string joins the area only if it starts right after the previous one's NUL. For "ab"
        // followed directly by "cde", the end moves from offset 2 to offset 6.
        for (int i = 1; i < mg_origargc && mg_origargv[i] == end + 1; i++) end = mg_origargv[i] + std::strlen(mg_origargv[i]);
        if (mg_origenviron && mg_origenviron[0] == end + 1) {
            // This has to come before the environment strings are counted in, as writing a long
            // name over them would otherwise change live variables.
            env_set("NoNeSuCh", nullptr);  // the environment moves to a private copy
            for (int i = 0; mg_origenviron[i] && mg_origenviron[i] == end + 1; i++)
                end = mg_origenviron[i] + std::strlen(mg_origenviron[i]);
        }
        mg_origalen = uint16_of(end - start);
    }
    const char *text = str_text(value);
    uint32_t len = str_length(value);
    // A name that does not fit is cut, in the assigned value as well: with room for 5 bytes,
    // "abcdefg" becomes "abcde". The NUL after the area is not counted in mg_origalen and stays in
    // place.
    if (len >= mg_origalen) {
        value->length = mg_origalen;
        value->buf[mg_origalen] = '\0';
        std::memcpy(start, value->buf, mg_origalen);
    } else {
        std::memcpy(start, text, len);
        start[len] = '\0';
        // Blanks out what is left of the old strings. With 10 bytes of room and a 3-byte name, the
        // NUL goes to offset 3 and spaces fill offsets 4 to 9.
        if (mg_origalen > len + 1) std::memset(start + len + 1, ' ', mg_origalen - len - 1);
    }
}

void set_signal(MAGIC *mg, STR *value) {
    const char *name = mg->buf ? mg->buf : "";
    int num = sig_number_of(name);
    if (!num && (opt_warn || std::strcmp(name, "ALARM") == 0)) err_warn("No such signal: SIG%s", name);
    const char *text = is_defined(value) ? str_text(value) : "";
    uint32_t len = is_defined(value) ? str_length(value) : 0;
    if (std::strcmp(text, "IGNORE") == 0) {
        plat_signal(num, PLAT_SIG_IGNORE);
    } else if (len == 0 || std::strcmp(text, "DEFAULT") == 0) {
        // An undefined or empty value restores the default just as the word does. The comparison
        // is case-sensitive, so "default" would be taken for a handler's name.
        plat_signal(num, PLAT_SIG_DEFAULT);
    } else {
        plat_signal(num, sig_dispatch);
        os_sleep_hook = plat_signal_poll;  // a sleeping script still gets its signals
        // "catch" is stored back as "main'catch", while a name that already has a quote is kept.
        // The new string is built apart first because text may point into the value being
        // overwritten.
        if (!std::memchr(text, '\'', len)) {  // the handler is found in main
            std::string q = "main'" + std::string(text, len);
            str_set_counted(value, q.data(), static_cast<uint32_t>(q.size()));
        }
    }
}

void set_breakpoint(MAGIC *mg, STR *value) {
    int on = str_truth(value);
    STAB *file = owner_of(mg);
    // The MAGIC's text is the line number in decimal, and its owner is the symbol whose array
    // holds that file's lines.
    int16_t line = int16_of(std::atol(mg->buf ? mg->buf : "0"));
    ARRAY *lines = file && stab_is_glob(file) ? stab_array(file) : nullptr;
    STR *lv = lines ? ary_get(lines, line, 0) : &str_undef_value;
    // Only lines tagged by mg_attach_line_hook carry a command. The test accepts a null link, so
    // an ordinary line gives no hook and ends in the warning.
    CMD *hook = mg_is_line_hook(lv->link) ? static_cast<CMD *>(lv->link->num.owner) : nullptr;
    if (!hook) {
        err_warn("Can't break at that line\n");
        return;
    }
    // Only the kind bits are replaced, with 15 for a true value and 14 for a false one; the
    // command's other flags survive.
    hook->flags = static_cast<uint16_t>((hook->flags & ~CF_KIND_MASK) | (on ? 15 : 14));
}

// Glob assignment: the symbol's own STR has just been assigned.
void set_glob(STAB *s) {
    if (stab_is_glob(s)) return;  // another symbol's record was copied in
    // Assigning an undefined or empty value detaches the symbol from its old contents and gives it
    // new slots.
    if (!s->flags || s->length == 0) {
        save_stab_destroy(s);
        sym_fresh_slots(s);
        return;
    }
    // The name is copied out because str_copy below overwrites the buffer it came from.
    std::string name(s->buf, s->length);
    STAB *target = sym_lookup_counted(name.data(), static_cast<uint32_t>(name.size()), 1);
    if (target == s) {  // *a = "a": its own record is gone; start afresh
        sym_fresh_slots(s);
        return;
    }
    sym_glob_value(target);
    str_copy(s, target);
    s->is_glob = 1;
}

void set_special(MAGIC *mg, STR *value) {
    STAB *owner = owner_of(mg);
    if (!owner || mg_is_line_hook(mg)) return;
    const char *name = stab_name(owner);
    IOREC *io;
    // Names like $^F arrive as a single control byte: F is the 6th letter, hence '\006', and W the
    // 23rd, hence octal 027.
    switch (name[0]) {
    case '\006': mg_maxsysfd = int16_value(value); break;
    case '\011':
        std::free(mg_inplace);
        // Null records the undefined state, which mg_scalar_get hands back as undef rather than as
        // an empty string.
        mg_inplace = is_defined(value) ? heap_text(value) : nullptr;
        break;
    case '\020': {
        int16_t n = int16_value(value);
        // Patterns move only when the value changes. Going from 1 to 0 puts the last pattern aside
        // for the debugger, going from 0 to 1 brings the debugger's back, and assigning the same
        // number touches neither.
        if (n != mg_debugger) {
            if (mg_debugger) mg_debugger_pattern = mg_last_pattern;
            else mg_last_pattern = mg_debugger_pattern;
        }
        mg_debugger = n;
        break;
    }
    case '\024': mg_basetime = int32_value(value); break;
    case '\027': opt_warn = static_cast<uint8_t>(int16_value(value)); break;
    case '!': plat_errno = int16_value(value); break;
    case '#': replace_text(&mg_ofmt, value); break;
    case '%': if ((io = selected_io())) io->page = int32_value(value); break;
    case '=': if ((io = selected_io())) io->page_len = int32_value(value); break;
    case '-':
        if ((io = selected_io())) {
            io->lines_left = int32_value(value);
            // The count never goes below zero: assigning -3 leaves 0.
            if (io->lines_left < 0) io->lines_left = 0;
        }
        break;
    case '^': if ((io = selected_io())) set_format_name(&io->top_name, &io->top_stab, value); break;
    case '~': if ((io = selected_io())) set_format_name(&io->fmt_name, &io->fmt_stab, value); break;
    case '|':
        if ((io = selected_io())) {
            // The test is numeric, so 0.5 turns flushing on. A later read gives 1 or 0, not the
            // number assigned.
            if (str_number(value) != 0) io->flags |= IOF_FLUSH;
            else io->flags &= static_cast<uint8_t>(~IOF_FLUSH);
        }
        break;
    case '.':
        // Assigning $. does not touch any handle's line count. While localizing, the pointer to
        // the last-read handle is passed to save_pointer, since that handle is what $. reads from.
        if (mg_localizing) save_pointer(reinterpret_cast<void **>(&mg_last_read_handle));
        break;
    case '*': mg_multiline = int16_value(value) != 0; break;
    case '/': rs_assign(value); break;
    case ',': replace_text(&mg_ofs, value, &mg_ofs_length); break;
    case '\\': replace_text(&mg_ors, value, &mg_ors_length); break;
    case '?': statusvalue = int16_value(value); break;
    case '[': mg_arybase = int16_value(value); break;
    case ':': replace_text(&mg_chopset, value); break;
    // Real and effective ids share one system setter, which works because set_id lets a change
    // through only when the two are equal.
    case '<': set_id(value, &mg_uid, &mg_euid, SETID_RUID, "setruid() not implemented", os_set_uid, os_get_uid); break;
    case '>': set_id(value, &mg_euid, &mg_uid, SETID_EUID, "seteuid() not implemented", os_set_uid, os_get_euid); break;
    case '(': set_id(value, &mg_gid, &mg_egid, SETID_RGID, "setrgid() not implemented", os_set_gid, os_get_gid); break;
    case ')': set_id(value, &mg_egid, &mg_gid, SETID_EGID, "setegid() not implemented", os_set_gid, os_get_egid); break;
    case '0': set_program_name(value); break;
    default: break;  // $^D, the match variables: no effect
    }
}

}  // namespace

void mg_attach_line_hook(STR *line_value, CMD *hook) {
    str_attach_magic(line_value, hook, 0, nullptr, 0);
    // The tag is set only if the link really names this hook, so a MAGIC with a different owner is
    // not mistaken for a line record.
    if (line_value->link && line_value->link->num.owner == hook) line_value->link->magic_table = &line_hook_tag;
}

bool mg_is_line_hook(const MAGIC *mg) { return mg && mg->magic_kind == 0 && mg->magic_table == &line_hook_tag; }

STR *mg_scalar_get(MAGIC *mg) {
    STAB *owner = owner_of(mg);
    if (!owner || mg_is_line_hook(mg)) return &str_undef_value;
    STR *sv = stab_scalar(owner);
    // Only kind 0 has outside state to fetch here; for other kinds the symbol's scalar is returned
    // as it stands.
    if (mg->magic_kind != 0) return sv;
    const char *name = stab_name(owner);
    IOREC *io;
    char buf[16];
    switch (name[0]) {
    case '\006': str_set_number(sv, mg_maxsysfd); break;
    case '\011':
        if (mg_inplace) str_set_text(sv, mg_inplace);
        else str_copy(sv, &str_undef_value);
        break;
    case '\020': str_set_number(sv, mg_debugger); break;
    case '\024': str_set_number(sv, mg_basetime); break;
    case '\027': str_set_number(sv, opt_warn); break;
    case '!':
        str_set_text(sv, plat_errno ? plat_strerror(plat_errno) : "");
        // The number is stored after the text and marked valid by hand, so an errno of 2 reads as
        // its message in a string and as 2 in arithmetic.
        sv->num.number = plat_errno;  // both forms valid
        sv->num_ok = 1;
        break;
    case '#': str_set_text(sv, mg_ofmt ? mg_ofmt : ""); break;
    case '%': if ((io = selected_io())) str_set_number(sv, io->page); break;
    case '=': if ((io = selected_io())) str_set_number(sv, io->page_len); break;
    case '-': if ((io = selected_io())) str_set_number(sv, io->lines_left); break;
    case '^':
        if ((io = selected_io())) {
            // With no name assigned, the default comes from the handle: STDOUT gives "STDOUT_TOP".
            if (io->top_name) str_set_text(sv, io->top_name);
            else str_set_text(sv, (std::string(stab_name(mg_selected_handle)) + "_TOP").c_str());
        }
        break;
    case '~':
        if ((io = selected_io())) str_set_text(sv, io->fmt_name ? io->fmt_name : stab_name(mg_selected_handle));
        break;
    case '|': if ((io = selected_io())) str_set_number(sv, (io->flags & IOF_FLUSH) ? 1 : 0); break;
    case '.':
        // Until some handle with an IOREC has been read, $. keeps whatever its scalar already
        // holds.
        if (mg_last_read_handle && stab_is_glob(mg_last_read_handle) && stab_io(mg_last_read_handle))
            str_set_number(sv, stab_io(mg_last_read_handle)->lines);
        break;
    // The status is kept signed but read unsigned, so a stored -256 comes out as 65280.
    case '?': str_set_number(sv, static_cast<uint16_t>(statusvalue)); break;
    case '[': str_set_number(sv, mg_arybase); break;
    case ',': str_set_counted(sv, mg_ofs, mg_ofs ? mg_ofs_length : 0); break;
    case '\\': str_set_counted(sv, mg_ors, mg_ors ? mg_ors_length : 0); break;
    case '<': str_set_number(sv, mg_uid); break;
    case '>': str_set_number(sv, mg_euid); break;
    case '(':
        snprintf(buf, sizeof buf, "%d", mg_gid);
        str_set_text(sv, buf);
        break;
    case ')':
        snprintf(buf, sizeof buf, "%d", mg_egid);
        str_set_text(sv, buf);
        break;
    default:
        if (is_match_name(name) && name[0] != '0') refresh_match(sv, name);
        break;  // $^D $* $/ $0 $: hold what was assigned
    }
    return sv;
}

uint32_t mg_scalar_length(MAGIC *mg) {
    STAB *owner = owner_of(mg);
    if (!owner || mg_is_line_hook(mg)) return 0;
    if (mg->magic_kind != 0) return str_length(stab_scalar(owner));
    const char *name = stab_name(owner);
    if (is_match_name(name) && name[0] != '0') {
        bool have;
        const char *from, *to;
        bool ok = match_span(name, &have, &from, &to);
        // A group that is undefined or empty has length 0. Without a current pattern control falls
        // through to the last line, which measures the value the scalar still holds.
        if (have) return ok && from ? static_cast<uint32_t>(to - from) : 0;
    } else if (name[0] == ',') {
        return mg_ofs ? mg_ofs_length : 0;
    } else if (name[0] == '\\') {
        return mg_ors ? mg_ors_length : 0;
    }
    // The read refreshes the scalar first, so the length belongs to the current text and not to
    // the one from an earlier read.
    return str_length(mg_scalar_get(mg));
}

void mg_set(MAGIC *mg, STR *value) {
    switch (mg->magic_kind) {
    case 'E': {
        // An undefined value is stored as an empty string; the environment variable is not
        // removed.
        const char *text = is_defined(value) ? str_text(value) : "";
        env_set(mg->buf ? mg->buf : "", text);
        break;
    }
    case 'S': set_signal(mg, value); break;
    case 'L': set_breakpoint(mg, value); break;
    case '#': {
        STAB *owner = owner_of(mg);
        if (!owner || !stab_is_glob(owner)) break;
        // The array must exist before its end can be moved, as the symbol may not have been used
        // as an array yet.
        sym_ensure_array(owner);
        // The index base is taken off: with $[ at 1, setting the last index to 5 gives internal
        // index 4, which is five elements.
        ary_set_last_index(stab_array(owner), int16_of(int16_value(value) - mg_arybase));
        break;
    }
    case '*': set_glob(owner_of(mg)); break;
    case 's': {
        // Here mg is the target string itself, marked 's' only to route the call. The mark and the
        // value's link to it are both cleared before the insert, so neither is left as a substr
        // lvalue.
        STR *target = mg;
        target->magic_kind = 0;
        value->link = nullptr;
        // Replaces the span the lvalue was taken from: with target "abcdef", offset 2 and length
        // 3, assigning "X" gives "abXf".
        str_insert(target, static_cast<uint16_t>(value->lv_offset), static_cast<uint16_t>(value->lv_length),
                   str_text(value), str_length(value));
        break;
    }
    case 'v': vec_store(mg, value); break;
    case 0: set_special(mg, value); break;
    default: break;  // 'X': keeps a name for printing only
    }
}
