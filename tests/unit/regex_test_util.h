// Helpers shared by the pattern tests: compiling from a std::string, a
// listing of the node program, and matching with the spans recorded.
#pragma once
#include <cstdio>
#include <string>
#include "regex/regexp.h"

inline REGEXP *compile(const std::string &pat, int fold = 0) {
    std::string text = pat;  // the compiler gets a text of its own, NUL after it
    return rx_compile(text.data(), text.data() + text.size(), fold);
}

// Every node in program order: "offset:NAME>target" (target absolute, left
// out when next is 0), literals with their bytes, counts with min and max.
inline std::string listing(REGEXP *r) {
    static const char *const names[] = {"END", "BOL", "EOL", "ANY", "CLASS", "REPEAT", "BRANCH", "BACK",
                                        "LITERAL", "EMPTY", "STAR", "PLUS", "WORD", "NONWORD", "BOUNDARY",
                                        "NONBOUNDARY", "SPACE", "NONSPACE", "DIGIT", "NONDIGIT", "BACKREF",
                                        "OPEN", "CLOSE"};
    uint8_t *p = rx_program(r);
    std::string out;
    int o = 1;
    for (;;) {
        if (p[o] == RX_PAD) {
            o++;
            continue;
        }
        uint8_t op = p[o];
        if (op >= RX_OP_COUNT) return out + " ?";
        if (!out.empty()) out += ' ';
        out += std::to_string(o);
        out += ':';
        out += names[op];
        int size = 3;
        if (op == RX_LITERAL) {
            out += '\'';
            out.append(reinterpret_cast<char *>(p + o + 4), p[o + 3]);
            out += '\'';
            size = 3 + 1 + p[o + 3] + 1;
        } else if (op == RX_REPEAT) {
            char buf[32];
            snprintf(buf, sizeof buf, "{%d,%d}", rx_read16(p + o + 3), rx_read16(p + o + 5));
            out += buf;
            size = 7;
        } else if (op == RX_BACKREF || op == RX_OPEN || op == RX_CLOSE) {
            out += std::to_string(rx_read16(p + o + 3));
            size = 5;
        } else if (op == RX_CLASS) {
            size = 3 + 32;
        }
        int16_t next = rx_read16(p + o + 1);
        if (next) {
            out += '>';
            out += std::to_string(o + next);
        }
        if (op == RX_END) return out;
        o += size;
    }
}

// Matches subject from offset `from` (base = the subject's start) and gives
// "" for no match, else the spans "s-e" of the match and every group
// ("_" for a group that took no part), then "+N" for last_paren.
inline std::string spans(REGEXP *r, std::string &subject, size_t from = 0, int min_end = 0) {
    char *base = subject.data();
    if (!rx_exec(r, base + from, base + subject.size(), base, min_end, nullptr, 1)) return "";
    std::string out;
    for (int i = 0; i <= r->nparens; i++) {
        if (i) out += ' ';
        if (!r->start_ptrs[i] || !r->end_ptrs[i]) out += "_";
        else {
            out += std::to_string(r->start_ptrs[i] - base);
            out += '-';
            out += std::to_string(r->end_ptrs[i] - base);
        }
    }
    if (r->nparens) {
        out += " +";
        out += std::to_string(r->last_paren);
    }
    return out;
}

// A literal text as a death-test regular expression.
inline std::string as_regex(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}
