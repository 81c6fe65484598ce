// Constant-string search. A constant searched for repeatedly carries a
// 256-byte skip table right behind its text's NUL (flag SF_SKIPTAB, folded
// with SF_FOLDTAB) and remembers its rarest byte, ranked by a fixed table of
// byte commonness. The skip-table scan serves unstudied subjects; a studied
// subject is searched by walking the occurrences of that rarest byte.
// Skip values are bytes: for constants of 256 bytes or more every value is
// limited to 255, which never exceeds a byte's true distance.
#include "values/mem.h"
#include "values/search.h"
#include "values/narrow.h"
#include "values/magic.h"
#include <array>
#include <cstdlib>
#include <cstring>

int16_t *study_first = nullptr;
int16_t *study_next = nullptr;
int16_t study_capacity = -1;
STR *study_subject = nullptr;

namespace {

constexpr std::array<uint8_t, 256> make_fold() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; c++) t[c] = static_cast<uint8_t>(c);
    for (int c = 'A'; c <= 'Z'; c++) {
        t[c] = static_cast<uint8_t>(c + 32);
        t[c + 32] = static_cast<uint8_t>(c);
    }
    return t;
}

// Bytes from rank 255 downwards to 134 (' ' and 'e' share 255); below them
// the bytes 0xFF..0x82 take 133..8, then the seven rarest.
constexpr char kCommonFirst[] =
    " etirs\nnao\tlcduhmpfg.,ywvkTSIbx-EC012RNOPMDL()\"=AjqzFHBWGU3459867:;'/_VYK*!"
    "><?$#+&%@[]{}\\|XJQZ^`~\x0c\x1b\x08\x02\x03\x04\x05\x06\x07"
    "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1c\x1d\x1e\x1f";
constexpr unsigned char kRarest[] = {0x0D, 0x81, 0x80, 0x7F, 0x0B, 0x01, 0x00};  // ranks 7..1

constexpr std::array<uint8_t, 256> make_freq() {
    std::array<uint8_t, 256> t{};
    int rank = 255;
    for (int i = 0; i < static_cast<int>(sizeof kCommonFirst) - 1; i++) {
        t[static_cast<unsigned char>(kCommonFirst[i])] = static_cast<uint8_t>(rank);
        if (i != 0) rank--;  // the first two share 255
    }
    for (int c = 0xFF; c >= 0x82; c--) t[c] = static_cast<uint8_t>(rank--);
    for (unsigned char c : kRarest) t[c] = static_cast<uint8_t>(rank--);
    return t;
}

constexpr auto kFold = make_fold();
constexpr auto kFreq = make_freq();

constexpr bool freq_is_complete() {
    int seen[256] = {};
    for (int c = 0; c < 256; c++) {
        if (kFreq[c] == 0) return false;
        seen[kFreq[c]]++;
    }
    for (int r = 1; r < 255; r++)
        if (seen[r] != 1) return false;
    return seen[255] == 2;
}
static_assert(freq_is_complete(), "every byte ranks, each rank once but 255 twice");
static_assert(kFreq['e'] == 255 && kFreq['t'] == 254 && kFreq['c'] == 244 && kFreq['b'] == 227 &&
              kFreq['0'] == 222 && kFreq['A'] == 208 && kFreq['!'] == 182 && kFreq[0x81] == 6 &&
              kFreq[0x0D] == 7 && kFreq[0x82] == 8);

inline bool same_byte(uint8_t subject, uint8_t constant, bool fold) {
    return subject == constant || (fold && kFold[subject] == constant);
}

// Compares n bytes at s with the constant's text, first byte first.
bool equal_at(const uint8_t *s, const uint8_t *c, uint32_t n, bool fold) {
    for (uint32_t i = 0; i < n; i++)
        if (!same_byte(s[i], c[i], fold)) return false;
    return true;
}

// The skip-table scan over [start, end), as offsets so that no pointer is
// formed beyond the subject.
char *bm_scan(char *start, char *end, STR *c) {
    uint32_t n = c->length;
    size_t len = static_cast<size_t>(end - start);
    if (n > len) return nullptr;
    if (n == 0) return start;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(start);
    const uint8_t *text = reinterpret_cast<const uint8_t *>(c->buf);
    const uint8_t *table = bm_table(c);
    bool fold = (c->flags & SF_FOLDTAB) != 0;
    size_t pos = n - 1;
    while (pos < len) {
        uint8_t k = table[s[pos]];
        if (k > 0) {
            pos += k;
            continue;
        }
        size_t i = 1;
        while (i < n && same_byte(s[pos - i], text[n - 1 - i], fold)) i++;
        if (i == n) return start + (pos - (n - 1));
        pos++;
    }
    return nullptr;
}

// Below this length a skip moves too little to pay for its table look-up
// and the branch it mispredicts.
constexpr uint32_t kShortConstant = 4;

// A short constant is found by its rarest byte: memchr to each occurrence,
// then a comparison around it. Candidates come left to right, so the first
// that compares is the leftmost occurrence, as the skip-table scan finds.
// Serves only a rarest byte that folding leaves alone.
char *rare_byte_scan(char *start, char *end, STR *c) {
    uint32_t n = c->length;
    size_t len = static_cast<size_t>(end - start);
    if (n > len) return nullptr;
    const uint8_t *text = reinterpret_cast<const uint8_t *>(c->buf);
    bool fold = (c->flags & SF_FOLDTAB) != 0;
    size_t p = bm_rare_pos(c);
    size_t from = p;
    size_t last = len - n + p;  // the rarest byte's last possible offset
    while (from <= last) {
        const void *hit = memchr(start + from, text[p], last - from + 1);
        if (!hit) return nullptr;
        size_t at = static_cast<size_t>(static_cast<const char *>(hit) - start) - p;
        if (equal_at(reinterpret_cast<const uint8_t *>(start + at), text, n, fold)) return start + at;
        from = at + p + 1;
    }
    return nullptr;
}

bool short_constant(const STR *c) {
    uint32_t n = c->length;
    if (n == 0 || n >= kShortConstant || c->bm_rare_pos >= n) return false;
    uint8_t rare = static_cast<uint8_t>(c->buf[c->bm_rare_pos]);
    return !(c->flags & SF_FOLDTAB) || kFold[rare] == rare;
}

}  // namespace

const uint8_t fold_table[256] = {
#define F(i) kFold[i]
#define R16(b) F(b), F(b + 1), F(b + 2), F(b + 3), F(b + 4), F(b + 5), F(b + 6), F(b + 7), \
    F(b + 8), F(b + 9), F(b + 10), F(b + 11), F(b + 12), F(b + 13), F(b + 14), F(b + 15)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef F
};
const uint8_t freq_table[256] = {
#define F(i) kFreq[i]
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef F
#undef R16
};

void bm_build(STR *c, int fold) {
    uint32_t n = c->length;
    str_reserve(c, n + 258);
    uint8_t *text = reinterpret_cast<uint8_t *>(c->buf);
    text[n] = 0;
    uint8_t *table = bm_table(c);
    uint8_t fill = static_cast<uint8_t>(n < 255 ? n : 255);
    bool set[256] = {};
    memset(table, fill, 256);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t b = text[n - 1 - i];
        if (set[b]) continue;  // the rightmost occurrence wins
        uint8_t v = static_cast<uint8_t>(i < 255 ? i : 255);
        table[b] = v;
        set[b] = true;
        if (fold) {
            table[kFold[b]] = v;
            set[kFold[b]] = true;
        }
    }
    c->flags |= SF_SKIPTAB;
    if (fold) c->flags |= SF_FOLDTAB;

    int best = 256;
    uint32_t best_pos = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t b = text[i];
        int rank = kFreq[b];
        if (fold && kFreq[kFold[b]] > rank) rank = kFreq[kFold[b]];
        if (rank < best) {
            best = rank;
            best_pos = i;
        }
    }
    c->magic_kind = n ? text[best_pos] : 0;
    c->bm_rare_pos = static_cast<uint16_t>(best_pos);
}

char *bm_find(char *start, char *end, STR *c) {
    if (!(c->flags & SF_SKIPTAB)) {
        if (c->length == 0 && !c->buf) return start;
        return text_find_counted(start, end, c->buf, c->buf + c->length);
    }
    uint32_t n = c->length;
    if ((c->flags & SF_TAIL) && !mg_multiline) {
        size_t len = static_cast<size_t>(end - start);
        if (n > len) return nullptr;
        const uint8_t *text = reinterpret_cast<const uint8_t *>(c->buf);
        // Before a final newline too, unless the constant ends in one itself.
        bool before_newline = len > 0 && end[-1] == '\n' && (n == 0 || text[n - 1] != '\n') && n < len;
        if (c->flags & SF_FOLDTAB) return bm_scan(end - n - (before_newline ? 1 : 0), end, c);
        char *at = end - n;
        if (n == 0 || (static_cast<uint8_t>(*at) == text[0] && equal_at(reinterpret_cast<uint8_t *>(at), text, n, false)))
            return at;
        if (before_newline) {
            at--;
            if (static_cast<uint8_t>(*at) == text[0] && equal_at(reinterpret_cast<uint8_t *>(at), text, n, false))
                return at;
        }
        return nullptr;
    }
    if (short_constant(c)) return rare_byte_scan(start, end, c);
    return bm_scan(start, end, c);
}

char *study_find(STR *subject, STR *c) {
    // A constant without a skip table (a statement short-cut's copy, say)
    // has no rarest-byte position to walk from: search it plainly.
    if (!(c->flags & SF_SKIPTAB)) return bm_find(subject->buf, subject->buf + subject->length, c);
    if (!study_first || !study_next) return nullptr;
    uint32_t n = c->length;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(subject->buf);
    uint32_t slen = subject->length;
    if (n == 0) return subject->buf;
    const uint8_t *text = reinterpret_cast<const uint8_t *>(c->buf);
    bool fold = (c->flags & SF_FOLDTAB) != 0;
    int32_t p = bm_rare_pos(c);
    int32_t pos = study_first[bm_rare_byte(c)];
    if (pos < 0) return nullptr;
    // A delta that is not positive means no further occurrence: the walk
    // only ever moves forward, so it always ends.
    auto advance = [&](int32_t at) -> int32_t {
        if (at < 0 || static_cast<uint32_t>(at) >= slen || at >= study_capacity) return -1;
        int16_t d = study_next[at];
        return d > 0 ? at + d : -1;
    };
    while (pos < p) {
        pos = advance(pos);
        if (pos < 0) return nullptr;
    }
    for (;;) {
        uint32_t from = static_cast<uint32_t>(pos - p);
        if (from + n > slen) return nullptr;  // runs into the end of the subject
        if (same_byte(s[from], text[0], fold) && equal_at(s + from + 1, text + 1, n - 1, fold))
            return subject->buf + from;
        pos = advance(pos);
        if (pos < 0) return nullptr;
    }
}

char *text_find(const char *haystack, const char *needle) {
    if (!*needle) return const_cast<char *>(haystack);
    for (const char *h = haystack; *h; h++) {
        if (*h != *needle) continue;
        const char *a = h + 1, *b = needle + 1;
        while (*b && *a == *b) a++, b++;
        if (!*b) return const_cast<char *>(h);
        if (!*a) return nullptr;  // the haystack ended during the comparison
    }
    return nullptr;
}

char *text_find_counted(const char *start, const char *end, const char *nstart, const char *nend) {
    size_t n = static_cast<size_t>(nend - nstart);
    if (static_cast<size_t>(end - start) < n) return nullptr;
    if (n == 0) return const_cast<char *>(start);
    const char *last = end - n;
    for (const char *p = start; p <= last; p++)
        if (*p == *nstart && memcmp(p + 1, nstart + 1, n - 1) == 0) return const_cast<char *>(p);
    return nullptr;
}

char *text_find_last(const char *start, const char *end, const char *nstart, const char *nend) {
    size_t n = static_cast<size_t>(nend - nstart);
    if (static_cast<size_t>(end - start) < n) return nullptr;
    if (n == 0) return const_cast<char *>(end);
    for (const char *p = end - n;; p--) {
        if (*p == *nstart && memcmp(p + 1, nstart + 1, n - 1) == 0) return const_cast<char *>(p);
        if (p == start) return nullptr;
    }
}

char *text_copy_until(char *dest, const char *from, const char *end, int delim, int *out_length) {
    char *d = dest;
    while (from < end) {
        if (*from == '\\' && from + 1 < end && from[1] == delim) {
            *d++ = *++from;
            from++;
        } else if (*from == '\\' && from + 1 < end && from[1] == '\\') {
            *d++ = *from++;
            *d++ = *from++;
        } else if (*from == delim) {
            break;
        } else {
            *d++ = *from++;
        }
    }
    *d = 0;
    if (out_length) *out_length = static_cast<int>(d - dest);
    return const_cast<char *>(from);
}

char *text_dup(const char *text) { return text_dup_counted(text, static_cast<uint32_t>(strlen(text))); }

char *text_dup_counted(const char *bytes, uint32_t length) {
    char *p = static_cast<char *>(mem_alloc(length + 1));
    if (length) memcpy(p, bytes, length);
    p[length] = 0;
    return p;
}

void buf_grow(char **buf, int16_t *capacity, int32_t wanted) {
    if (*capacity >= wanted) return;
    size_t size = wanted > 0 ? static_cast<size_t>(wanted) : 1;
    *buf = static_cast<char *>(*capacity == 0 || !*buf ? mem_alloc(size) : mem_realloc(*buf, size));
    *capacity = int16_of(wanted);
}
