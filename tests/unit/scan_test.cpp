// Pattern, substitution and translation scanners: the SPAT each builds (its
// literal prefix, flags, run-time text, replacement) and the translation
// table.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/lex_harness.h"
#include "values/hash.h"

namespace {

// Scans one pattern operator at the start of text and returns its node.
EXPR *scan_one(const std::string &text, int expect_token) {
    // The lexer keeps its state in globals, so each scan starts from a reset and then reads the
    // text as an eval would.
    lex_test_reset();
    lex_test_start_eval(text);
    int t = lex_next_token();
    EXPECT_EQ(t, expect_token) << text;
    in_eval_depth = 0;
    // lex_value.expr is taken only when the token is the expected one; otherwise the failure is
    // already recorded and the result is null.
    return t == expect_token ? lex_value.expr : nullptr;
}

SPAT *spat_of(EXPR *e) {
    // The kind must equal both bits together, which confirms that the argument holds a SPAT before
    // the pointer is read as one.
    EXPECT_EQ(e->arg[2].kind, A_SPAT | A_DEFERRED);
    return e->arg[2].p.spat;
}

// Gives "-" where there is no short string, and goes by the stored length, so a NUL byte inside
// would not cut the text.
std::string short_text(SPAT *sp) { return sp->short_str ? std::string(sp->short_str->buf, sp->short_str->length) : "-"; }

}  // namespace

TEST(Scanpat, LiteralPrefixAndFlags) {
    // A byte that a quantifier may repeat zero times is not part of the prefix: "ab*c" gives "a",
    // but "ab{2}" gives "ab" because b must occur. SPAT_ALL_LITERAL needs the whole pattern to be
    // plain text, so "a\.b" lacks it although its prefix is "a.b". A leading ^ takes away
    // SPAT_SCAN_FIRST, as the match can then start at one place only.
    struct { const char *text; const char *prefix; uint16_t flags; } cases[] = {
        {"/abc/", "abc", SPAT_ALL_LITERAL | SPAT_SCAN_FIRST},
        {"/^abc/", "abc", SPAT_ALL_LITERAL},
        {"/ab*c/", "a", SPAT_SCAN_FIRST},
        {"/ab?c/", "a", SPAT_SCAN_FIRST},
        {"/ab{0,2}c/", "a", SPAT_SCAN_FIRST},
        {"/ab{2}/", "ab", SPAT_SCAN_FIRST},
        {"/a|b/", "-", 0},
        {"/a\\.b/", "a.b", SPAT_SCAN_FIRST},
        {"/a\\tb/", "a\tb", SPAT_SCAN_FIRST},
        {"/a\\db/", "a", SPAT_SCAN_FIRST},
        {"/x$/", "x", SPAT_SCAN_FIRST},
        {"/(a$|b)/", "-", 0},
        // no prefix: the compiled pattern's must-contain string serves
        {"/.x/", "x", SPAT_SCAN_FIRST},
        {"?x?", "x", SPAT_ALL_LITERAL | SPAT_SCAN_FIRST | SPAT_ONCE},
        {"m'$x'", "x", SPAT_SCAN_FIRST},
        {"m(ab(", "ab", SPAT_ALL_LITERAL | SPAT_SCAN_FIRST},  // brackets do not pair here
        {"m (x) ", "x", SPAT_SCAN_FIRST},  // the blank is the delimiter; the start string serves
    };
    for (auto &c : cases) {
        EXPR *e = scan_one(c.text, TK_MATCH);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->opcode, O_MATCH);
        EXPECT_EQ(e->arg[1].kind, A_STAB) << c.text;
        SPAT *sp = spat_of(e);
        EXPECT_EQ(short_text(sp), c.prefix) << c.text;
        // Compared whole, not by mask, so an unexpected extra flag fails too.
        EXPECT_EQ(sp->flags, c.flags) << c.text;
        EXPECT_EQ(sp->runtime_expr, nullptr) << c.text;
        // A must-contain string taken over leaves short_len as the prefix set it.
        if (sp->short_str && sp->short_len) EXPECT_EQ(sp->short_len, sp->short_str->length);
    }
}

TEST(Scanpat, RunTimePatternsAndOptions) {
    // A $ followed by a name is a variable and makes the pattern a run-time one; before the end or
    // a | it is the anchor. An escaped $ and the quote delimiter of m'$x' also prevent
    // interpolation.
    struct { const char *text; bool runtime; } cases[] = {
        {"/a$b/", true}, {"/@x/", true}, {"/a$/", false}, {"/a$|b/", false}, {"/a\\$b/", false},
        {"m'$x'", false},
    };
    for (auto &c : cases) {
        SPAT *sp = spat_of(scan_one(c.text, TK_MATCH));
        EXPECT_EQ(sp->runtime_expr != nullptr, c.runtime) << c.text;
        if (sp->runtime_expr) {
            EXPECT_EQ(sp->runtime_expr->arg[1].kind, A_DOUBLEQUOTE);
            // The text is not known until run time, so no literal prefix can be taken from it
            // here.
            EXPECT_EQ(sp->short_str, nullptr);
        }
    }
    // Scanning /a$b/ in the loop has entered the variable b in the symbol table.
    EXPECT_NE(sym_lookup("b", 0), nullptr);
    // Cleared first, so that finding it true below can only come from the i option.
    lex_fold_used = false;
    SPAT *sp = spat_of(scan_one("/x/gio;", TK_MATCH));
    EXPECT_EQ(sp->flags & (SPAT_GLOBAL | SPAT_FOLD | SPAT_KEEP), SPAT_GLOBAL | SPAT_FOLD | SPAT_KEEP);
    EXPECT_TRUE(lex_fold_used);
    // The pattern joins the head of the current package's list.
    EXPECT_EQ(sym_current_package->patterns, sp);
}

TEST(Scanpat, FoldDropsTheAnchoredPrefix) {
    SPAT *sp = spat_of(scan_one("/^ab*/i", TK_MATCH));
    EXPECT_EQ(sp->short_str, nullptr);
    // Without the prefix, neither flag has a text to refer to.
    EXPECT_EQ(sp->flags & (SPAT_SCAN_FIRST | SPAT_ALL_LITERAL), 0);
    // Unanchored, the compiled pattern's start string comes back as the short-cut.
    sp = spat_of(scan_one("/ab*/i", TK_MATCH));
    EXPECT_EQ(short_text(sp), "a");
    EXPECT_EQ(sp->flags & (SPAT_SCAN_FIRST | SPAT_ALL_LITERAL), SPAT_SCAN_FIRST);
    sp = spat_of(scan_one("/abc/i", TK_MATCH));
    EXPECT_EQ(short_text(sp), "abc");
    // The search table was built for folding, so the short string is found in either case.
    EXPECT_TRUE(sp->short_str->flags & SF_FOLDTAB);
}

TEST(Substitution, ReplacementAndConstantFlag) {
    // A replacement counts as constant when a match cannot change it: "$x" qualifies, while "$1"
    // and "$&" differ from match to match. "\1" is rewritten to "$1" and so is not constant
    // either. With quote delimiters "$x" stays a literal text.
    struct { const char *text; uint16_t repl_kind; const char *repl; bool constant; } cases[] = {
        {"s/a/b/", A_LITERAL, "b", true},
        {"s/a/$x/", A_DOUBLEQUOTE, "$x", true},
        {"s/a/$1/", A_DOUBLEQUOTE, "$1", false},
        {"s/a/$&/", A_DOUBLEQUOTE, "$&", false},
        {"s/a/${1}x/", A_DOUBLEQUOTE, "${1}x", false},
        {"s/x/\\1/", A_DOUBLEQUOTE, "$1", false},
        {"s/x/\"\\1\"/", A_DOUBLEQUOTE, "\"$1\"", false},
        {"s{a}{b}", A_LITERAL, "b", true},
        {"s'a'$x'", A_LITERAL, "$x", true},
        {"s(a)<b>", A_LITERAL, "b", true},
    };
    for (auto &c : cases) {
        EXPR *e = scan_one(c.text, TK_SUBSTITUTE);
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_EQ(e->opcode, O_SUBST);
        // The target is written to, hence A_LVAL here where a plain match has A_STAB.
        EXPECT_EQ(e->arg[1].kind, A_LVAL) << c.text;
        SPAT *sp = spat_of(e);
        ASSERT_NE(sp->replacement, nullptr);
        EXPECT_EQ(sp->replacement->arg[1].kind, c.repl_kind) << c.text;
        STR *r = sp->replacement->arg[1].p.str;
        EXPECT_EQ(std::string(r->buf, r->length), c.repl) << c.text;
        EXPECT_EQ((sp->flags & SPAT_CONST_REPL) != 0, c.constant) << c.text;
    }
}

TEST(Substitution, OptionsAndEval) {
    SPAT *sp = spat_of(scan_one("s/a/$x+1/eg", TK_SUBSTITUTE));
    // The code is a constant text: its eval is compiled once (EVALONCE).
    EXPECT_EQ(sp->replacement->opcode, O_EVALONCE);
    EXPECT_EQ(sp->replacement->arg[1].kind & A_KIND_MASK, A_LITERAL);
    // The text of the code is constant but its result is not, so SPAT_CONST_REPL must stay off.
    EXPECT_EQ(sp->flags & (SPAT_CONST_REPL | SPAT_GLOBAL), SPAT_GLOBAL);
    sp = spat_of(scan_one("s/^ab/x/i", TK_SUBSTITUTE));
    EXPECT_EQ(sp->short_str, nullptr);
    // The dropped prefix must take its length along, or the length would describe a text that is
    // gone.
    EXPECT_EQ(sp->short_len, 0);
    EXPECT_TRUE(sp->flags & SPAT_FOLD);
    sp = spat_of(scan_one("s/$v/x/o", TK_SUBSTITUTE));
    EXPECT_NE(sp->runtime_expr, nullptr);
    // The o option sets SPAT_KEEP, here on a pattern that really has run-time text.
    EXPECT_TRUE(sp->flags & SPAT_KEEP);
}

namespace {

// The translation table rendered as "from>to" pairs of the changed bytes,
// with "from>" for a deletion.
std::string table_of(const char *text) {
    EXPR *e = scan_one(text, TK_TRANSLATE);
    if (!e) return "?";
    EXPECT_EQ(e->opcode, O_TRANS);
    EXPECT_EQ(e->arg[1].kind, A_LVAL);
    // The argument counts as empty by its kind, although its pointer holds the table and its
    // number the option bits.
    EXPECT_EQ(e->arg[2].kind, A_NULL);
    int16_t *t = e->arg[2].p.table;
    std::string out;
    for (int i = 0; i < 256; i++) {
        // Entries equal to TR_KEEP are left out, but a byte mapped to itself is listed, which
        // tells "a>a" from an untouched byte.
        if (t[i] == TR_KEEP) continue;
        if (!out.empty()) out += ' ';
        out += static_cast<char>(i);
        out += '>';
        if (t[i] != TR_DELETE) out += static_cast<char>(t[i]);
    }
    // The number after the bar shows the options: 0 for none, 2 for d, 3 for d and s together.
    return out + "|" + std::to_string(e->arg[2].number);
}

}  // namespace

TEST(Translation, Tables) {
    // An empty replacement maps each byte to itself, and a short one repeats its last byte, so a-c
    // to x gives x three times. With d the bytes left over are deleted instead. For a byte listed
    // twice the first pairing wins: aa to xy gives a>x. A reversed range such as e-a lists
    // nothing, and an escaped dash is an ordinary byte.
    struct { const char *text; const char *table; } cases[] = {
        {"tr/a-e/A-E/", "a>A b>B c>C d>D e>E|0"},
        {"tr/a-c//", "a>a b>b c>c|0"},
        {"tr/a-c//d", "a> b> c>|2"},
        {"tr/a-c/x/", "a>x b>x c>x|0"},
        {"tr/aa/xy/", "a>x|0"},
        {"tr/e-a//", "|0"},
        {"tr/a\\-z//", "->- a>a z>z|0"},
        {"y/ab/x/ds", "a>x b>|3"},
        {"tr[a-b][A-B]", "a>A b>B|0"},
        {"tr/a-ce//", "a>a b>b c>c e>e|0"},
    };
    for (auto &c : cases) EXPECT_EQ(table_of(c.text), c.table) << c.text;
}

TEST(Translation, FullAlphabetAndComplement) {
    EXPR *e = scan_one("tr/a-z/A-Z/", TK_TRANSLATE);
    int16_t *t = e->arg[2].p.table;
    for (int c = 'a'; c <= 'z'; c++) EXPECT_EQ(t[c], c - 'a' + 'A');
    EXPECT_EQ(t['A'], TR_KEEP);
    e = scan_one("tr/abc//cd", TK_TRANSLATE);
    t = e->arg[2].p.table;
    int deleted = 0;
    for (int c = 0; c < 256; c++) deleted += t[c] == TR_DELETE;
    // The complement of abc is 256 - 3 = 253 bytes, all deleted because the replacement is empty
    // and d is given.
    EXPECT_EQ(deleted, 253);
    EXPECT_EQ(t['a'], TR_KEEP);
    // A range over every byte value lists 256 bytes (the text grows past
    // its source); the reversed range vanishes, so each byte maps to itself.
    e = scan_one("tr/\\000-\\377/\\377-\\000/", TK_TRANSLATE);
    t = e->arg[2].p.table;
    for (int c = 0; c < 256; c++) EXPECT_EQ(t[c], c);
}

TEST(PatternScanners, UnterminatedAreCompileErrors) {
    struct { const char *text; const char *message; } cases[] = {
        {"/abc", "Search pattern not terminated"},
        {"s/abc", "Substitution pattern not terminated"},
        {"s{abc}", "Substitution replacement not terminated"},
        {"tr", "Translation pattern not terminated"},
        {"y{abc}", "Translation replacement not terminated"},
    };
    for (auto &c : cases) {
        lex_test_reset();
        // Static, so the line handed to lex_start stays alive between cases and is refilled for
        // each one.
        static STR *linestr;
        if (!linestr) linestr = str_alloc(0);
        str_set_text(linestr, c.text);
        lex_start(linestr, nullptr);
        lex_preamble_pending = false;
        cmd_compiling.line = 1;
        testing::internal::CaptureStderr();
        // Keeps this value if the scan unwinds by exception instead of returning a token, so the
        // check against TK_ERROR notices it.
        int t = -5;
        // Catching the unwind here lets the test go on to collect the captured stderr, which would
        // otherwise stay redirected.
        try {
            t = lex_next_token();
        } catch (EVAL_UNWIND &) {
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(t, TK_ERROR) << c.text;
        // Only the part before " in file" is compared, so the expected messages need no file name
        // or line.
        EXPECT_EQ(err.substr(0, err.find(" in file")), c.message) << c.text;
        EXPECT_EQ(parse_error_count, 1) << c.text;
    }
}
