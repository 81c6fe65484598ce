// Record reading. Bytes are gathered into a static 8 KB chunk, a run at a
// time from the stream's buffer, until the last byte of the separator, end
// of file, or a full chunk; the chunk goes into
// the value with one copy, so a long record is built with few appends. A
// multi-byte separator is confirmed over the value's whole text, so it may
// straddle two chunks or the append point. The record keeps its separator.
// A line's first chunk is copied from the stream's buffer straight into the
// value, which grows only when the line does not fit.
#include "values/record.h"
#include "values/str.h"
#include "platform/platform.h"
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

const char *rs_text = "\n";
int16_t rs_last = '\n';
int16_t rs_length = 1;
uint8_t rs_paragraph = 0;

namespace {

constexpr int kChunkSize = 8192;
constexpr int kChunkFill = 8189;
char chunk[kChunkSize];

// rs_text must outlive changes to $/'s own buffer: keep a copy.
std::string separator_copy;

int16_t sign_extended(char c) { return static_cast<int16_t>(static_cast<signed char>(c)); }

void skip_newlines(FILE *stream) {
    int c;
    while ((c = plat_getc(stream)) == '\n') {}
    if (c != EOF) ungetc(c, stream);
}

}  // namespace

void rs_assign(STR *value) {
    if (!value->flags) {
        rs_last = 0x1FF;
        rs_length = 1;
        rs_paragraph = 0;
        return;
    }
    separator_copy.assign(value->buf, value->length);
    rs_paragraph = value->length == 0;
    if (rs_paragraph) separator_copy = "\n\n";
    rs_text = separator_copy.c_str();
    rs_length = static_cast<int16_t>(separator_copy.size());
    rs_last = sign_extended(separator_copy.back());
}

namespace {

// The chunk by chunk read, for all records. The first chunk may have been
// begun already: its first `have` bytes are then s's text. Kept out of line
// so that the common path saves no registers for it.
[[gnu::noinline]] char *read_chunks(STR *s, FILE *stream, int32_t append, int stop, uint32_t have) {
    int32_t offset = append;
    bool at_end = false;
    uint32_t room = kChunkFill - have;
    for (;;) {
        int n = static_cast<int>(plat_read_run(stream, chunk, room, stop));
        bool hit = n > 0 && stop >= 0 && static_cast<unsigned char>(chunk[n - 1]) == stop;
        at_end = !hit && static_cast<uint32_t>(n) < room;
        if (offset == 0 && have == 0) str_set_counted(s, chunk, static_cast<uint32_t>(n));
        else str_append_counted(s, chunk, static_cast<uint32_t>(n));
        if (at_end) break;
        if (hit) {
            if (rs_length <= 1) break;
            uint32_t len = static_cast<uint32_t>(rs_length);
            if (s->length >= len && memcmp(s->buf + s->length - len, rs_text, len) == 0) break;
        }
        offset = -1;  // every further chunk appends, and the record counts as read
        room = kChunkFill;
        have = 0;
    }
    if (rs_paragraph && !at_end) skip_newlines(stream);
    return static_cast<int32_t>(s->length) != offset ? s->buf : nullptr;
}

// s's buffer may be written in place: a plain text or number, no front
// offset, no skip table, not a symbol.
bool writable_in_place(const STR *s) {
    return s->state == SS_PLAIN && !(s->flags & SF_SKIPTAB) && !s->is_glob;
}

// The n bytes written at the start of s's buffer are now its text.
void end_text(STR *s, uint32_t n) {
    s->length = static_cast<uint16_t>(n);
    s->buf[n] = '\0';
    s->flags = SF_TEXT_OK;
    s->num_ok = 0;
}

// Copies from into to up to and including the first stop byte, at most n
// bytes (n > 0), searching as it copies; returns the count, whose last byte
// is stop when stop was there. Bytes of to past the count, below n, may be
// overwritten; nothing outside the n bytes is read or written.
inline size_t copy_through(char *to, const char *from, size_t n, unsigned char stop) {
#ifdef __SSE2__
    if (n >= 16) {
        const __m128i needle = _mm_set1_epi8(static_cast<char>(stop));
        auto load = [](const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
        auto store = [](char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); };
        auto found = [&](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, needle))); };
        size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            __m128i a = load(from + i), b = load(from + i + 16);
            store(to + i, a);
            store(to + i + 16, b);
            if (unsigned m = found(a) | found(b) << 16) return i + static_cast<size_t>(__builtin_ctz(m)) + 1;
        }
        if (i + 16 <= n) {
            __m128i v = load(from + i);
            store(to + i, v);
            if (unsigned m = found(v)) return i + static_cast<size_t>(__builtin_ctz(m)) + 1;
            i += 16;
        }
        if (i < n) {
            // The last block would pass the end: it is moved back over
            // bytes already seen, whose bits are shifted out.
            size_t j = n - 16;
            __m128i v = load(from + j);
            store(to + j, v);
            if (unsigned m = found(v) >> (i - j)) return i + static_cast<size_t>(__builtin_ctz(m)) + 1;
        }
        return n;
    }
#endif
    // Few bytes: a call would cost more than the loop.
    size_t k = 0;
    while (k < n) {
        char c = from[k];
        to[k++] = c;
        if (static_cast<unsigned char>(c) == stop) break;
    }
    return k;
}

// The rest of a line whose first n bytes went into s straight from the
// stream's buffer, without reaching its end.
[[gnu::noinline]] char *read_rest(STR *s, FILE *stream, int stop, uint32_t n) {
    size_t held;
    const char *from = plat_held(stream, &held);
    if (held > 0 && n < kChunkFill) {
        // The value was full: grow it once, to the line's end when the
        // stream's buffer holds it within the chunk.
        size_t take = held < kChunkFill - n ? held : kChunkFill - n;
        const void *end = memchr(from, stop, take);
        if (end) take = static_cast<size_t>(static_cast<const char *>(end) - from) + 1;
        str_reserve(s, n + static_cast<uint32_t>(take) + 1);
        memcpy(s->buf + n, from, take);
        plat_take_held(stream, take);
        n += static_cast<uint32_t>(take);
        end_text(s, n);
        if (end) return s->buf;
    }
    // The stream's buffer ran out, or the chunk is full: the chunk by chunk
    // read goes on from here.
    if (n > 0) end_text(s, n);
    return read_chunks(s, stream, 0, stop, n);
}

// Every record but the usual line (see below).
[[gnu::noinline]] char *read_general(STR *s, FILE *stream, int32_t append) {
    if (s == &str_undef_value) return nullptr;
    if (rs_paragraph) skip_newlines(stream);
    // The byte the separator ends with, as the stream gives it (0..255), or
    // -1 when no byte can end a record.
    int stop = rs_last >= -128 && rs_last <= 127 ? rs_last & 0xFF : -1;
    return read_chunks(s, stream, append, stop, 0);
}

}  // namespace

char *str_read_record(STR *s, FILE *stream, int32_t append) {
    // The usual record, a line ended by one byte, into a value that is
    // replaced: copied from the stream's buffer into the value's own while
    // it is searched, without passing through the chunk buffer.
    if (append != 0 || rs_length > 1 || rs_paragraph || rs_last < -128 || rs_last > 127 || s == &str_undef_value ||
        !writable_in_place(s))
        return read_general(s, stream, append);
    int stop = rs_last & 0xFF;
    size_t held;
    const char *from = plat_held(stream, &held);
    size_t room = s->capacity > kChunkFill ? kChunkFill : s->capacity > 0 ? s->capacity - 1u : 0;
    if (held < room) room = held;
    if (room == 0) return read_rest(s, stream, stop, 0);
    uint32_t n = static_cast<uint32_t>(copy_through(s->buf, from, room, static_cast<unsigned char>(stop)));
    plat_take_held(stream, n);
    if (static_cast<unsigned char>(s->buf[n - 1]) != stop) return read_rest(s, stream, stop, n);
    end_text(s, n);
    return s->buf;
}
