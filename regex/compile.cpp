// Pattern compiler: recursive descent over the pattern text, run twice. The
// sizing pass only counts the bytes of the program, so that header and
// program come from one allocation; the emitting pass writes them. Both
// passes see the same text and make the same decisions, so they agree byte
// for byte. Then the optimiser derives the search data of the header.
//
// A count on a complex atom, x{n,m}, is expanded by rewriting its digits in
// the (private) text being parsed and reading x again with the smaller
// count. Once a count is used up its digits are put back as written, so that
// an enclosing count that reads the atom again sees the inner count intact:
// ((a){3}){2} is six a's.
#include "regex/regexp.h"
#include "platform/chars.h"
#include "values/check.h"
#include "values/mem.h"
#include "values/search.h"
#include "values/narrow.h"
#include "values/stack_guard.h"
#include "values/messages.h"
#include "values/util.h"
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <utility>
#include <vector>

namespace {

enum : int { HASWIDTH = 0x01, SIMPLE = 0x02 };
constexpr int32_t kDummy = -1;
constexpr int32_t kVariable = -1000000;  // offsets below 0 are "variable"

struct Compiler {
    char *copy = nullptr;   // the pattern as given: messages and restoring counts
    bool copy_owned = false;
    char *work = nullptr;   // the text being parsed (counts rewrite it)
    char *pos = nullptr;
    char *end = nullptr;
    int next_group = 1;
    bool sizing = true;
    int32_t size = 0;
    uint8_t *prog = nullptr;
    int32_t emit = 0;
    bool fold = false;
    int rewrites = 0;
    bool backref_seen = false;
};
Compiler C;

[[noreturn]] void fail(const char *what) { err_fatal("/%s/: %s", C.copy, what); }

// --- emitting -----------------------------------------------------------

void grow(int32_t n) {
    C.size += n;
    // Stop as soon as the program cannot fit: a count can otherwise make the
    // sizing pass read an atom many thousands of times for nothing.
    if (C.size > RX_MAX_PROGRAM) fail("regexp too big");
}

int32_t node(uint8_t op) {
    if (C.sizing) {
        if (C.size % 2 == 0) grow(1);
        grow(3);
        return kDummy;
    }
    if (C.emit % 2 == 0) C.prog[C.emit++] = RX_PAD;
    int32_t at = C.emit;
    C.prog[C.emit++] = op;
    C.prog[C.emit++] = 0;
    C.prog[C.emit++] = 0;
    return at;
}

int32_t node16(uint8_t op, int v) {
    int32_t at = node(op);
    if (C.sizing) {
        grow(2);
        return at;
    }
    rx_write16(C.prog + C.emit, v);
    C.emit += 2;
    return at;
}

void byte(uint8_t b) {
    if (C.sizing) grow(1);
    else C.prog[C.emit++] = b;
}

// Puts a node in front of an already emitted operand; the operand and all
// behind it move up by 4 bytes (8 for RX_REPEAT), which keeps the parity.
void insert(uint8_t op, int32_t operand) {
    int32_t k = op == RX_REPEAT ? 8 : 4;
    if (C.sizing) {
        grow(k);
        return;
    }
    memmove(C.prog + operand + k, C.prog + operand, static_cast<size_t>(C.emit - operand));
    C.emit += k;
    uint8_t *p = C.prog + operand;
    memset(p, 0, static_cast<size_t>(k));
    p[0] = op;
    p[k - 1] = RX_PAD;
}

int32_t next_of(int32_t p) {
    int16_t d = rx_read16(C.prog + p + 1);
    return d ? p + d : kDummy;
}

void tail(int32_t p, int32_t target) {
    if (C.sizing) return;
    int32_t scan = p;
    for (int32_t n; (n = next_of(scan)) != kDummy;) scan = n;
    rx_write16(C.prog + scan + 1, target - scan);
}

void optail(int32_t p, int32_t target) {
    if (C.sizing || C.prog[p] != RX_BRANCH) return;
    tail(p + 4, target);
}

// --- counts -------------------------------------------------------------

struct Count {
    char *brace, *close;           // '{' and '}'
    char *min_at, *min_end;        // digits of the minimum
    char *max_at, *max_end;        // digits of the maximum (empty when absent)
    bool comma;
    long min, max;                 // max only when max_end > max_at
};

bool count_test(const char *p) {
    if (*p != '{' || !chr_is_digit(static_cast<uint8_t>(p[1]))) return false;
    p++;
    while (chr_is_digit(static_cast<uint8_t>(*p))) p++;
    if (*p == ',') {
        p++;
        while (chr_is_digit(static_cast<uint8_t>(*p))) p++;
    }
    return *p == '}';
}

bool is_mult(const char *p) { return *p == '*' || *p == '+' || *p == '?' || count_test(p); }

long digits_value(const char *from, const char *to) {
    long v = 0;
    for (; from < to; from++) {
        v = v * 10 + (*from - '0');
        if (v > 1000000) v = 1000000;  // far past any limit; never wraps
    }
    return v;
}

Count read_count(char *brace) {
    Count c{};
    c.brace = brace;
    char *p = brace + 1;
    c.min_at = p;
    while (chr_is_digit(static_cast<uint8_t>(*p))) p++;
    c.min_end = p;
    c.comma = *p == ',';
    if (c.comma) p++;
    c.max_at = p;
    while (c.comma && chr_is_digit(static_cast<uint8_t>(*p))) p++;
    c.max_end = p;
    c.close = p;
    c.min = digits_value(c.min_at, c.min_end);
    c.max = digits_value(c.max_at, c.max_end);
    if (c.min >= RX_NO_LIMIT || c.max >= RX_NO_LIMIT) err_fatal("Can't do {n,m} with n or m above 32766");
    return c;
}

// Writes v over the digits [at, to), zero-padded to their width.
// The digits may carry any number of leading zeros, so they are written
// from the right in place.
void rewrite(char *at, char *to, long v) {
    for (char *p = to; p > at;) {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    C.rewrites++;
}

void restore(const Count &c) {
    memcpy(c.brace, C.copy + (c.brace - C.work), static_cast<size_t>(c.close - c.brace));
}

// --- grammar ------------------------------------------------------------

int32_t reg(bool paren, int *flagp);

int32_t literal(int *flagp) {
    int32_t ret = node(RX_LITERAL);
    int32_t len_at = C.emit;
    byte(0);
    int len = 0;
    while (len < 127 && C.pos < C.end) {
        char *q = C.pos;
        uint8_t c = static_cast<uint8_t>(*q);
        if (c == '$' || c == '(' || c == ')' || c == '.' || c == '[' || c == '^' || c == '|') break;
        char *p = q + 1;
        uint8_t val = c;
        if (c == '\\') {
            if (p >= C.end) fail("trailing \\ in regexp");
            uint8_t e = static_cast<uint8_t>(*p++);
            switch (e) {
            case 'b': case 'B': case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
                goto done;
            case 'n': val = 10; break;
            case 'r': val = 13; break;
            case 't': val = 9; break;
            case 'f': val = 12; break;
            case 'e': val = 27; break;
            case 'a': val = 7; break;
            case 'x': {
                int32_t used = 0;
                val = static_cast<uint8_t>(num_scan_hex(p, 2, &used));
                p += used;
                break;
            }
            case 'c': {
                uint8_t ch = 0;
                if (p < C.end) ch = static_cast<uint8_t>(*p++);
                if (chr_is_lower(ch)) ch = static_cast<uint8_t>(ch - 32);
                val = ch ^ 0x40;
                break;
            }
            default:
                if (chr_is_digit(e)) {
                    char *d = p - 1;
                    char *de = d;
                    while (chr_is_digit(static_cast<uint8_t>(*de))) de++;
                    if (e == '0' || (chr_is_digit(static_cast<uint8_t>(*p)) && digits_value(d, de) >= C.next_group)) {
                        int32_t used = 0;
                        val = static_cast<uint8_t>(num_scan_octal(d, 3, &used));
                        if (used == 0) val = e;  // \8, \9: the digit itself
                        else p = d + used;
                    } else {
                        goto done;  // a back-reference follows
                    }
                } else {
                    val = e;
                }
            }
        }
        if (C.fold && chr_is_upper(val)) val = static_cast<uint8_t>(val + 32);
        if (is_mult(p)) {
            // The quantifier applies to this character alone.
            if (len > 0) break;
            byte(val);
            len++;
            C.pos = p;
            break;
        }
        byte(val);
        len++;
        C.pos = p;
    }
done:
    if (len == 0) fail("internal disaster in regexp");
    if (!C.sizing) C.prog[len_at] = static_cast<uint8_t>(len);
    byte(0);
    *flagp = HASWIDTH | (len == 1 ? SIMPLE : 0);
    return ret;
}

// One member of a class: a byte value, or a set escape (\w and the like).
struct Member {
    int value;
    char set;  // 0, or the escape letter of a set
};

Member class_member() {
    uint8_t c = static_cast<uint8_t>(*C.pos);
    if (c != '\\' || C.pos + 1 >= C.end) {
        C.pos++;
        return {c, 0};
    }
    C.pos++;
    uint8_t e = static_cast<uint8_t>(*C.pos++);
    switch (e) {
    case 'w': case 'W': case 's': case 'S': case 'd': case 'D': return {0, static_cast<char>(e)};
    case 'n': return {10, 0};
    case 'r': return {13, 0};
    case 't': return {9, 0};
    case 'f': return {12, 0};
    case 'b': return {8, 0};
    case 'e': return {27, 0};
    case 'a': return {7, 0};
    case 'x': {
        int32_t used = 0;
        uint32_t v = num_scan_hex(C.pos, 2, &used);
        C.pos += used;
        return {static_cast<int>(v & 0xFF), 0};
    }
    case 'c': {
        uint8_t ch = 0;
        if (C.pos < C.end) ch = static_cast<uint8_t>(*C.pos++);
        if (chr_is_lower(ch)) ch = static_cast<uint8_t>(ch - 32);
        return {ch ^ 0x40, 0};
    }
    default:
        if (chr_is_digit(e)) {
            int32_t used = 0;
            uint32_t v = num_scan_octal(C.pos - 1, 3, &used);
            if (used == 0) return {e, 0};
            C.pos += used - 1;
            return {static_cast<int>(v & 0xFF), 0};
        }
        return {e, 0};
    }
}

int32_t char_class() {
    int32_t ret = node(RX_CLASS);
    bool negated = false;
    if (*C.pos == '^') {
        negated = true;
        C.pos++;
    }
    uint8_t bits[32];
    memset(bits, negated ? 0x00 : 0xFF, sizeof bits);
    auto add = [&](int v) {
        auto put = [&](int b) {
            if (negated) bits[b >> 3] |= static_cast<uint8_t>(1 << (b & 7));
            else bits[b >> 3] &= static_cast<uint8_t>(~(1 << (b & 7)));
        };
        put(v);
        if (C.fold && chr_is_upper(static_cast<uint8_t>(v))) put(v + 32);
    };
    auto add_set = [&](char set) {
        for (int b = 0; b < 256; b++) {
            bool in = false;
            switch (set) {
            case 'w': in = chr_is_word(b); break;
            case 'W': in = !chr_is_word(b); break;
            case 's': in = chr_is_space(b); break;
            case 'S': in = !chr_is_space(b); break;
            case 'd': in = chr_is_digit(static_cast<uint8_t>(b)); break;
            case 'D': in = !chr_is_digit(static_cast<uint8_t>(b)); break;
            }
            if (in) add(b);
        }
    };
    bool first = true;
    while (C.pos < C.end && (*C.pos != ']' || first)) {
        first = false;
        Member lo = class_member();
        if (lo.set) {
            add_set(lo.set);
            continue;
        }
        if (*C.pos == '-' && C.pos + 1 < C.end && C.pos[1] != ']') {
            C.pos++;
            Member hi = class_member();
            if (hi.set || lo.value > hi.value) fail("invalid [] range in regexp");
            for (int v = lo.value; v <= hi.value; v++) add(v);
        } else {
            add(lo.value);
        }
    }
    if (C.pos >= C.end) fail("unmatched [] in regexp");
    C.pos++;
    for (uint8_t b : bits) byte(b);
    return ret;
}

int32_t atom(int *flagp) {
    *flagp = 0;
    switch (*C.pos) {
    case '^': C.pos++; return node(RX_BOL);
    case '$': C.pos++; return node(RX_EOL);
    case '.': C.pos++; *flagp = HASWIDTH | SIMPLE; return node(RX_ANY);
    case '[': C.pos++; *flagp = HASWIDTH | SIMPLE; return char_class();
    case '(': {
        C.pos++;
        int flags = 0;
        int32_t ret = reg(true, &flags);
        *flagp = flags & HASWIDTH;
        return ret;
    }
    case '|': case ')': fail("internal urp in regexp");
    case '*': case '+': case '?': fail("?+* follows nothing in regexp");
    case '\\': {
        C.pos++;
        if (C.pos >= C.end) fail("trailing \\ in regexp");
        uint8_t e = static_cast<uint8_t>(*C.pos);
        struct { char c; uint8_t op; int flags; } const escapes[] = {
            {'w', RX_WORD, HASWIDTH | SIMPLE}, {'W', RX_NONWORD, HASWIDTH | SIMPLE},
            {'s', RX_SPACE, HASWIDTH | SIMPLE}, {'S', RX_NONSPACE, HASWIDTH | SIMPLE},
            {'d', RX_DIGIT, HASWIDTH | SIMPLE}, {'D', RX_NONDIGIT, HASWIDTH | SIMPLE},
            {'b', RX_BOUNDARY, SIMPLE}, {'B', RX_NONBOUNDARY, SIMPLE},
        };
        for (auto &x : escapes)
            if (x.c == e) {
                C.pos++;
                *flagp = x.flags;
                return node(x.op);
            }
        if (e >= '1' && e <= '9') {
            char *de = C.pos;
            while (chr_is_digit(static_cast<uint8_t>(*de))) de++;
            long n = digits_value(C.pos, de);
            if (n <= 9 || n < C.next_group) {
                C.pos = de;
                C.backref_seen = true;
                *flagp = SIMPLE;
                return node16(RX_BACKREF, static_cast<int>(n));
            }
        }
        C.pos--;
        return literal(flagp);
    }
    default: return literal(flagp);
    }
}

int32_t piece(int *flagp) {
    char *atom_start = C.pos;
    int group_before = C.next_group;
    int flags = 0;
    int32_t ret = atom(&flags);
    char op = *C.pos;
    bool from_count = false;    // the quantifier came from a count: nothing to skip
    bool read_again = false;    // after an optional copy, the atom is read again

    if (op == '{' && count_test(C.pos)) {
        Count c = read_count(C.pos);
        if (flags & SIMPLE) {
            insert(RX_REPEAT, ret);
            long max = !c.comma ? c.min : (c.max_end == c.max_at ? RX_NO_LIMIT : c.max);
            if (max != 0 && max < c.min) err_fatal("Can't do {n,m} with n > m");
            if (!C.sizing) {
                rx_write16(C.prog + ret + 3, static_cast<int>(c.min));
                rx_write16(C.prog + ret + 5, static_cast<int>(max));
            }
            *flagp = c.min > 0 ? HASWIDTH : 0;
            C.pos = c.close + 1;
            if (is_mult(C.pos)) fail("nested *?+ in regexp");
            return ret;
        }
        bool has_max = c.max_end > c.max_at;
        if (c.min > 0) {
            rewrite(c.min_at, c.min_end, c.min - 1);
            if (c.comma && has_max) {
                if (c.max <= 0) err_fatal("Can't do {n,m} with n > m");
                rewrite(c.max_at, c.max_end, c.max - 1);
            }
            *flagp = flags;
            if (!(c.min == 1 && (!c.comma || (has_max && c.max == 1)))) {
                C.pos = atom_start;
                C.next_group = group_before;
                return ret;
            }
            // The last copy is a piece of its own: what follows the count
            // (another count, a quantifier) starts the next piece.
            restore(c);
            C.pos = c.close + 1;
            return ret;
        }
        if (!c.comma) err_fatal("Can't do {0}");
        if (!has_max) {
            op = '*';
            restore(c);
            C.pos = c.close + 1;
        } else if (c.max > 0) {
            op = '?';
            rewrite(c.max_at, c.max_end, c.max - 1);
            if (c.max == 1) {
                restore(c);
                C.pos = c.close + 1;
            } else {
                read_again = true;
            }
        } else {
            err_fatal("Can't do {n,0}");
        }
        from_count = true;
    }

    if (op != '*' && op != '+' && op != '?') {
        *flagp = flags;
        return ret;
    }
    if (!(flags & HASWIDTH) && op != '?') fail("regexp *+ operand could be empty");
    *flagp = op == '+' ? HASWIDTH : 0;

    if (op == '*' && (flags & SIMPLE)) {
        insert(RX_STAR, ret);
    } else if (op == '*') {
        insert(RX_BRANCH, ret);
        optail(ret, node(RX_BACK));
        optail(ret, ret);
        tail(ret, node(RX_BRANCH));
        tail(ret, node(RX_EMPTY));
    } else if (op == '+' && (flags & SIMPLE)) {
        insert(RX_PLUS, ret);
    } else if (op == '+') {
        int32_t next = node(RX_BRANCH);
        tail(ret, next);
        tail(node(RX_BACK), ret);
        tail(next, node(RX_BRANCH));
        tail(ret, node(RX_EMPTY));
    } else {
        insert(RX_BRANCH, ret);
        tail(ret, node(RX_BRANCH));
        int32_t next = node(RX_EMPTY);
        tail(ret, next);
        optail(ret, next);
    }

    if (read_again) {
        C.pos = atom_start;
        C.next_group = group_before;
        return ret;
    }
    if (!from_count) C.pos++;
    if (is_mult(C.pos)) fail("nested *?+ in regexp");
    return ret;
}

int32_t branch(int *flagp) {
    *flagp = 0;
    int32_t ret = node(RX_BRANCH);
    int32_t chain = kDummy;
    bool any = false;
    while (C.pos < C.end && *C.pos != '|' && *C.pos != ')') {
        int flags = 0;
        int32_t latest = piece(&flags);
        *flagp |= flags & HASWIDTH;
        if (any) tail(chain, latest);
        chain = latest;
        any = true;
    }
    if (!any) node(RX_EMPTY);
    return ret;
}

int32_t reg(bool paren, int *flagp) {
    stack_check();  // deeply nested parentheses
    *flagp = HASWIDTH;
    int32_t ret = kDummy;
    int group = 0;
    if (paren) {
        group = C.next_group++;
        ret = node16(RX_OPEN, group);
    }
    int flags = 0;
    int32_t br = branch(&flags);
    if (paren) tail(ret, br);
    else ret = br;
    if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    while (C.pos < C.end && *C.pos == '|') {
        C.pos++;
        br = branch(&flags);
        tail(ret, br);
        if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    }
    int32_t ender = paren ? node16(RX_CLOSE, group) : node(RX_END);
    tail(ret, ender);
    if (!C.sizing)
        for (int32_t b = ret; b != kDummy; b = next_of(b)) optail(b, ender);
    if (paren) {
        if (C.pos >= C.end || *C.pos != ')') fail("unmatched () in regexp");
        C.pos++;
    } else if (C.pos < C.end) {
        fail(*C.pos == ')' ? "unmatched () in regexp" : "junk on end of regexp");
    }
    return ret;
}

// --- optimiser ----------------------------------------------------------

bool next_is_branch(int32_t p) {
    int32_t n = next_of(p);
    return n != kDummy && C.prog[n] == RX_BRANCH;
}

void optimise(REGEXP *r) {
    uint8_t *prog = C.prog;
    const int32_t first = 1;
    if (next_is_branch(first)) return;  // several top-level alternatives

    // Start: anchoring, the start string or the start class.
    int32_t scan = first + 4;
    bool opened = false, plus = false;
    for (;;) {
        uint8_t op = prog[scan];
        if (op == RX_OPEN) {
            opened = true;
            scan += 6;
        } else if (op == RX_BRANCH && !next_is_branch(scan)) {
            scan += 4;
        } else if (op == RX_PLUS) {
            plus = true;
            scan += 4;
        } else if (op == RX_REPEAT && rx_read16(prog + scan + 3) > 0) {
            scan += 8;
        } else {
            break;
        }
    }
    for (;;) {
        uint8_t op = prog[scan];
        if (op == RX_LITERAL) {
            int len = prog[scan + 3];
            r->start_string = str_from_text(reinterpret_cast<char *>(prog + scan + 4), static_cast<uint32_t>(len));
            if (len > 1 || (len > 0 && (C.fold || lex_study_count))) bm_build(r->start_string, C.fold);
        } else if ((rx_simple(op) && op != RX_ANY) || op == RX_BOUNDARY || op == RX_NONBOUNDARY) {
            r->start_class = prog + scan;
        } else if (op == RX_BOL) {
            r->anchor_flags = RXA_START;
            int32_t n = next_of(scan);
            if (n == kDummy) break;
            scan = n;
            continue;
        } else if (op == RX_STAR && prog[scan + 4] == RX_ANY && !(r->anchor_flags & RXA_START)) {
            r->anchor_flags = RXA_START | RXA_IMPLICIT;
            scan += 4;
            continue;
        }
        break;
    }
    if (plus && (!opened || !C.backref_seen)) r->anchor_flags |= RXA_SKIP_RUN;

    // The longest literal every match contains, and the minimum length.
    std::string best, cur;
    int32_t offset = 0, cur_off = 0, best_off = 0, minlen = 0;
    int32_t after_last = scan;
    bool last_in_cur = false;  // the last literal seen belongs to the current run
    auto keep_longer = [&] {
        if (cur.size() > best.size()) {
            best = cur;
            best_off = cur_off;
        }
        cur.clear();
    };
    scan = first + 4;
    while (scan != kDummy && prog[scan] != RX_END) {
        uint8_t op = prog[scan];
        if (op == RX_BRANCH) {
            if (next_is_branch(scan)) {
                offset = kVariable;
                while (scan != kDummy && prog[scan] == RX_BRANCH) scan = next_of(scan);
            } else {
                scan += 4;
            }
            continue;
        }
        if (op == RX_LITERAL) {
            int32_t len = prog[scan + 3];
            const char *bytes = reinterpret_cast<const char *>(prog + scan + 4);
            int32_t a = next_of(scan);
            while (a != kDummy && prog[a] == RX_CLOSE) a = next_of(a);
            after_last = a;
            minlen += len;
            if (offset - cur_off == static_cast<int32_t>(cur.size())) {
                cur.append(bytes, static_cast<size_t>(len));
                offset += len;
                last_in_cur = true;
            } else if (len >= static_cast<int32_t>(cur.size()) + (offset >= 0 ? 1 : 0)) {
                cur.assign(bytes, static_cast<size_t>(len));
                cur_off = offset;
                offset += len;
                last_in_cur = true;
            } else {
                offset += len;
                last_in_cur = false;
            }
        } else if (rx_varies(op)) {
            offset = kVariable;
            keep_longer();
            if (op == RX_PLUS && rx_simple(prog[scan + 4])) minlen += 1;
            else if (op == RX_REPEAT && rx_simple(prog[scan + 8])) minlen += rx_read16(prog + scan + 3);
        } else if (rx_simple(op)) {
            offset += 1;
            minlen += 1;
            keep_longer();
        }
        scan = next_of(scan);
    }
    bool eol = after_last != kDummy && prog[after_last] == RX_EOL;
    // Only a run that holds the last literal can be said to end before `$`.
    bool at_tail = eol && last_in_cur;
    bool kept = false;
    if (cur.size() + (at_tail ? 1 : 0) > best.size()) {
        best = cur;
        best_off = cur_off;
        kept = true;
    }
    STR *ss = r->start_string;
    if (!best.empty() &&
        (!ss || !text_find_counted(ss->buf, ss->buf + ss->length, best.data(), best.data() + best.size()))) {
        STR *m = str_from_text(best.data(), static_cast<uint32_t>(best.size()));
        r->must_string = m;
        r->must_back = best_off >= 0 ? int16_of(best_off) : -1;
        if (best.size() > 1 || C.fold || lex_study_count || eol) bm_build(m, C.fold);
        m->num.counter = 100;
        if (at_tail && kept) m->flags |= SF_TAIL;
    }
    r->min_length = static_cast<int16_t>(minlen > 32767 ? 32767 : minlen);
}

// --- first bytes --------------------------------------------------------

// Whether a one-byte node can match byte b, alone or counted (the operand
// of a count: a count of \S takes NUL, a lone \S does not).
bool one_byte_accepts(const uint8_t *n, int b, bool counted) {
    switch (*n) {
    case RX_ANY: return b != '\n';
    case RX_CLASS: return !(n[3 + (b >> 3)] & (1 << (b & 7)));
    case RX_LITERAL: return b == n[4];
    case RX_WORD: return chr_is_word(b);
    case RX_NONWORD: return !chr_is_word(b);
    case RX_SPACE: return chr_is_space(b);
    case RX_NONSPACE: return !chr_is_space(b) && (counted || b != 0);
    case RX_DIGIT: return chr_is_digit(static_cast<uint8_t>(b));
    case RX_NONDIGIT: return !chr_is_digit(static_cast<uint8_t>(b));
    }
    return true;
}

// The two byte sets of the walk over the subject (see first_bytes in
// REGEXP); when both hold every byte they tell it nothing and none is kept.
constexpr int kFirstDepth = 2;
using BYTE_SETS = std::array<std::array<uint8_t, 32>, kFirstDepth>;

using BYTE_SET = std::array<uint8_t, 32>;  // SET bit = the byte is in

void add_byte(BYTE_SET &set, int b) { set[b >> 3] |= static_cast<uint8_t>(1 << (b & 7)); }

// Adds the bytes a one-byte node accepts (as one_byte_accepts says) to set.
// Compiles of run-time patterns are frequent: the fixed classes are made
// once, a class is its bitmap inverted, a literal one byte.
void add_node_bytes(BYTE_SET &set, const uint8_t *n, bool counted) {
    static const auto fixed = [] {
        std::array<std::array<BYTE_SET, 2>, RX_OP_COUNT> t{};
        for (uint8_t op = 0; op < RX_OP_COUNT; op++) {
            if (op == RX_LITERAL || op == RX_CLASS) continue;  // they carry their bytes
            const uint8_t node[40] = {op};  // room for any operand one_byte_accepts reads
            for (int c = 0; c < 2; c++)
                for (int b = 0; b < 256; b++)
                    if (one_byte_accepts(node, b, c != 0)) add_byte(t[op][static_cast<size_t>(c)], b);
        }
        return t;
    }();
    if (*n == RX_LITERAL) {
        add_byte(set, n[4]);
    } else if (*n == RX_CLASS) {
        for (size_t i = 0; i < 32; i++) set[i] |= static_cast<uint8_t>(~n[3 + i]);
    } else {
        const BYTE_SET &f = fixed[*n < RX_OP_COUNT ? *n : 0][counted ? 1 : 0];
        for (size_t i = 0; i < 32; i++) set[i] |= f[i];
    }
}

void keep_bytes(REGEXP *r, const BYTE_SETS &sets) {
    bool all = true;
    for (auto &set : sets)
        for (uint8_t x : set) all = all && x == 0xFF;
    if (all) return;
    r->first_bytes = static_cast<uint8_t *>(mem_alloc(sizeof sets));
    memcpy(r->first_bytes, sets.data(), sizeof sets);
}

// The bytes a match can have at its first and at its second position, for
// the plain walk over every position (a top-level alternation has no start
// string and no start class), which skips the positions these rule out.
// A walk item is a node and the offset from the match start at which it
// begins; nodes that consume nothing pass their offset on. Past what can be
// followed (the end of the program, a back-reference, `$`) every byte is
// possible at the later offsets. Each item is visited once, so the loops of
// complex counts end.
void first_bytes(REGEXP *r) {
    BYTE_SETS sets{};
    auto any_from = [&](int depth) {
        for (int d = depth; d < kFirstDepth; d++) sets[static_cast<size_t>(d)].fill(0xFF);
    };
    auto add_node = [&](int depth, const uint8_t *n, bool counted) {
        add_node_bytes(sets[static_cast<size_t>(depth)], n, counted);
    };
    std::vector<bool> seen(static_cast<size_t>(C.size + 1) * kFirstDepth);
    std::vector<std::pair<int32_t, int>> todo{{1, 0}};
    auto walk = [&](int32_t p, int depth) {
        if (p != kDummy && depth < kFirstDepth) todo.push_back({p, depth});
    };
    while (!todo.empty()) {
        auto [p, depth] = todo.back();
        todo.pop_back();
        size_t key = static_cast<size_t>(p) * kFirstDepth + static_cast<size_t>(depth);
        if (seen[key]) continue;
        seen[key] = true;
        uint8_t op = C.prog[p];
        switch (op) {
        case RX_END:
        case RX_BACKREF:
            any_from(depth);
            break;
        case RX_EOL:  // before the end only a newline ends a line
            add_byte(sets[static_cast<size_t>(depth)], '\n');
            any_from(depth + 1);
            break;
        case RX_LITERAL: {
            int len = C.prog[p + 3];
            for (int d = depth; d < kFirstDepth && d - depth < len; d++)
                add_byte(sets[static_cast<size_t>(d)], C.prog[p + 4 + d - depth]);
            walk(next_of(p), depth + len);
            break;
        }
        case RX_STAR:
        case RX_PLUS:
        case RX_REPEAT: {
            auto [min, max, operand] = rx_count_of(C.prog + p);
            // k repeats of the operand, then the follower at depth + k
            for (int d = depth; d < kFirstDepth; d++)
                if (max > d - depth) add_node(d, operand, true);
            for (long k = min; k <= max && depth + k < kFirstDepth; k++)
                walk(next_of(p), depth + static_cast<int>(k));
            break;
        }
        case RX_BRANCH:
            for (int32_t b = p; b != kDummy && C.prog[b] == RX_BRANCH; b = next_of(b)) walk(b + 4, depth);
            break;
        case RX_BOL: case RX_BOUNDARY: case RX_NONBOUNDARY: case RX_OPEN: case RX_CLOSE: case RX_EMPTY:
        case RX_BACK:
            walk(next_of(p), depth);
            break;
        default:
            if (!rx_simple(op)) {
                any_from(depth);
                break;
            }
            add_node(depth, C.prog + p, false);
            walk(next_of(p), depth + 1);
        }
    }
    // The subject is folded before the walk; both cases keep the sets sound
    // whatever is folded.
    if (C.fold)
        for (auto &set : sets)
            for (int b = 'A'; b <= 'Z'; b++)
                if (rx_byte_in(set.data(), static_cast<uint8_t>(b)) || rx_byte_in(set.data(), static_cast<uint8_t>(b + 32))) {
                    add_byte(set, b);
                    add_byte(set, b + 32);
                }
    keep_bytes(r, sets);
}

// The bytes a one-byte start class accepts, for the walk to test by table.
void start_class_bytes(REGEXP *r) {
    BYTE_SETS sets{};
    sets[1].fill(0xFF);
    add_node_bytes(sets[0], r->start_class, false);
    keep_bytes(r, sets);
}

// --- scan paths ---------------------------------------------------------

// The paths a match can begin along (RX_SCAN), for the walk over every
// position. A path follows one choice at each alternation from the start of
// the program and records, offset by offset from the match start, the bytes
// its nodes consume there; zero-width nodes add nothing. It ends where the
// offsets stop being fixed (a count past its minimum, a back-reference), at
// the end of the program, or after RX_SCAN_DEPTH offsets. The nodes a path
// passes come first in every attempt along it, so a position where no
// path's bytes are found cannot begin a match (nor reach a node that would
// stop the run). More paths than fit, a loop without width, or a path
// without an offset that admits one byte only: no scan.
constexpr int kScanSteps = 512;

// The one byte a set holds; -1 when it is empty, 256 when it holds more.
int only_byte(const BYTE_SET &set) {
    uint64_t words[4];
    memcpy(words, set.data(), sizeof words);
    int byte = -1;
    for (size_t k = 0; k < 4; k++) {
        if (!words[k]) continue;  // eight bitmap bytes at a time
        for (size_t i = 8 * k; i < 8 * k + 8; i++) {
            uint8_t x = set[i];
            if (!x) continue;
            if (byte >= 0 || (x & (x - 1))) return 256;
            byte = static_cast<int>(i * 8) + std::countr_zero(x);
        }
    }
    return byte;
}

void scan_paths(REGEXP *r) {
    struct WAY {
        int32_t node;
        int depth;
        std::array<BYTE_SET, RX_SCAN_DEPTH> sets;
    };
    // Every way begun ends as a path, so more begun than fit is the end.
    // Only the sets below a way's depth hold anything.
    WAY ways[RX_SCAN_PATHS];
    int begun = 1, ended = 0;
    ways[0].node = 1;
    ways[0].depth = 0;
    auto next_set = [](WAY &w) -> BYTE_SET & {
        BYTE_SET &set = w.sets[static_cast<size_t>(w.depth++)];
        set.fill(0);
        return set;
    };
    int steps = 0;
    for (; ended < begun; ended++) {
        WAY &w = ways[ended];
        for (bool going = true; going && w.depth < RX_SCAN_DEPTH;) {
            if (++steps > kScanSteps) return;
            int32_t p = w.node;
            uint8_t op = C.prog[p];
            w.node = next_of(p);
            switch (op) {
            case RX_LITERAL:
                for (int i = 0; i < C.prog[p + 3] && w.depth < RX_SCAN_DEPTH; i++)
                    add_byte(next_set(w), C.prog[p + 4 + i]);
                break;
            case RX_BRANCH:
                w.node = p + 4;
                if (next_is_branch(p))
                    for (int32_t b = next_of(p); b != kDummy && C.prog[b] == RX_BRANCH; b = next_of(b)) {
                        if (begun == RX_SCAN_PATHS) return;
                        WAY &other = ways[begun++];
                        other.node = b + 4;
                        other.depth = w.depth;
                        std::copy_n(w.sets.begin(), w.depth, other.sets.begin());
                    }
                break;
            case RX_STAR:
            case RX_PLUS:
            case RX_REPEAT: {
                auto [min, max, operand] = rx_count_of(C.prog + p);
                // A count of anything else stops the run where it stands.
                if (!rx_simple(*operand) && !(*operand == RX_LITERAL && operand[3] == 1)) {
                    going = false;
                    break;
                }
                for (long k = 0; k < min && w.depth < RX_SCAN_DEPTH; k++)
                    add_node_bytes(next_set(w), operand, true);
                going = min == max;
                break;
            }
            case RX_BOL: case RX_EOL: case RX_BOUNDARY: case RX_NONBOUNDARY: case RX_OPEN: case RX_CLOSE:
            case RX_EMPTY: case RX_BACK:
                break;
            default:
                if (rx_simple(op)) add_node_bytes(next_set(w), C.prog + p, false);
                else going = false;  // the end, a back-reference
            }
            if (w.node == kDummy) going = false;
        }
    }

    // The keys: the rarest two offsets of each path that admit one byte. Of
    // equally rare seconds, the one farthest from the first: neighbouring
    // bytes of a text go together more often (a digit after a blank).
    int keep[RX_SCAN_PATHS], kept = 0;
    int best[RX_SCAN_PATHS][2], best_byte[RX_SCAN_PATHS][2];
    for (int i = 0; i < ended; i++) {
        WAY &w = ways[i];
        int *at = best[kept], *key = best_byte[kept];
        at[0] = at[1] = -1;
        int only[RX_SCAN_DEPTH];
        bool never = false;  // an offset that admits no byte: no match goes along it
        for (int d = 0; d < w.depth; d++) {
            BYTE_SET &set = w.sets[static_cast<size_t>(d)];
            // The subject is folded before the walk: no capital is ever there.
            if (C.fold) {
                static const BYTE_SET capitals = [] {
                    BYTE_SET c{};
                    for (int b = 'A'; b <= 'Z'; b++) add_byte(c, b);
                    return c;
                }();
                for (size_t k = 0; k < 32; k++) set[k] &= static_cast<uint8_t>(~capitals[k]);
            }
            only[d] = only_byte(set);
            never = never || only[d] < 0;
            if (only[d] >= 0 && only[d] <= 255 && (at[0] < 0 || freq_table[only[d]] < freq_table[key[0]]))
                at[0] = d, key[0] = only[d];
        }
        for (int d = 0; d < w.depth && at[0] >= 0; d++) {
            if (d == at[0] || only[d] < 0 || only[d] > 255) continue;
            int f = freq_table[only[d]];
            if (at[1] < 0 || f < freq_table[key[1]] ||
                (f == freq_table[key[1]] && std::abs(d - at[0]) > std::abs(at[1] - at[0])))
                at[1] = d, key[1] = only[d];
        }
        if (never) continue;
        if (at[0] < 0) return;
        if (at[1] < 0) at[1] = at[0], key[1] = key[0];
        keep[kept++] = i;
    }
    RX_SCAN *scan = static_cast<RX_SCAN *>(malloc(sizeof(RX_SCAN)));
    scan->npaths = static_cast<uint8_t>(kept);
    scan->reach = 0;
    scan->least = RX_SCAN_DEPTH;
    for (int j = 0; j < kept; j++) {
        const WAY &w = ways[keep[j]];
        RX_SCAN_PATH &path = scan->path[j];
        for (int k = 0; k < 2; k++) {
            path.key_at[k] = static_cast<uint8_t>(best[j][k]);
            memset(path.keys[k], best_byte[j][k], sizeof path.keys[k]);
            scan->reach = std::max(scan->reach, static_cast<uint8_t>(best[j][k] + 1));
        }
        path.span = static_cast<uint8_t>(w.depth);
        scan->least = std::min(scan->least, path.span);
        for (int d = 0; d < w.depth; d++) memcpy(path.sets[d], w.sets[static_cast<size_t>(d)].data(), 32);
    }
    r->scan = scan;
}

void parse_pass() {
    C.next_group = 1;
    C.pos = C.work;
    byte(RX_MAGIC);
    int flags = 0;
    reg(false, &flags);
}

}  // namespace

REGEXP *rx_compile(char *start, char *end, int fold) {
    if (!start) err_fatal("NULL regexp argument");
    // A fatal error in an earlier compile left its texts behind.
    if (C.copy_owned) free(C.copy);
    free(C.work);
    size_t len = static_cast<size_t>(end - start);
    C.copy = text_dup_counted(start, static_cast<uint32_t>(len));
    C.copy_owned = true;
    C.work = text_dup_counted(start, static_cast<uint32_t>(len));
    C.end = C.work + len;
    C.fold = fold != 0;
    C.rewrites = 0;
    C.backref_seen = false;

    C.sizing = true;
    C.size = 0;
    parse_pass();
    if (C.size >= 32767) fail("regexp too big");
    REGEXP *r = static_cast<REGEXP *>(mem_try_calloc(1, sizeof(REGEXP) + static_cast<size_t>(C.size) + 1));
    if (!r) fail("regexp out of space");
    if (C.rewrites) memcpy(C.work, C.copy, len);

    r->pattern_length = int16_of(static_cast<long long>(len));
    r->pattern_copy = C.copy;
    C.sizing = false;
    C.prog = rx_program(r);
    C.emit = 0;
    parse_pass();
    if (C.emit != C.size) err_fatal("panic: rx_compile");

    VOSK_ASSERT(rx_program_well_formed(rx_program(r), C.size));
    r->must_back = -1;
    optimise(r);
    if (r->start_class && *r->start_class != RX_BOUNDARY && *r->start_class != RX_NONBOUNDARY)
        start_class_bytes(r);
    // A back-reference sees what an earlier failed attempt left in the
    // working positions, so with one every position must still be tried.
    else if (!r->start_string && !r->start_class && !(r->anchor_flags & RXA_START) && !C.backref_seen) {
        first_bytes(r);
        scan_paths(r);
    }
    // One alternative of one count, with nothing behind it (the first node
    // is at 1, its operand at 5).
    auto ends_at = [](int32_t p) { return next_of(p) != kDummy && C.prog[next_of(p)] == RX_END; };
    uint8_t op = C.prog[5];
    if (ends_at(1) && (op == RX_STAR || op == RX_PLUS || op == RX_REPEAT) && ends_at(5)) r->lone_count = C.prog + 5;
    r->fold = C.fold ? 1 : 0;
    r->nparens = static_cast<uint16_t>(C.next_group - 1);
    r->start_ptrs = static_cast<char **>(mem_calloc(static_cast<size_t>(C.next_group), sizeof(char *)));
    r->end_ptrs = static_cast<char **>(mem_calloc(static_cast<size_t>(C.next_group), sizeof(char *)));

    C.copy_owned = false;  // the REGEXP has it now
    free(C.work);
    C.work = nullptr;
    C.prog = nullptr;
    return r;
}

void rx_free(REGEXP *r) {
    if (!r) return;
    free(r->pattern_copy);
    free(r->subject_copy);
    if (r->must_string) str_release(r->must_string);
    if (r->start_string) str_release(r->start_string);
    free(r->first_bytes);
    free(r->scan);
    free(r->start_ptrs);
    free(r->end_ptrs);
    free(r);
}

STR *rx_start_string(REGEXP *r) { return r->start_string; }
STR **rx_must_string(REGEXP *r) { return &r->must_string; }
bool rx_anchored(REGEXP *r) { return (r->anchor_flags & RXA_START) != 0; }
