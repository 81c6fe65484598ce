// Record reading. Bytes are gathered into a static 8 KB chunk, a run at a
// time from the stream's buffer, until the last byte of the separator, end
// of file, or a full chunk; the chunk goes into
// the value with one copy, so a long record is built with few appends. A
// multi-byte separator is confirmed over the value's whole text, so it may
// straddle two chunks or the append point. The record keeps its separator.
// A record that the stream's buffer holds whole skips the chunk.
#include "values/record.h"
#include "values/str.h"
#include "platform/platform.h"
#include <cstring>
#include <string>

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

// The chunk by chunk read, for all records: the one taken from the stream's
// buffer is the first chunk's case alone. Kept out of line so that the
// common path saves no registers for it.
[[gnu::noinline]] char *read_chunks(STR *s, FILE *stream, int32_t append, int stop) {
    int32_t offset = append;
    bool at_end = false;
    for (;;) {
        int n = static_cast<int>(plat_read_run(stream, chunk, kChunkFill, stop));
        bool hit = n > 0 && stop >= 0 && static_cast<unsigned char>(chunk[n - 1]) == stop;
        at_end = !hit && n < kChunkFill;
        if (offset == 0) str_set_counted(s, chunk, static_cast<uint32_t>(n));
        else str_append_counted(s, chunk, static_cast<uint32_t>(n));
        if (at_end) break;
        if (hit) {
            if (rs_length <= 1) break;
            uint32_t len = static_cast<uint32_t>(rs_length);
            if (s->length >= len && memcmp(s->buf + s->length - len, rs_text, len) == 0) break;
        }
        offset = -1;  // every further chunk appends, and the record counts as read
    }
    if (rs_paragraph && !at_end) skip_newlines(stream);
    return static_cast<int32_t>(s->length) != offset ? s->buf : nullptr;
}

}  // namespace

char *str_read_record(STR *s, FILE *stream, int32_t append) {
    if (s == &str_undef_value) return nullptr;
    if (rs_paragraph) skip_newlines(stream);
    // The byte the separator ends with, as the stream gives it (0..255), or
    // -1 when no byte can end a record.
    int stop = rs_last >= -128 && rs_last <= 127 ? rs_last & 0xFF : -1;
    // The usual record, a line whole in the stream's buffer, goes into the
    // value straight from there.
    if (append == 0 && rs_length <= 1 && !rs_paragraph) {
        size_t n;
        if (const char *run = plat_take_run(stream, stop, kChunkFill, &n)) {
            str_set_counted(s, run, static_cast<uint32_t>(n));
            return s->length != 0 ? s->buf : nullptr;
        }
    }
    return read_chunks(s, stream, append, stop);
}
