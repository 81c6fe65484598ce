/*
 * Drives the magic layer directly from C++, with no script running, to pin down what special
 * variables read as and what assigning to them changes. A test stores a plain value in a scalar,
 * then calls mg_set on its link to carry that value into the interpreter's globals; mg_scalar_get
 * goes the other way and refreshes the scalar from them. The later tests use the same set call on
 * hash elements, breakpoints, substring lvalues and globs, where the kind of the record selects
 * the effect. Symbols, the save stack and the globals outlive a single test, so tests that change
 * a global often put it back before they end.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/record.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// SetUp creates the main package and the save stack only when they are absent, and otherwise
// resets just the current statement and the warning flag. Anything else a test alters, such as
// plat_errno or mg_selected_handle, stays altered for later tests in the same process unless the
// test restores it.
class Magic : public testing::Test {
protected:
    void SetUp() override {
        if (!sym_main_package) sym_make_main_package();
        if (!savestack) save_init();
        cmd_current = &cmd_compiling;
        opt_warn = 0;
    }

    // A special variable as start-up makes it: its scalar carries a kind-0
    // record owned by the symbol.
    static STR *special(const char *name) {
        STAB *s = sym_lookup(name, 3);
        STR *sv = stab_scalar(s);
        // An existing record is kept, so repeated calls for one name attach a single record and
        // return the same scalar.
        if (!sv->link) {
            str_attach_magic(sv, s, 0, nullptr, 0);
            stab_slots(s)->sym_flags |= SYMF_MAGIC_SCALAR;
        }
        return sv;
    }
    // Reads through the record on the link, so the result does not depend on SYMF_MAGIC_SCALAR as
    // a read through mg_symbol_scalar does.
    static STR *get(const char *name) { return mg_scalar_get(special(name)->link); }
    static void set_text(const char *name, const char *text) {
        STR *sv = special(name);
        // The store changes only the scalar; the global behind the variable moves when mg_set
        // runs, so the two calls must stay in this order.
        str_set_text(sv, text);
        mg_set(sv->link, sv);
    }
    static void set_number(const char *name, double n) {
        STR *sv = special(name);
        str_set_number(sv, n);
        mg_set(sv->link, sv);
    }
    static void set_undef(const char *name) {
        STR *sv = special(name);
        // Copying from null leaves the scalar undefined, which differs from empty text: for "/"
        // the two select different input modes.
        str_copy(sv, nullptr);
        mg_set(sv->link, sv);
    }
};

TEST_F(Magic, ErrorNumberReadsAsNumberAndText) {
    plat_errno = 2;
    STR *v = get("!");
    EXPECT_EQ(str_number(v), 2);
    std::string text = str_text(v);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text, plat_strerror(2));
    plat_errno = 0;
    // Error number 0 reads as empty text, not as a message for zero.
    EXPECT_STREQ(str_text(get("!")), "");
    set_number("!", 6.7);
    EXPECT_EQ(plat_errno, 6);
    plat_errno = 0;
}

// A read of a symbol's scalar refreshes it only while the symbol marks it
// magical; the record on its link alone does not.
TEST_F(Magic, SymbolScalarIsRefreshedOnlyWhenMarked) {
    special("!");
    STAB *s = sym_lookup("!", 0);
    plat_errno = 5;
    EXPECT_EQ(str_number(mg_symbol_scalar(s)), 5);
    stab_slots(s)->sym_flags &= static_cast<uint8_t>(~SYMF_MAGIC_SCALAR);
    plat_errno = 2;
    // Only the flag was cleared and the record is still attached, so the scalar keeps the 5 from
    // the earlier read although plat_errno is now 2. Setting the flag again lets the next read
    // pick up the 2.
    EXPECT_EQ(str_number(mg_symbol_scalar(s)), 5);
    stab_slots(s)->sym_flags |= SYMF_MAGIC_SCALAR;
    EXPECT_EQ(str_number(mg_symbol_scalar(s)), 2);
    plat_errno = 0;
}

TEST_F(Magic, FormatVariablesActOnTheSelectedHandle) {
    mg_selected_handle = sym_lookup("STDOUT", 3);
    // These three are the values of a handle with nothing assigned yet, the names being built from
    // the handle's own name. They have to be checked before the assignments below replace them.
    EXPECT_STREQ(str_text(get("^")), "STDOUT_TOP");
    EXPECT_STREQ(str_text(get("~")), "STDOUT");
    EXPECT_EQ(str_number(get("=")), 60);
    set_text("^", "MYTOP");
    IOREC *io = stab_io(mg_selected_handle);
    ASSERT_NE(io, nullptr);
    EXPECT_STREQ(io->top_name, "MYTOP");
    EXPECT_EQ(io->top_stab, sym_lookup("MYTOP", 0));
    EXPECT_STREQ(str_text(get("^")), "MYTOP");
    set_text("~", "BODY");
    EXPECT_STREQ(str_text(get("~")), "BODY");
    EXPECT_EQ(io->fmt_stab, sym_lookup("BODY", 0));
    set_number("%", 7);
    EXPECT_EQ(str_number(get("%")), 7);
    // A negative count of lines left is clamped to 0.
    set_number("-", -3);
    EXPECT_EQ(io->lines_left, 0);
    // 70000 does not fit in 16 bits, where it would wrap to 4464, so this catches a field that is
    // too narrow.
    set_number("=", 70000);  // page numbers are 32-bit
    EXPECT_EQ(io->page_len, 70000);
    mg_selected_handle = nullptr;
}

TEST_F(Magic, AutoflushTakesTheNumberMultiLineTakesTheInteger) {
    mg_selected_handle = sym_lookup("STDOUT", 3);
    // "|" only asks whether the number is non-zero, so 0.5 switches flushing on and reads back as
    // 1. "*" converts to an integer first: 0.5 becomes 0 and stays off, while 3 is stored as 1.
    set_number("|", 0.5);
    EXPECT_TRUE(stab_io(mg_selected_handle)->flags & IOF_FLUSH);
    EXPECT_EQ(str_number(get("|")), 1);
    set_number("|", 0);
    EXPECT_FALSE(stab_io(mg_selected_handle)->flags & IOF_FLUSH);
    set_number("*", 0.5);
    EXPECT_EQ(mg_multiline, 0);
    set_number("*", 3);
    EXPECT_EQ(mg_multiline, 1);
    set_number("*", 0);
    mg_selected_handle = nullptr;
}

TEST_F(Magic, LineCountIsReadNotAssigned) {
    STAB *in = sym_lookup("STDIN", 3);
    // A fresh handle record gives the test a line counter it can set by hand.
    stab_slots(in)->handle = io_create();
    stab_io(in)->lines = 12;
    mg_last_read_handle = in;
    EXPECT_EQ(str_number(get(".")), 12);
    set_number(".", 99);
    EXPECT_EQ(stab_io(in)->lines, 12);
    EXPECT_EQ(str_number(get(".")), 12);

    // local($.) keeps the last-read handle for the scope.
    int16_t level = savestack->fill;
    mg_localizing = 1;
    set_number(".", 5);
    mg_localizing = 0;
    // Clearing the handle makes the restore visible: had the assignment under mg_localizing saved
    // nothing, the handle would still be null after restorelist.
    mg_last_read_handle = nullptr;
    restorelist(level);
    EXPECT_EQ(mg_last_read_handle, in);
    mg_last_read_handle = nullptr;
}

TEST_F(Magic, LastIndexCountsFromTheArrayBase) {
    STAB *s = sym_lookup("lenArray", 3);
    ARRAY *ar = stab_array(sym_ensure_array(s));
    // The length variable holds an index in the script's base, while ary_last_index counts from 0.
    // Assigning 5 therefore gives 5 with base 0 and 4 with base 1.
    for (int base : {0, 1}) {
        mg_arybase = static_cast<int16_t>(base);
        str_set_number(ar->lenvar, 5);
        mg_set(ar->lenvar->link, ar->lenvar);
        EXPECT_EQ(ary_last_index(ar), 5 - base) << "base " << base;
    }
    mg_arybase = 0;
}

TEST_F(Magic, SeparatorsKeepTheirFullLength) {
    STR *sv = special(",");
    // The NUL in the middle shows that the length is carried along: a C string copy would stop
    // after one byte instead of three.
    str_set_counted(sv, "a\0b", 3);
    mg_set(sv->link, sv);
    EXPECT_EQ(mg_ofs_length, 3);
    EXPECT_EQ(std::memcmp(mg_ofs, "a\0b", 3), 0);
    // Without mg_set the separator itself is untouched, so length and value still come from the
    // stored three bytes and not from the four of "junk".
    str_set_text(sv, "junk");
    EXPECT_EQ(mg_scalar_length(sv->link), 3u);
    EXPECT_EQ(str_length(get(",")), 3u);
    set_text("\\", "\n");
    EXPECT_EQ(mg_ors_length, 1);
    EXPECT_EQ(mg_scalar_length(special("\\")->link), 1u);
    set_text("#", "%.3g");
    EXPECT_STREQ(str_text(get("#")), "%.3g");
    set_text(":", " \n-");
    EXPECT_STREQ(mg_chopset, " \n-");
}

TEST_F(Magic, InputSeparatorModes) {
    set_text("/", "");
    EXPECT_TRUE(rs_paragraph);
    EXPECT_EQ(rs_length, 2);
    set_undef("/");
    // 0x1FF is larger than any byte value, so no input byte can equal it and no separator is ever
    // found.
    EXPECT_EQ(rs_last, 0x1FF);
    EXPECT_FALSE(rs_paragraph);
    set_text("/", "ab");
    EXPECT_EQ(rs_last, 'b');
    EXPECT_EQ(rs_length, 2);
    set_text("/", "\n");
    EXPECT_EQ(rs_last, '\n');
}

TEST_F(Magic, SimpleNumbersAndTexts) {
    set_number("\006", 9.9);
    EXPECT_EQ(mg_maxsysfd, 9);
    EXPECT_EQ(str_number(get("\006")), 9);
    mg_maxsysfd = 2;
    set_number("\024", 100000.5);
    EXPECT_EQ(mg_basetime, 100000);
    set_number("\027", 1);
    EXPECT_EQ(opt_warn, 1);
    EXPECT_EQ(str_number(get("\027")), 1);
    opt_warn = 0;
    set_number("?", 256);
    EXPECT_EQ(statusvalue, 256);
    // Taken as a signed 16-bit number this status would read as -256; the expected 65280 fixes the
    // unsigned reading.
    statusvalue = 0xFF00;
    EXPECT_EQ(str_number(get("?")), 65280);  // read unsigned
    statusvalue = 0;
    set_number("[", 1);
    EXPECT_EQ(str_number(get("[")), 1);
    mg_arybase = 0;
    set_text("\011", ".bak");
    EXPECT_STREQ(mg_inplace, ".bak");
    EXPECT_STREQ(str_text(get("\011")), ".bak");
    set_undef("\011");
    EXPECT_EQ(mg_inplace, nullptr);
    STR *v = get("\011");
    EXPECT_FALSE(v->flags || v->num_ok);
    // $^D and $0 hold what was assigned.
    set_text("\004", "13");
    EXPECT_STREQ(str_text(get("\004")), "13");
}

TEST_F(Magic, DebuggerFlagSwapsTheLastPattern) {
    // The addresses are made up and must not be dereferenced; the test only compares them to see
    // which pointer ended up where.
    SPAT *p1 = reinterpret_cast<SPAT *>(0x1000), *p2 = reinterpret_cast<SPAT *>(0x2000);
    mg_last_pattern = p1;
    set_number("\020", 1);  // off to on: the saved one comes back
    EXPECT_EQ(mg_debugger, 1);
    EXPECT_EQ(mg_last_pattern, nullptr);
    mg_last_pattern = p2;
    set_number("\020", 1);  // no change, nothing moves
    EXPECT_EQ(mg_last_pattern, p2);
    set_number("\020", 0);  // on to off: the last pattern is kept aside
    EXPECT_EQ(mg_debugger_pattern, p2);
    mg_last_pattern = mg_debugger_pattern = nullptr;
}

TEST_F(Magic, IdsOfASystemWithOnlyZero) {
    set_number("<", 0);
    EXPECT_EQ(mg_uid, 0);
    set_number(")", 0);
    EXPECT_STREQ(str_text(get(")")), "0");
    // EXPECT_EXIT runs the assignment in a child process, so the exit with code 255 does not end
    // the test run.
    EXPECT_EXIT(set_number("<", 5), testing::ExitedWithCode(255), "setruid\\(\\) not implemented");
    EXPECT_EXIT(set_number(">", 5), testing::ExitedWithCode(255), "seteuid\\(\\) not implemented");
    EXPECT_EXIT(set_number("(", 5), testing::ExitedWithCode(255), "setrgid\\(\\) not implemented");
    EXPECT_EXIT(set_number(")", 5), testing::ExitedWithCode(255), "setegid\\(\\) not implemented");
    // During a list assignment only the delayed bits are noted.
    mg_delayed_setid = 0x100;
    set_number(">", 5);
    set_number("(", 0);
    EXPECT_EQ(mg_delayed_setid, 0x112);
    mg_delayed_setid = 0;
    mg_euid = 0;
}

TEST_F(Magic, EnvironmentElements) {
    STAB *env = sym_lookup("ENV", 3);
    STR *elem = str_alloc(0);
    str_attach_magic(elem, env, 'E', "VOSK_MAGIC_X", 12);
    // An undefined element still sets the variable, to empty text, instead of removing it from the
    // environment.
    str_copy(elem, nullptr);
    mg_set(elem->link, elem);
    ASSERT_NE(plat_getenv("VOSK_MAGIC_X"), nullptr);
    EXPECT_STREQ(plat_getenv("VOSK_MAGIC_X"), "");
    str_set_text(elem, "value");
    mg_set(elem->link, elem);
    EXPECT_STREQ(plat_getenv("VOSK_MAGIC_X"), "value");
    str_release(elem);
}

TEST_F(Magic, SignalElements) {
    STAB *sig = sym_lookup("SIG", 3);
    auto assign = [&](const char *key, const char *text) {
        STR *elem = str_alloc(0);
        str_attach_magic(elem, sig, 'S', key, static_cast<uint32_t>(strlen(key)));
        str_set_text(elem, text);
        mg_set(elem->link, elem);
        // Setting rewrites the element's own text: a bare name gains the "main'" prefix, while a
        // name that already has a package, or DEFAULT, stays as it is. The text is copied out
        // before the element is released.
        std::string out = str_text(elem);
        str_release(elem);
        return out;
    };
    EXPECT_EQ(assign("INT", "handler"), "main'handler");
    EXPECT_EQ(assign("INT", "pkg'h"), "pkg'h");
    EXPECT_EQ(assign("INT", "DEFAULT"), "DEFAULT");
    // A handler name of any length is qualified whole.
    std::string long_name(400, 'h');
    EXPECT_EQ(assign("TERM", long_name.c_str()), "main'" + long_name);
    assign("TERM", "");

    // SetUp left warnings off, yet SIGALARM is still reported, while an unknown name such as BOGUS
    // is reported only once opt_warn is set.
    testing::internal::CaptureStderr();
    assign("ALARM", "x");
    assign("BOGUS", "x");
    std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_NE(quiet.find("No such signal: SIGALARM"), std::string::npos);
    EXPECT_EQ(quiet.find("BOGUS"), std::string::npos);
    opt_warn = 1;
    testing::internal::CaptureStderr();
    assign("BOGUS", "x");
    std::string loud = testing::internal::GetCapturedStderr();
    EXPECT_NE(loud.find("No such signal: SIGBOGUS"), std::string::npos);
    opt_warn = 0;
}

// A fake match of "(a)(b)" against "xaby".
const char subject[] = "xaby";
// Slot 0 is the whole match and the ends are exclusive: offsets 1 to 3 give "ab", 1 to 2 give "a"
// and 2 to 3 give "b". The text before offset 1 is "x" and the text from offset 3 is "y".
const char *starts[] = {subject + 1, subject + 1, subject + 2, nullptr};
const char *ends[] = {subject + 3, subject + 2, subject + 3, nullptr};
int fake_match(MG_MATCH *m) {
    m->has_regexp = 1;
    // The count of 3 takes in the null slot, so "3" is a group within range that matched nothing,
    // while "10" lies past the end.
    m->nparens = 3;
    m->lastparen = 2;
    m->startp = starts;
    m->endp = ends;
    m->subject_begin = subject;
    m->subject_end = subject + 4;
    return 1;
}

TEST_F(Magic, MatchVariables) {
    set_text("1", "stale");
    mg_match_source = nullptr;  // no current pattern: unchanged
    EXPECT_STREQ(str_text(get("1")), "stale");
    mg_match_source = fake_match;
    struct { const char *name; const char *text; } cases[] = {
        {"1", "a"}, {"2", "b"}, {"+", "b"}, {"&", "ab"}, {"`", "x"}, {"'", "y"},
    };
    for (auto &c : cases) {
        EXPECT_STREQ(str_text(get(c.name)), c.text) << c.name;
        EXPECT_EQ(mg_scalar_length(special(c.name)->link), strlen(c.text)) << c.name;
    }
    STR *third = get("3");
    EXPECT_FALSE(third->flags || third->num_ok);
    EXPECT_EQ(mg_scalar_length(special("3")->link), 0u);
    EXPECT_FALSE(get("10")->flags);  // beyond the groups
    // Symbols named by digits are magical from their first look-up.
    STAB *two = sym_lookup("2", 1);
    EXPECT_STREQ(str_text(mg_scalar_get(stab_scalar(two)->link)), "b");
    mg_match_source = nullptr;
}

TEST_F(Magic, ProgramNameOverwritesTheArgumentArea) {
    char area[] = "prog\0arg1\0arg2\0";
    char *argv[] = {area, area + 5, area + 10, nullptr};
    mg_origargv = argv;
    mg_origargc = 3;
    mg_origenviron = nullptr;
    // Zero makes the first assignment measure the area. It runs from the start of "prog" to the
    // end of "arg2", 5 + 5 + 4 = 14 bytes, without the final NUL.
    mg_origalen = 0;
    set_text("0", "new");
    EXPECT_EQ(mg_origalen, 14);
    // The new name is followed by a NUL and then by spaces up to the 14 bytes, so nothing of the
    // old arguments remains.
    EXPECT_EQ(std::string(area, 14), std::string("new\0          ", 14));
    STR *sv = special("0");
    std::string longer(20, 'L');
    str_set_text(sv, longer.c_str());
    mg_set(sv->link, sv);
    EXPECT_EQ(sv->length, 14);  // the value is cut to the area
    EXPECT_EQ(std::string(area, 14), std::string(14, 'L'));
    mg_origargv = nullptr;
    mg_origargc = 0;
    mg_origalen = 0;
}

TEST_F(Magic, BreakpointsSwitchTheHookStatement) {
    STAB *file = sym_lookup("_<debugged", 3);
    ARRAY *lines = stab_array(sym_ensure_array(file));
    CMD hook{};
    hook.flags = CF_DEBUG_HOOK | 14;
    STR *line3 = str_from_text("print 1;\n", 0);
    mg_attach_line_hook(line3, &hook);
    ary_put(lines, 3, line3);
    ary_put(lines, 4, str_from_text("plain\n", 0));

    STR *bp = str_alloc(0);
    // The element's key is the line number as text: "3" leads to entry 3 of the file's line array
    // and from there to the hook attached above. A true value turns the statement kind from 14 to
    // 15 and zero turns it back, with CF_DEBUG_HOOK kept throughout.
    str_attach_magic(bp, file, 'L', "3", 1);
    str_set_number(bp, 1);
    mg_set(bp->link, bp);
    EXPECT_EQ(hook.flags & CF_KIND_MASK, 15);
    EXPECT_TRUE(hook.flags & CF_DEBUG_HOOK);
    str_set_number(bp, 0);
    mg_set(bp->link, bp);
    EXPECT_EQ(hook.flags & CF_KIND_MASK, 14);

    // The hook record on a line value is not a special variable.
    mg_set(line3->link, line3);
    EXPECT_EQ(mg_scalar_get(line3->link), &str_undef_value);

    STR *bad = str_alloc(0);
    str_attach_magic(bad, file, 'L', "4", 1);
    str_set_number(bad, 1);
    testing::internal::CaptureStderr();
    mg_set(bad->link, bad);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't break at that line\n");
    str_release(bp);
    str_release(bad);
}

TEST_F(Magic, SubstrLvalueReplacesItsRange) {
    STR *target = str_from_text("abcdef", 0);
    STR *lv = str_from_text("XYZ", 0);
    lv->link = target;
    // Offset 1 and length 2 cover "bc", so "abcdef" becomes "a" + "XYZ" + "def". The set also
    // clears the kind on the target and the link on the lvalue, so one setup serves a single
    // store.
    lv->lv_offset = 1;
    lv->lv_length = 2;
    target->magic_kind = 's';
    mg_set(target, lv);
    EXPECT_STREQ(str_text(target), "aXYZdef");
    EXPECT_EQ(target->magic_kind, 0);
    EXPECT_EQ(lv->link, nullptr);
    str_release(lv);
    str_release(target);
}

TEST_F(Magic, GlobAssignment) {
    STAB *b = sym_lookup("globB", 3);
    str_set_text(stab_scalar(b), "bee");
    STAB *a = sym_lookup("globA", 3);

    // By name: the two share every slot.
    str_set_text(a, "globB");
    mg_set(a->link, a);
    ASSERT_TRUE(stab_is_glob(a));
    EXPECT_EQ(stab_scalar(a), stab_scalar(b));
    EXPECT_EQ(stab_array(a), stab_array(b));
    // Rules out that the array comparison above passed merely because both sides were null.
    EXPECT_NE(stab_array(b), nullptr);
    EXPECT_EQ(stab_hash(a), stab_hash(b));
    EXPECT_EQ(stab_io(a), stab_io(b));

    // Assigning its own name leaves a usable symbol.
    STAB *self = sym_lookup("globSelf", 3);
    str_set_text(self, "globSelf");
    mg_set(self->link, self);
    ASSERT_TRUE(stab_is_glob(self));
    str_set_text(stab_scalar(self), "fine");

    // An empty value: a fresh record, released when the scope ends.
    int16_t level = savestack->fill;
    STAB *c = sym_lookup("globC", 3);
    str_set_text(stab_scalar(c), "old");
    str_set_text(c, "");
    mg_set(c->link, c);
    ASSERT_TRUE(stab_is_glob(c));
    EXPECT_EQ(stab_scalar(c)->flags, 0);
    // The assignment leaves exactly one entry on the save stack. After unwinding, the symbol is
    // still a glob but its scalar is empty: "scoped" is gone and "old" does not come back.
    EXPECT_EQ(savestack->fill, level + 1);
    str_set_text(stab_scalar(c), "scoped");
    restorelist(level);
    ASSERT_TRUE(stab_is_glob(c));
    EXPECT_EQ(stab_scalar(c)->flags, 0);
}

}  // namespace
