// Values and a result stack for testing the operators that take arglast
// (join, pack, unpack) without the evaluator. V("text") is a text value (NUL
// bytes allowed via std::string), V(12.5) a number, UNDEF an undefined one.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/run/eval.h"
#include "values/array.h"
#include "values/str.h"

struct V {
    enum Kind { TEXT, NUMBER, UNDEF_VALUE } kind;
    std::string text;
    double number = 0;
    V(const char *t) : kind(TEXT), text(t) {}
    V(std::string t) : kind(TEXT), text(std::move(t)) {}
    V(double n) : kind(NUMBER), number(n) {}
    V(int n) : kind(NUMBER), number(n) {}
    static V undef() { V v(0); v.kind = UNDEF_VALUE; return v; }
};
inline const V UNDEF = V::undef();

inline STR *make_value(const V &v) {
    STR *s = str_alloc(0);
    if (v.kind == V::TEXT) str_set_counted(s, v.text.data(), static_cast<uint32_t>(v.text.size()));
    if (v.kind == V::NUMBER) str_set_number(s, v.number);
    return s;
}

// What a script would see of a value: its text, or "<undef>".
inline std::string shown(STR *s) {
    if (!s) return "<none>";
    if (!s->flags && !s->num_ok) return "<undef>";
    uint32_t len = str_length(s);
    return std::string(str_text(s), len);
}

// Bytes written as a C string with escapes, for readable expectations.
inline std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

class OpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        str_set_text(&str_no_value, "");
        str_set_text(&str_yes_value, "1");
        if (!stack) {
            stack = ary_create(nullptr);
            stack->owns = 0;
        }
        stack->fill = -1;
    }
    void TearDown() override {
        for (STR *s : made) str_release(s);
        made.clear();
        tmps_free_above(-1);
    }
    // Pushes the values at top + 1 ...; returns the new top.
    int16_t push(int16_t top, const std::vector<V> &values) {
        for (const V &v : values) {
            STR *s = make_value(v);
            made.push_back(s);
            ary_put(stack, ++top, s);
        }
        return top;
    }
    STR *result() {
        STR *s = str_alloc(0);
        made.push_back(s);
        return s;
    }
    std::vector<STR *> made;
};
