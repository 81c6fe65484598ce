// Pattern matcher: the leftmost match of a compiled pattern. Subjects that
// cannot match are rejected by the must-contain string first (a string that
// keeps being found without saving work is dropped); anchoring, the start
// string, the start class or else the scan paths (or the set of bytes a
// match can begin with) then choose the positions tried; the filters skip
// only positions where no match can begin, and a walk that fails leaves what
// trying every position leaves. At each position the node program is run by a
// recursive backtracking interpreter. Repeats of one-byte nodes are counted
// without recursion and backed off greedily.
//
// Groups record their positions on the way back from a successful rest of
// the match, so a group inside a loop keeps its last iteration. After a
// match the positions are made to point into a copy that this REGEXP owns
// whenever the caller may change its subject and someone may read them.
#include "regex/regexp.h"
#include "platform/chars.h"
#include "values/mem.h"
#include "values/search.h"
#include "values/stack_guard.h"
#include "values/narrow.h"
#include "values/messages.h"
#include "values/magic.h"
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

REGEXP *cur;
uint8_t *prog;
char *line_start;     // the search start: ^ there is decided by prev_char
char *subj_end;
char *input;
char *req_end;
int prev_char;
// Working group positions, shared by all patterns; they only grow.
char **work_start;
char **work_end;
int work_cap;

inline uint8_t at(const char *p) { return static_cast<uint8_t>(*p); }
inline bool at_end() { return input >= subj_end; }
inline bool class_has(const uint8_t *bitmap, uint8_t c) { return !(bitmap[c >> 3] & (1 << (c & 7))); }

[[noreturn]] void corrupt(const char *what) { err_fatal("/%s/: %s", cur->pattern_copy, what); }

// How many times in a row a one-byte node matches from the input position,
// at most max; the input position moves past them.
long count_run(const uint8_t *operand, long max) {
    char *scan = input;
    char *limit = subj_end;
    if (max < 0) max = 0;
    if (max != RX_NO_LIMIT && max < limit - scan) limit = scan + max;
    switch (*operand) {
    case RX_ANY: while (scan < limit && *scan != '\n') scan++; break;
    case RX_LITERAL: {
        char c = static_cast<char>(operand[4]);
        while (scan < limit && *scan == c) scan++;
        break;
    }
    case RX_CLASS: while (scan < limit && class_has(operand + 3, at(scan))) scan++; break;
    case RX_WORD: while (scan < limit && chr_is_word(at(scan))) scan++; break;
    case RX_NONWORD: while (scan < limit && !chr_is_word(at(scan))) scan++; break;
    case RX_SPACE: while (scan < limit && chr_is_space(at(scan))) scan++; break;
    case RX_NONSPACE: while (scan < limit && !chr_is_space(at(scan))) scan++; break;
    case RX_DIGIT: while (scan < limit && chr_is_digit(at(scan))) scan++; break;
    case RX_NONDIGIT: while (scan < limit && !chr_is_digit(at(scan))) scan++; break;
    default: corrupt("internal regexp foulup");
    }
    long n = scan - input;
    input = scan;
    return n;
}

bool group_ok(int n) { return n > 0 && n <= cur->nparens && n < work_cap; }

bool rx_match(uint8_t *node) {
    stack_check();
    while (node) {
        uint8_t *next = rx_next(node);
        uint8_t op = *node;
        switch (op) {
        case RX_END:
            return true;
        case RX_BOL:
            if (input == line_start ? prev_char != '\n' : (input[-1] != '\n' || at_end())) return false;
            break;
        case RX_EOL:
            if (!at_end() && *input != '\n') return false;
            if (!mg_multiline && subj_end - input > 1) return false;
            break;
        case RX_ANY:
            if (at_end() || *input == '\n') return false;
            input++;
            break;
        case RX_CLASS:
            if (at_end() || !class_has(node + 3, at(input))) return false;
            input++;
            break;
        case RX_LITERAL: {
            long len = node[3];
            const uint8_t *lit = node + 4;
            if (lit[0] != at(input) || subj_end - input < len) return false;
            if (len > 1 && memcmp(lit, input, static_cast<size_t>(len)) != 0) return false;
            input += len;
            break;
        }
        case RX_WORD:
            if (!chr_is_word(at(input))) return false;
            input++;
            break;
        case RX_NONWORD:
            if (at_end() || chr_is_word(at(input))) return false;
            input++;
            break;
        case RX_BOUNDARY:
        case RX_NONBOUNDARY: {
            bool before = chr_is_word(input == line_start ? prev_char : at(input - 1));
            bool here = chr_is_word(at(input));
            if ((before != here) != (op == RX_BOUNDARY)) return false;
            break;
        }
        case RX_SPACE:
            if (at_end() || !chr_is_space(at(input))) return false;
            input++;
            break;
        case RX_NONSPACE:
            if (*input == 0 || chr_is_space(at(input))) return false;
            input++;
            break;
        case RX_DIGIT:
            if (!chr_is_digit(at(input))) return false;
            input++;
            break;
        case RX_NONDIGIT:
            if (at_end() || chr_is_digit(at(input))) return false;
            input++;
            break;
        case RX_BACKREF: {
            int n = rx_read16(node + 3);
            // A group the pattern does not have never took part.
            if (n <= 0 || n > cur->nparens || n >= work_cap) return false;
            char *s = work_start[n], *e = work_end[n];
            // Unset, or an end from an earlier iteration before a newer start.
            if (!s || !e || e < s) return false;
            long len = e - s;
            if (len == 0) break;
            if (*s != *input || subj_end - input < len) return false;
            if (len > 1 && memcmp(s, input, static_cast<size_t>(len)) != 0) return false;
            input += len;
            break;
        }
        case RX_OPEN: {
            int n = rx_read16(node + 3);
            if (!group_ok(n)) corrupt("corrupted regexp program");
            if (!next) corrupt("corrupted regexp pointers");
            char *here = input;
            work_start[n] = here;
            if (!rx_match(next)) return false;
            if (!cur->start_ptrs[n]) cur->start_ptrs[n] = here;
            return true;
        }
        case RX_CLOSE: {
            int n = rx_read16(node + 3);
            if (!group_ok(n)) corrupt("corrupted regexp program");
            if (!next) corrupt("corrupted regexp pointers");
            char *here = input;
            work_end[n] = here;
            if (!rx_match(next)) return false;
            if (!cur->end_ptrs[n]) cur->end_ptrs[n] = here;
            if (cur->last_paren < n) cur->last_paren = static_cast<uint16_t>(n);
            return true;
        }
        case RX_BRANCH: {
            if (!next || *next != RX_BRANCH) {
                next = node + 4;  // no choice: no recursion
                break;
            }
            char *save = input;
            for (uint8_t *b = node; b && *b == RX_BRANCH; b = rx_next(b)) {
                input = save;
                if (rx_match(b + 4)) return true;
            }
            input = save;
            return false;
        }
        case RX_STAR:
        case RX_PLUS:
        case RX_REPEAT: {
            long min = op == RX_PLUS ? 1 : 0, max = RX_NO_LIMIT;
            uint8_t *operand = node + 4;
            if (op == RX_REPEAT) {
                min = rx_read16(node + 3);
                max = rx_read16(node + 5);
                operand = node + 8;
            }
            if (!next) corrupt("corrupted regexp pointers");
            int required = *next == RX_LITERAL ? next[4] : -1;
            char *from = input;
            long n = count_run(operand, max);
            // Only the longest count can be followed by $.
            if (!mg_multiline && *next == RX_EOL && n > min) min = n;
            if (*next == RX_END) {  // nothing follows: the longest count is the match
                input = from + n;
                return n >= min;
            }
            for (; n >= min; n--) {
                if (required < 0 || at(from + n) == required) {
                    input = from + n;
                    if (rx_match(next)) return true;
                }
            }
            return false;
        }
        case RX_BACK:
        case RX_EMPTY:
            break;
        default:
            fprintf(stdout, "%x %d\n", static_cast<unsigned>(node - prog), node[1]);
            fflush(stdout);
            corrupt("regexp memory corruption");
        }
        if (!next) corrupt("corrupted regexp pointers");
        node = next;
    }
    return false;
}

bool tried;

// An attempt of a program that is one count of a one-byte node: what
// rx_match does for it, without walking the program to get there.
bool lone_count_match(const uint8_t *node) {
    stack_check();
    auto [min, max, operand] = rx_count_of(node);
    return count_run(operand, max) >= min;
}

bool try_at(char *p) {
    tried = true;
    input = p;
    if (cur->nparens > 0)
        for (int i = 0; i <= cur->nparens; i++) cur->start_ptrs[i] = cur->end_ptrs[i] = nullptr;
    cur->last_paren = 0;
    const uint8_t *lone = cur->lone_count;
    if ((lone ? lone_count_match(lone) : rx_match(prog + 1)) && input >= req_end) {
        cur->start_ptrs[0] = p;
        cur->end_ptrs[0] = input;
        return true;
    }
    return false;
}

// The last position worth trying when a match spans at least minlen bytes,
// or null when none is left from s.
char *shortened(char *s, char *end, long minlen) {
    long cut = minlen > 0 ? minlen - 1 : 0;
    if (end - s < cut) return nullptr;
    return end - cut;
}

// Sixteen bytes at a time, in the compiler's vector registers where it has
// them; loads go through memcpy, so a position needs no alignment.
typedef uint8_t BYTES16 __attribute__((vector_size(16)));

inline BYTES16 load16(const void *p) {
    BYTES16 v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Bit j set where byte j of a comparison result is set (all ones).
inline uint32_t lanes_of(BYTES16 eq) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(eq)));
#else
    uint32_t m = 0;
    for (int j = 0; j < 16; j++) m |= static_cast<uint32_t>(eq[j] & 1) << j;
    return m;
#endif
}

// Whether the bytes of some scan path are at p.
bool scan_fits(const RX_SCAN *scan, const char *p, const char *end) {
    for (int i = 0; i < scan->npaths; i++) {
        const RX_SCAN_PATH &path = scan->path[i];
        if (end - p < path.span) continue;
        int d = 0;
        while (d < path.span && rx_byte_in(path.sets[d], at(p + d))) d++;
        if (d == path.span) return true;
    }
    return false;
}

// The walk over every position from s to lim by the scan paths: the keys of
// all paths are compared at sixteen positions at once, and a position is
// tried only where some path's keys, and then all its bytes, stand. A block
// reads its keys from their offsets while those lie before the end; the last
// positions take theirs from the key masks of the subject's last 32 bytes,
// each shifted to its offset, so nothing past the end is read and a key
// past it is simply absent. A subject shorter than that is copied to the end
// of a window of 32 bytes, whose bytes before it are never looked at. N is
// the number of paths when it is small enough for the keys to stay in
// registers, else 0.
template <int N>
bool scan_search(char *s, char *lim, char *end) {
    const RX_SCAN *scan = cur->scan;
    const int n = N ? N : scan->npaths;
    constexpr int K = 2 * (N ? N : RX_SCAN_PATHS);
    BYTES16 keys[K];
    int key_at[K];
    for (int i = 0; i < 2 * n; i++) {
        keys[i] = load16(scan->path[i / 2].keys[i % 2]);
        key_at[i] = scan->path[i / 2].key_at[i % 2];
    }
    // Past the end of the shortest path no match begins.
    if (end - lim < scan->least) lim = end - scan->least;
    // The candidates among the sixteen positions from q, one bit each.
    auto tries = [&](char *q, uint32_t hits) {
        for (; hits; hits &= hits - 1) {
            char *p = q + std::countr_zero(hits);
            if (p > lim) return -1;
            if (scan_fits(scan, p, end) && try_at(p)) return 1;
        }
        return 0;
    };
    char *q = s;
    const long direct = 16 + scan->reach;  // bytes a block reads from its first position
    for (; q <= lim && end - q >= direct; q += 16) {
        BYTES16 hit{};
        for (int i = 0; i < n; i++)
            hit |= (BYTES16)(load16(q + key_at[2 * i]) == keys[2 * i]) &
                   (BYTES16)(load16(q + key_at[2 * i + 1]) == keys[2 * i + 1]);
        if (uint32_t hits = lanes_of(hit))
            if (int r = tries(q, hits)) return r > 0;
    }
    if (q > lim) return false;
    const char *window = end - 32;
    char pad[32];
    if (end - line_start < 32) {
        long len = end - line_start;
        memset(pad, 0, sizeof pad);
        memcpy(pad + 32 - len, line_start, static_cast<size_t>(len));
        window = pad;
    }
    BYTES16 low = load16(window), high = load16(window + 16);
    uint64_t masks[K];  // bit j: byte end - 32 + j is the key
    for (int i = 0; i < 2 * n; i++)
        masks[i] = lanes_of((BYTES16)(low == keys[i])) | uint64_t{lanes_of((BYTES16)(high == keys[i]))} << 16;
    for (; q <= lim; q += 16) {
        long back = 32 - (end - q);  // bit of q's byte
        uint64_t hits = 0;
        for (int i = 0; i < n; i++)
            hits |= (masks[2 * i] >> (back + key_at[2 * i])) & (masks[2 * i + 1] >> (back + key_at[2 * i + 1]));
        if (int r = tries(q, static_cast<uint32_t>(hits & 0xFFFF))) return r > 0;
    }
    return false;
}

bool scan_search_any(char *s, char *lim, char *end) {
    switch (cur->scan->npaths) {
    case 1: return scan_search<1>(s, lim, end);
    case 2: return scan_search<2>(s, lim, end);
    case 3: return scan_search<3>(s, lim, end);
    case 4: return scan_search<4>(s, lim, end);
    default: return scan_search<0>(s, lim, end);
    }
}

// The attempts, by the header's search data; s is the first start allowed.
bool search(char *start, char *s, char *end, long minlen) {
    REGEXP *r = cur;
    if (r->anchor_flags & RXA_START) {
        if (try_at(start)) return true;
        if (!mg_multiline && !(r->anchor_flags & RXA_IMPLICIT)) return false;
        char *lim = shortened(s, end, minlen);
        if (!lim) return false;
        if (s > start) s--;
        for (; s < lim; s++)
            if (*s == '\n' && s + 1 < lim && try_at(s + 1)) return true;
        return false;
    }
    if (STR *ss = r->start_string) {
        if (r->anchor_flags & RXA_SKIP_RUN) {
            char c = ss->buf[0];
            while (s < end) {
                if (*s != c) {
                    s++;
                    continue;
                }
                if (try_at(s)) return true;
                do s++;
                while (s < end && *s == c);
                if (s < end) s++;
            }
            return false;
        }
        bool skip_table = (ss->flags & SF_SKIPTAB) && !(ss->flags & SF_FOLDTAB);
        while (s <= end) {
            char *f = skip_table ? bm_find(s, end, ss) : text_find_counted(s, end, ss->buf, ss->buf + ss->length);
            if (!f) return false;
            if (try_at(f)) return true;
            s = f + 1;
        }
        return false;
    }
    if (const uint8_t *cls = r->start_class) {
        char *lim = shortened(s, end, minlen);
        if (!lim) return false;
        if (*cls == RX_BOUNDARY || *cls == RX_NONBOUNDARY) {
            if (minlen > 0) {
                if (lim == s) return false;
                lim--;
            }
            // Word-ness of the byte before the walk's first position.
            bool word = chr_is_word(s == start ? prev_char : at(s - 1));
            bool boundary = *cls == RX_BOUNDARY;
            for (; s < lim; s++) {
                bool w = chr_is_word(at(s));
                if (boundary ? w != word : w == word) {
                    if (boundary) word = w;
                    if (try_at(s)) return true;
                } else if (!boundary) {
                    word = !word;
                }
            }
            if (minlen > 0 || (boundary ? word : !word)) return try_at(lim);
            return false;
        }
        const uint8_t *accepted = r->first_bytes;
        bool mark = true;
        for (; s < lim; s++) {
            if (!accepted || rx_byte_in(accepted, at(s))) {
                if (mark && try_at(s)) return true;
                mark = !(r->anchor_flags & RXA_SKIP_RUN);
            } else {
                mark = true;
            }
        }
        return false;
    }
    char *lim = shortened(s, end, minlen);
    if (!lim) return false;
    // Every position counts as tried, as without the filters below: a search
    // that fails clears the group positions whatever the filters skipped.
    tried = true;
    if (r->scan) return scan_search_any(s, lim, end);
    if (const uint8_t *first = r->first_bytes) {
        // Only where the next two bytes can begin a match (a byte past the
        // end is not looked at).
        const uint8_t *second = first + 32;
        for (; s <= lim; s++) {
            if (s < end && (!rx_byte_in(first, at(s)) || (s + 1 < end && !rx_byte_in(second, at(s + 1)))))
                continue;
            if (try_at(s)) return true;
        }
        return false;
    }
    for (; s <= lim; s++)
        if (try_at(s)) return true;
    return false;
}

}  // namespace

int rx_exec(REGEXP *r, char *start, char *end, char *base, int min_end, STR *studied, int keep_base) {
    if (!r || !start) err_fatal("NULL regexp parameter");
    cur = r;
    prog = rx_program(r);
    if (start == base) prev_char = '\n';
    else {
        prev_char = at(start - 1);
        if (prev_char == '\n' && !mg_multiline) prev_char = 0;
    }
    if (prog[0] != RX_MAGIC) corrupt("corrupted regexp program");

    char *const orig_start = start;
    char *const orig_end = end;
    char *folded = nullptr;
    if (r->fold) {
        size_t len = static_cast<size_t>(end - start);
        folded = static_cast<char *>(mem_alloc(len + 1));
        for (size_t i = 0; i <= len; i++) {
            uint8_t c = at(start + i);
            folded[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        start = folded;
        end = folded + len;
    }

    long minlen = 0;
    char *s = start;
    tried = false;
    STR *m = r->must_string;
    if (m && (!(r->anchor_flags & RXA_START) || (mg_multiline && r->must_back >= 0))) {
        char *found = nullptr;
        if (orig_start == base && studied && studied->buf == base) {
            char *f = study_find(studied, m);
            if (f && f - studied->buf <= end - start) found = start + (f - studied->buf);
        } else {
            found = bm_find(start, end, m);
        }
        if (!found) {
            m->num.counter = int32_of(static_cast<long long>(m->num.counter) + 1);
            free(folded);
            return 0;
        }
        if (r->must_back >= 0) {
            s = found - start < r->must_back ? start : found - r->must_back;
            minlen = r->must_back + static_cast<long>(m->length);
        } else {
            m->num.counter = int32_of(static_cast<long long>(m->num.counter) - 1);
            if (m->num.counter < 0) {
                str_release(m);
                r->must_string = nullptr;
                minlen = 0;
            } else {
                minlen = m->length;
            }
        }
    }

    line_start = start;
    subj_end = end;
    req_end = start + min_end;
    int want = r->nparens + 1 > 10 ? r->nparens + 1 : 10;
    if (want > work_cap) {
        work_start = static_cast<char **>(mem_realloc(work_start, sizeof(char *) * static_cast<size_t>(want)));
        work_end = static_cast<char **>(mem_realloc(work_end, sizeof(char *) * static_cast<size_t>(want)));
        work_cap = want;
    }
    // Only this pattern's groups are read: a reference to any other fails.
    for (int i = 1; i <= r->nparens; i++) work_start[i] = work_end[i] = nullptr;

    if (!search(start, s, end, minlen)) {
        // Failed attempts leave partial positions, perhaps into the folded
        // copy; clear them so that nothing points at freed or stale text.
        if (tried) {
            r->start_ptrs[0] = r->end_ptrs[0] = nullptr;
            for (int i = 1; i <= r->nparens; i++) r->start_ptrs[i] = r->end_ptrs[i] = nullptr;
            r->last_paren = 0;
        }
        free(folded);
        return 0;
    }

    r->subject_begin = base;
    r->subject_end = orig_end;
    if ((!keep_base && (r->nparens > 0 || exec_match_vars)) || r->fold) {
        char *origin;
        if (keep_base) {
            origin = orig_start;  // only folding gets here
        } else {
            size_t length = static_cast<size_t>(orig_end - base);
            if (r->subject_copy != base) {
                char *copy = static_cast<char *>(mem_alloc(length + 1));
                memcpy(copy, base, length);
                copy[length] = 0;
                free(r->subject_copy);
                r->subject_copy = copy;
                r->subject_begin = copy;
            }
            r->subject_end = r->subject_begin + length;
            origin = r->subject_begin + (orig_start - base);
        }
        for (int i = 0; i <= r->nparens; i++) {
            if (r->start_ptrs[i]) r->start_ptrs[i] = origin + (r->start_ptrs[i] - start);
            if (r->end_ptrs[i]) r->end_ptrs[i] = origin + (r->end_ptrs[i] - start);
        }
    }
    free(folded);
    return 1;
}
