// sprintf: the 16/32-bit integer rules, every flag form, %s done by the
// routine (NUL bytes, padding), odd and unsafe conversions; join.
#include <cstdio>
#include <cstring>
#include <cmath>
#include <random>
#include <regex>

#include "compiler/tree/cmd.h"
#include "exec/lists/ops.h"
#include "values/magic.h"
#include "values/stab.h"
#include "ops_fixture.h"
#include "seeded_random.h"

namespace {

class Sprintf : public OpsTest {
public:
    std::string format(const std::string &fmt, const std::vector<V> &values) {
        std::vector<STR *> vec;
        vec.push_back(make_value(V(fmt)));
        for (const V &v : values) vec.push_back(make_value(v));
        made.insert(made.end(), vec.begin(), vec.end());
        STR *r = result();
        do_sprintf(r, static_cast<int>(vec.size()), vec.data());
        return shown(r);
    }
};

struct CASE {
    const char *name;
    std::string format;
    std::vector<V> values;
    std::string expected;
};

// Each case as a script would write it: sprintf(format, values) eq expected.
const std::vector<CASE> integer_cases = {
    {"d keeps the low 16 bits", "%d", {70000}, "4464"},
    {"ld keeps 32 bits", "%ld", {70000}, "70000"},
    {"D is the long form", "%D", {70000}, "70000"},
    {"x of 65537", "%x", {65537}, "1"},
    {"lx of 65537", "%lx", {65537}, "10001"},
    {"X is long upper-case hex", "%X", {65537 + 10}, "1000B"},
    {"O is long octal", "%O", {65544}, "200010"},
    {"o keeps the low 16 bits", "%o", {65544}, "10"},
    {"largest 16-bit", "%d", {32767}, "32767"},
    {"wraps to the smallest", "%d", {32768}, "-32768"},
    {"below the smallest", "%d", {-32769}, "32767"},
    {"u of -1 is 16-bit", "%u", {-1}, "65535"},
    {"lu of -1 is 32-bit", "%lu", {-1}, "4294967295"},
    {"ld wraps at 2^31", "%ld", {2147483648.0}, "-2147483648"},
    {"ld keeps the low 32 bits", "%ld", {4294967301.0}, "5"},
    {"truncates toward zero", "%d %d", {3.9, -3.9}, "3 -3"},
    {"text read as a number", "%d", {"12abc"}, "12"},
    {"l anywhere in the piece", "%5l.3d", {70000}, "70000"},
    {"repeated l", "%lld", {70000}, "70000"},
};

const std::vector<CASE> flag_cases = {
    {"width", "%5d", {42}, "   42"},
    {"left", "%-5d|", {42}, "42   |"},
    {"zero", "%05d", {42}, "00042"},
    {"plus", "%+d", {42}, "+42"},
    {"space", "% d", {42}, " 42"},
    {"alternate octal", "%#o", {8}, "010"},
    {"alternate hex", "%#x", {255}, "0xff"},
    {"precision of an integer", "%.3d", {7}, "007"},
    {"fixed", "%8.3f", {3.14159}, "   3.142"},
    {"exponent", "%e", {12345.678}, "1.234568e+04"},
    {"upper G", "%G", {0.00001}, "1E-05"},
    {"g", "%g", {100000}, "100000"},
    {"alternate g", "%#g", {1}, "1.00000"},
    {"combined", "%-+8.2f|", {2.5}, "+2.50   |"},
    {"a repeated flag", "%--5d|", {42}, "42   |"},
    {"flags in any order", "%0+ 6d", {42}, "+00042"},
    {"long marks among the flags", "%l-l#8x|", {255}, "0xff    |"},
    {"every flag at once", "% 0-+#5.1f|", {2.5}, "+2.5 |"},
};

const std::vector<CASE> char_cases = {
    {"two letters", "%c%c", {72, 105}, "Hi"},
    {"NUL byte is one byte", "%c", {0}, std::string(1, '\0')},
    {"low 8 bits", "%c", {65 + 256}, "A"},
    {"width", "%3c", {65}, "  A"},
    {"left", "%-3c|", {65}, "A  |"},
    {"formatted NUL ends the piece", "%3c|", {0}, "  |"},
    {"long mark", "%lc", {65}, "A"},
};

const std::string a_nul_b("a\0b", 3);
const std::vector<CASE> string_cases = {
    {"right", "%5s", {"ab"}, "   ab"},
    {"left", "%-5s|", {"ab"}, "ab   |"},
    {"left with precision", "%-3.1s|", {"abc"}, "a  |"},
    {"right with precision", "%3.1s", {"abc"}, "  a"},
    {"whole text keeps NUL", "%s", {a_nul_b}, a_nul_b},
    {"padded text keeps NUL", "%5s", {a_nul_b}, "  " + a_nul_b},
    {"host form stops at NUL", "%.9s", {a_nul_b}, "a"},
    {"precision only", "%.2s", {"abc"}, "ab"},
    {"long mark", "%ls", {"ab"}, "ab"},
    {"long mark with width", "%l5s|", {"ab"}, "   ab|"},
    {"number as text", "%s", {0.5}, "0.5"},
    {"undefined is empty", "[%s]", {UNDEF}, "[]"},
};

const std::vector<CASE> odd_cases = {
    {"percent", "%%%d", {5}, "%5"},
    {"unknown keeps its value", "%y%d", {5}, "%y5"},
    {"percent with a width", "%5%", {}, "%5%"},
    {"missing values", "%d-%s|", {}, "0-|"},
    {"extra values", "%d", {1, 2, 3}, "1"},
    {"percent at the end", "abc%", {}, "abc%"},
    {"unfinished conversion", "x%5", {7}, "x%5"},
    {"unfinished long", "%l", {}, "%l"},
    {"no conversion", "plain", {1}, "plain"},
    {"empty format", "", {1}, ""},
    {"NUL in the format", std::string("a\0%d", 4), {5}, std::string("a\0" "5", 3)},
    // Forms the host formatter would read or write memory for.
    {"n is copied", "%n%d", {5}, "%n5"},
    {"star is copied", "%*d", {5, 7}, "%*d"},
    {"h is copied", "%hd", {5}, "%hd"},
    {"p is copied", "%p", {5}, "%p"},
    {"i and F are not conversions", "%i%F", {}, "%i%F"},
    // A piece whose flags are out of order takes its value and is copied.
    {"malformed numeric piece", "%1.2.3d%d", {5, 6}, "%1.2.3d6"},
    {"malformed string piece", "%+5-s%s", {"a", "b"}, "%+5-sb"},
};

void run(Sprintf &t, const std::vector<CASE> &cases) {
    for (const CASE &c : cases) EXPECT_EQ(t.format(c.format, c.values), c.expected) << c.name << ": " << c.format;
}

TEST_F(Sprintf, IntegerWidths) { run(*this, integer_cases); }
TEST_F(Sprintf, Flags) { run(*this, flag_cases); }
TEST_F(Sprintf, Characters) { run(*this, char_cases); }
TEST_F(Sprintf, Strings) { run(*this, string_cases); }
TEST_F(Sprintf, OddConversions) { run(*this, odd_cases); }

// Integer conversions are written without the host's printf: every flag
// set, width and precision against what the host writes for the same
// narrowed value.
TEST_F(Sprintf, IntegersAsTheHostWritesThem) {
    struct CONV { const char *script, *host; bool is_long, is_signed; } convs[] = {
        {"d", "d", false, true}, {"ld", "ld", true, true}, {"D", "ld", true, true},
        {"u", "u", false, false}, {"lu", "lu", true, false}, {"o", "o", false, false},
        {"O", "lo", true, false}, {"x", "x", false, false}, {"lx", "lx", true, false}, {"X", "lX", true, false},
    };
    const char *flag_chars = "-+ #0";
    const char *widths[] = {"", "2", "7"};
    const char *precisions[] = {"", ".", ".1", ".3", ".7"};
    const double values[] = {0, 1, -1, 8, 255, 32767, -32768, 65535, 70000, -70000, 2147483647.0, -2147483648.0};
    STR *vec[2] = {str_alloc(0), str_alloc(0)};
    STR *r = result();
    for (int set = 0; set < 32; set++) {
        std::string flags;
        for (int i = 0; i < 5; i++)
            if (set & (1 << i)) flags += flag_chars[i];
        for (const char *w : widths)
            for (const char *p : precisions)
                for (const CONV &c : convs)
                    for (double v : values) {
                        std::string piece = "%" + flags + w + p;
                        std::string script = piece + c.script + "|", host = piece + c.host + "|";
                        int32_t n = static_cast<int32_t>(v);
                        char want[64];
                        if (c.is_signed && c.is_long) snprintf(want, sizeof want, host.c_str(), static_cast<long>(n));
                        else if (c.is_signed) snprintf(want, sizeof want, host.c_str(), static_cast<int>(static_cast<int16_t>(n)));
                        else if (c.is_long) snprintf(want, sizeof want, host.c_str(), static_cast<unsigned long>(static_cast<uint32_t>(n)));
                        else snprintf(want, sizeof want, host.c_str(), static_cast<unsigned>(static_cast<uint16_t>(n)));
                        str_set_text(vec[0], script.c_str());
                        str_set_number(vec[1], v);
                        do_sprintf(r, 2, vec);
                        ASSERT_EQ(shown(r), want) << script << " of " << v;
                    }
    }
    str_release(vec[0]);
    str_release(vec[1]);
}

// %f is written without the host's printf for most values: against what the
// host writes, over exact ties (halves, eighths, ...), decimal fractions,
// tiny and subnormal values, whole numbers near 2^63 and random bit
// patterns, with every precision the fast way takes and random flags and
// widths.
TEST_F(Sprintf, FixedPointAsTheHostWritesIt) {
    std::mt19937_64 rng(16);
    auto pick = [&](uint64_t n) { return rng() % n; };
    auto value = [&]() -> double {
        switch (pick(8)) {
        case 0: return static_cast<double>(static_cast<int64_t>(pick(2000001)) - 1000000) / 8;  // ties
        case 1: return std::ldexp(static_cast<double>(pick(1u << 20)), -static_cast<int>(pick(30)));
        case 2: return static_cast<double>(static_cast<int64_t>(pick(20000001)) - 10000000) / std::pow(10.0, static_cast<double>(pick(8)));
        case 3: return std::ldexp(static_cast<double>(pick(1u << 30)), -1074 + static_cast<int>(pick(40)));  // subnormal
        case 4: return std::ldexp(1.0, static_cast<int>(pick(64))) - static_cast<double>(pick(3));
        case 5: return std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(pick(120)));
        case 6: return pick(2) ? -0.0 : 0.0;
        default: {
            double d;
            uint64_t bits = rng();
            std::memcpy(&d, &bits, sizeof d);
            return std::isfinite(d) && std::fabs(d) < 1e30 ? d : 1.5;
        }
        }
    };
    const char *flag_chars = "-+ #0";
    STR *vec[2] = {str_alloc(0), str_alloc(0)};
    STR *r = result();
    for (int i = 0; i < 100000; i++) {
        std::string f = "%";
        for (int k = 0; k < 5; k++)
            if (pick(4) == 0) f += flag_chars[k];
        if (pick(3) == 0) f += std::to_string(pick(30));
        int prec = static_cast<int>(pick(22)) - 1;  // -1: none
        if (prec >= 0) f += "." + std::to_string(prec);
        f += "f|";
        double v = value();
        char want[512];
        snprintf(want, sizeof want, f.c_str(), v);
        str_set_text(vec[0], f.c_str());
        str_set_number(vec[1], v);
        do_sprintf(r, 2, vec);
        ASSERT_EQ(shown(r), want) << f << " of " << std::hexfloat << v;
    }
    str_release(vec[0]);
    str_release(vec[1]);
}

// A precision far beyond any double's digits changes nothing for %g and
// must not make the host write megabytes.
TEST_F(Sprintf, HugeGPrecision) {
    char expected[1024];
    std::snprintf(expected, sizeof expected, "%.800g", 1.0 / 3);
    EXPECT_EQ(format("%.99999999g", {1.0 / 3}), expected);
}

// A glob value shows as "*" and its qualified name; a text that merely
// looks like a slot record is a text.
TEST_F(Sprintf, GlobValues) {
    cmd_current = &cmd_compiling;
    if (!sym_main_package) sym_make_main_package();
    sym_current_package = sym_main_package;
    STAB *s = sym_lookup("thing", 1);
    STR *vec[3] = {make_value(V("%s|%-12s|")), s, s};
    made.push_back(vec[0]);
    STR *r = result();
    do_sprintf(r, 3, vec);
    EXPECT_EQ(shown(r), "*main'thing|*main'thing |");

    std::string forged(kStabSlotsSize, 'x');
    std::memcpy(forged.data(), "StB", 4);
    EXPECT_EQ(format("%s", {forged}), forged);
}

// A magical result carries the new text into its state: sprintf into $,
// changes the output field separator.
TEST_F(Sprintf, MagicalResultIsAssigned) {
    cmd_current = &cmd_compiling;
    if (!sym_main_package) sym_make_main_package();
    STR *r = result();
    str_attach_magic(r, sym_lookup(",", 1), 0, ",", 1);
    STR *vec[2] = {make_value(V("<%d>")), make_value(V(7))};
    made.insert(made.end(), vec, vec + 2);
    do_sprintf(r, 2, vec);
    ASSERT_NE(mg_ofs, nullptr);
    EXPECT_EQ(std::string(mg_ofs, mg_ofs_length), "<7>");
}

TEST_F(Sprintf, ResultMayBeTheFormatOrAValue) {
    STR *r = result();
    str_set_text(r, "<%s>");
    STR *vec[2] = {r, r};
    do_sprintf(r, 2, vec);
    EXPECT_EQ(shown(r), "<<%s>>");
}

using SprintfDeath = Sprintf;

// Any width is honoured up to the size of a text; beyond it the run ends as
// a text that grows too large does, without asking the host for the bytes.
TEST_F(SprintfDeath, WidthBeyondTextSize) {
    const char *formats[] = {"%70000d", "%99999999999d", "%-70000s", "%70000s", "%.70000f", "%+70000s", "%65535s"};
    for (const char *f : formats)
        EXPECT_EXIT(format(f, {1}), ::testing::ExitedWithCode(1), "Allocation too large: ") << f;
}

TEST_F(Sprintf, LargestWidthThatFits) {
    EXPECT_EQ(format("%65534s", {"x"}).size(), 65534u);
}

class Join : public OpsTest {
protected:
    std::string join(const V &sep, const std::vector<V> &values) {
        int16_t arglast[ARGLAST_SIZE] = {-1};
        arglast[1] = push(-1, {sep});
        arglast[2] = push(arglast[1], values);
        STR *r = result();
        do_join(r, arglast);
        return shown(r);
    }
};

TEST_F(Join, Lists) {
    EXPECT_EQ(join(":", {"a", "b", "c"}), "a:b:c");
    EXPECT_EQ(join(":", {}), "");
    EXPECT_EQ(join(":", {"only"}), "only");
    EXPECT_EQ(join("", {"a", "b", "c"}), "abc");
    EXPECT_EQ(join("-", {1, 2.5}), "1-2.5");
    EXPECT_EQ(join(a_nul_b, {"x", a_nul_b}), "x" + a_nul_b + a_nul_b);
    EXPECT_EQ(join(", ", {"", "", ""}), ", , ");
}

// join($r, $r, "x") style aliasing: the separator is the result itself.
TEST_F(Join, ResultIsTheSeparator) {
    int16_t arglast[ARGLAST_SIZE] = {-1};
    STR *r = result();
    str_set_text(r, "+");
    ary_put(stack, 0, r);
    arglast[1] = 0;
    arglast[2] = push(0, {"a", "b", "c"});
    do_join(r, arglast);
    EXPECT_EQ(shown(r), "a+b+c");
}

TEST_F(Join, ResultIsALaterValue) {
    int16_t arglast[ARGLAST_SIZE] = {-1};
    STR *r = result();
    str_set_text(r, "r");
    push(-1, {"-", "a"});
    arglast[1] = 0;
    ary_put(stack, 2, r);
    arglast[2] = 2;
    do_join(r, arglast);
    EXPECT_EQ(shown(r), "a-r");
}

}  // namespace

namespace {

// Random formats built from every flag, conversion and odd character: the
// host formatter is only ever handed a piece it can format safely (checked
// by the sanitizer build).
TEST_F(Sprintf, RandomFormatsAreSafe) {
    const char chars[] = "%%%%-+ #.0123456789lllcdDoOuxXeEfgGsynp*hqL";
    SEEDED_RANDOM rnd{99};
    for (int round = 0; round < 3000; ++round) {
        std::string f;
        for (uint32_t i = rnd(10); i > 0; --i) f += chars[rnd(sizeof chars - 1)];
        if (std::regex_search(f, std::regex("[0-9]{5}"))) continue;  // could pass the size limit
        std::vector<V> values = {V(static_cast<double>(rnd(200000)) - 100000), V(std::string("t\0u", 3)), V(1e300), UNDEF};
        EXPECT_LT(format(f, values).size(), 65535u) << f;
    }
}

}  // namespace
