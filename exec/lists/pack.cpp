// pack and unpack: values to one binary text by a template of field
// letters, and back. The field formats are those of the 16-bit host: the
// native integer is 16 bits, the long 32, both little-endian; the network
// letters are big-endian; floats are IEEE single and double, little-endian.
// Bytes are written and read by explicit shifts, so the host's own order
// never shows.
//
// The pointer letter p cannot hand a script real addresses: unpack would
// then read wherever script data points. pack gives each text it is asked
// for a non-zero 32-bit token and keeps a copy of that text (up to its first
// NUL) for the rest of the run; unpack resolves only such tokens, and any
// other non-zero field gives an undefined value. Equal texts share a token,
// so packing the same value in a loop does not grow the registry.
#include "exec/lists/ops.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "exec/run/eval.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/str.h"

namespace {

constexpr uint64_t TEXT_LIMIT = 65536;       // a STR text stays below this
constexpr uint32_t COUNT_CAP = 0x7FFFFFFF;   // digit counts saturate here

// The p registry: token i + 1 names texts[i].
std::vector<std::string> p_texts;
std::unordered_map<std::string, uint32_t> p_tokens;

uint32_t p_token_for(const char *text) {
    std::string t(text);
    auto it = p_tokens.find(t);
    if (it != p_tokens.end()) return it->second;
    p_texts.push_back(t);
    uint32_t token = static_cast<uint32_t>(p_texts.size());
    p_tokens.emplace(std::move(t), token);
    return token;
}

const std::string *p_text_of(uint32_t token) {
    if (token == 0 || token > p_texts.size()) return nullptr;
    return &p_texts[token - 1];
}

// The count behind a template letter, as written.
struct COUNT {
    enum Kind { NONE, STAR, DIGITS } kind = NONE;
    uint32_t n = 0;
};

COUNT read_count(const char *&p, const char *end) {
    COUNT c;
    if (p < end && *p == '*') {
        c.kind = COUNT::STAR;
        ++p;
    } else if (p < end && chr_is_digit(*p)) {
        c.kind = COUNT::DIGITS;
        while (p < end && chr_is_digit(*p)) {
            c.n = c.n >= COUNT_CAP / 10 ? COUNT_CAP : c.n * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
        }
    }
    return c;
}

// --- pack ---

struct PACKER {
    STR *result;
    std::string out;
    int16_t next, last;  // the values still to take, on the result stack

    // Ends the run as growing the result past the size limit does.
    void room(uint64_t more) {
        uint64_t need = out.size() + more + 1;
        if (need >= TEXT_LIMIT) {
            str_reserve(result, need > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(need));
            err_fatal("panic: do_pack");  // not reached
        }
    }
    void add(const void *bytes, uint64_t n) {
        room(n);
        out.append(static_cast<const char *>(bytes), static_cast<size_t>(n));
    }
    void fill(uint64_t n, char c) {
        room(n);
        out.append(static_cast<size_t>(n), c);
    }
    uint32_t values_left() const { return next <= last ? static_cast<uint32_t>(last - next + 1) : 0; }
    STR *take() {
        if (next > last) return &str_no_value;
        STR *v = stack->items[next++];
        return v ? v : &str_no_value;
    }
    std::string take_text() {
        STR *v = take();
        uint32_t len = str_length(v);
        return std::string(str_text(v), len);
    }
    void add_int(long long v, int size, bool big_endian) {
        unsigned char b[4];
        uint32_t u = uint32_of(v);
        for (int i = 0; i < size; ++i) {
            int shift = 8 * (big_endian ? size - 1 - i : i);
            b[i] = static_cast<unsigned char>(u >> shift);
        }
        add(b, static_cast<uint64_t>(size));
    }
};

// Bytes of one uuencoded line into out.
void uu_line(std::string &out, const unsigned char *bytes, int n) {
    size_t start = out.size();
    out += static_cast<char>(n + 32);
    for (int i = 0; i < n; i += 3) {
        unsigned b0 = bytes[i];
        unsigned b1 = i + 1 < n ? bytes[i + 1] : 0;
        unsigned b2 = i + 2 < n ? bytes[i + 2] : 0;
        out += static_cast<char>(32 + (b0 >> 2));
        out += static_cast<char>(32 + (((b0 << 4) | (b1 >> 4)) & 63));
        out += static_cast<char>(32 + (((b1 << 2) | (b2 >> 6)) & 63));
        out += static_cast<char>(32 + (b2 & 63));
    }
    for (size_t i = start; i < out.size(); ++i)
        if (out[i] == ' ') out[i] = '`';
    out += '\n';
}

// A double rounded to single precision the IEEE way: out of range gives
// an infinity rather than undefined behaviour.
float to_single(double d) {
    if (std::isfinite(d) && std::fabs(d) > 3.4028234663852886e38) {
        float r = static_cast<float>(d > 0 ? 3.4028234663852886e38 : -3.4028234663852886e38);
        // beyond the largest float by at least half an ulp: infinity
        if (std::fabs(d) >= 3.4028235677973366e38) r = d > 0 ? INFINITY : -INFINITY;
        return r;
    }
    return static_cast<float>(d);
}

}  // namespace

void pack_uu_line(STR *result, const unsigned char *bytes, int n) {
    std::string line;
    uu_line(line, bytes, n);
    str_append_counted(result, line.data(), static_cast<uint32_t>(line.size()));
}

void do_pack(STR *result, int16_t *arglast) {
    STR *tmpl = stack->items[arglast[1]];
    if (!tmpl) tmpl = &str_no_value;
    uint32_t tlen = str_length(tmpl);
    std::string t(str_text(tmpl), tlen);  // a copy: result may be the template
    PACKER pk{result, std::string(), static_cast<int16_t>(arglast[1] + 1), arglast[2]};

    const char *p = t.data(), *end = p + t.size();
    while (p < end) {
        char letter = *p++;
        COUNT c = read_count(p, end);
        bool star = c.kind == COUNT::STAR;
        uint32_t count = c.kind == COUNT::DIGITS ? c.n : 1;
        if (star) {
            bool position_letter = letter == '@' || letter == 'X' || letter == 'x' || letter == 'u';
            count = position_letter ? 0 : pk.values_left();
        }

        switch (letter) {
        case '@':
            if (count > pk.out.size())
                pk.fill(count - pk.out.size(), '\0');
            else
                pk.out.resize(count);
            break;
        case 'X':
            if (count > pk.out.size()) err_fatal("X outside of string");
            pk.out.resize(pk.out.size() - count);
            break;
        case 'x':
            pk.fill(count, '\0');
            break;
        case 'a':
        case 'A': {
            std::string v = pk.take_text();
            if (star) count = static_cast<uint32_t>(v.size());
            if (v.size() > count) {
                pk.add(v.data(), count);
            } else {
                pk.add(v.data(), v.size());
                pk.fill(count - v.size(), letter == 'a' ? '\0' : ' ');
            }
            break;
        }
        case 'b':
        case 'B': {
            std::string v = pk.take_text();
            if (star) count = static_cast<uint32_t>(v.size());
            size_t at = pk.out.size();
            pk.fill((static_cast<uint64_t>(count) + 7) / 8, '\0');
            if (count > v.size()) count = static_cast<uint32_t>(v.size());
            for (uint32_t i = 0; i < count; ++i) {
                unsigned bit = static_cast<unsigned char>(v[i]) & 1u;
                int shift = letter == 'B' ? 7 - static_cast<int>(i % 8) : static_cast<int>(i % 8);
                pk.out[at + i / 8] = static_cast<char>(static_cast<unsigned char>(pk.out[at + i / 8]) | (bit << shift));
            }
            break;
        }
        case 'h':
        case 'H': {
            std::string v = pk.take_text();
            if (star) count = static_cast<uint32_t>(v.size());
            size_t at = pk.out.size();
            pk.fill((static_cast<uint64_t>(count) + 1) / 2, '\0');
            if (count > v.size()) count = static_cast<uint32_t>(v.size());
            for (uint32_t i = 0; i < count; ++i) {
                unsigned ch = static_cast<unsigned char>(v[i]);
                unsigned nib = chr_is_alpha(static_cast<char>(ch)) ? ((ch & 15u) + 9u) & 15u : ch & 15u;
                bool high = (letter == 'H') == (i % 2 == 0);
                pk.out[at + i / 2] = static_cast<char>(static_cast<unsigned char>(pk.out[at + i / 2]) | (high ? nib << 4 : nib));
            }
            break;
        }
        case 'c': case 'C': case 's': case 'S': case 'i': case 'I':
        case 'v': case 'n': case 'l': case 'L': case 'V': case 'N': {
            int size = (letter == 'c' || letter == 'C') ? 1 : (letter == 'l' || letter == 'L' || letter == 'V' || letter == 'N') ? 4 : 2;
            bool big = letter == 'n' || letter == 'N';
            while (count--) pk.add_int(ll_of_double(str_number(pk.take())), size, big);
            break;
        }
        case 'f':
        case 'F':
            while (count--) {
                float fl = to_single(str_number(pk.take()));
                uint32_t bits;
                std::memcpy(&bits, &fl, 4);
                pk.add_int(bits, 4, false);
            }
            break;
        case 'd':
        case 'D':
            while (count--) {
                double d = str_number(pk.take());
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                pk.add_int(static_cast<long long>(bits & 0xFFFFFFFFu), 4, false);
                pk.add_int(static_cast<long long>(bits >> 32), 4, false);
            }
            break;
        case 'p':
            while (count--) {
                STR *v = pk.take();
                pk.add_int(p_token_for(str_text(v)), 4, false);
            }
            break;
        case 'u': {
            std::string v = pk.take_text();
            uint64_t want = static_cast<uint64_t>(v.size()) * 4 / 3;
            if (want >= TEXT_LIMIT) {
                str_reserve(result, static_cast<uint32_t>(want));
                err_fatal("panic: do_pack");  // not reached
            }
            // A line length below 3 would never advance: take the usual 45.
            uint32_t line = count <= 1 ? 45 : count / 3 * 3;
            if (line == 0) line = 45;
            const unsigned char *bytes = reinterpret_cast<const unsigned char *>(v.data());
            for (size_t at = 0; at < v.size();) {
                int n = static_cast<int>(v.size() - at < line ? v.size() - at : line);
                std::string l;
                uu_line(l, bytes + at, n);
                pk.add(l.data(), l.size());
                at += static_cast<size_t>(n);
            }
            break;
        }
        case '%':
            err_fatal("%s", "% may only be used in unpack");
        default:
            break;  // not a field letter: nothing, no value taken
        }
    }
    str_set_counted(result, pk.out.data(), static_cast<uint32_t>(pk.out.size()));
    if (result->link) mg_set(result->link, result);
}

// --- unpack ---

namespace {

struct UNPACKER {
    int16_t top;
    // ary_put ends the run before an index could pass the 16-bit range.
    void push(STR *v) { ary_put(stack, ++top, v); }
    void push_new(STR *v) { push(str_make_temp(v)); }
    void push_text(const char *bytes, uint32_t n) {
        STR *v = str_alloc(n);
        str_set_counted(v, bytes, n);
        push_new(v);
    }
    void push_number(double d) {
        STR *v = str_alloc(0);
        str_set_number(v, d);
        push_new(v);
    }
};

uint32_t get_le(const unsigned char *p, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint32_t get_be(const unsigned char *p, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

bool is_space_or_nul(unsigned char c) {
    return c == 0 || chr_is_space(c);
}

// Where the scalar-context template ends: behind the first ASCII letter
// other than x (and behind its count for the text letters, or when the
// template is a checksum). Without such a letter the whole template.
size_t scalar_template_end(const std::string &t) {
    size_t i = 0;
    while (i < t.size() && (!chr_is_alpha(t[i]) || t[i] == 'x')) ++i;
    if (i == t.size()) return i;
    char letter = t[i++];
    if (std::strchr("aAbBhH", letter) || t[0] == '%') {
        if (i < t.size() && t[i] == '*')
            ++i;
        else
            while (i < t.size() && chr_is_digit(t[i])) ++i;
    }
    return i;
}

}  // namespace

int16_t do_unpack(STR *result, int context, int16_t *arglast) {
    int16_t base = arglast[0];
    STR *tmpl = stack->items[base + 1];
    STR *data_value = stack->items[base + 2];
    if (!tmpl) tmpl = &str_no_value;
    if (!data_value) data_value = &str_no_value;
    uint32_t tlen = str_length(tmpl);
    std::string t(str_text(tmpl), tlen);
    uint32_t dlen = str_length(data_value);
    // The data value stays alive and unchanged: pushing only overwrites the
    // stack slots that pointed at it.
    const unsigned char *data = reinterpret_cast<const unsigned char *>(str_text(data_value));

    if (context == 0) t.resize(scalar_template_end(t));
    UNPACKER up{base};
    uint32_t pos = 0;
    uint32_t checksum = 0;  // pending checksum width; 0: none
    uint32_t isum = 0;
    double fsum = 0;

    const char *p = t.data(), *end = p + t.size();
    while (p < end) {
        char letter = *p++;
        COUNT c = read_count(p, end);
        bool star = c.kind == COUNT::STAR;
        uint32_t count = c.kind == COUNT::DIGITS ? c.n : star ? dlen : letter == '@' ? 0 : 1;
        uint32_t left = dlen - pos;
        bool float_sum = false;  // the checksum of this letter is the floating form

        switch (letter) {
        case '%':
            checksum = count == 1 && c.kind != COUNT::DIGITS ? 16 : count;
            isum = 0;
            fsum = 0;
            if (p < end) continue;  // the checksum belongs to the next letter
            break;
        case '@':
            if (count > dlen) err_fatal("@ outside of string");
            pos = count;
            break;
        case 'X':
            if (count > pos) err_fatal("X outside of string");
            pos -= count;
            break;
        case 'x':
            if (count > left) err_fatal("x outside of string");
            pos += count;
            break;
        case 'a':
        case 'A': {
            if (count > left) count = left;
            if (checksum) {
                for (uint32_t i = 0; i < count; ++i) isum += data[pos + i];
            } else {
                uint32_t n = count;
                if (letter == 'A')
                    while (n > 0 && is_space_or_nul(data[pos + n - 1])) --n;
                up.push_text(reinterpret_cast<const char *>(data + pos), n);
            }
            pos += count;
            break;
        }
        case 'b':
        case 'B': {
            if (star || count > 8ull * left) count = 8 * left;
            std::string bits(count, '0');
            for (uint32_t i = 0; i < count; ++i) {
                unsigned byte = data[pos + i / 8];
                int shift = letter == 'B' ? 7 - static_cast<int>(i % 8) : static_cast<int>(i % 8);
                if ((byte >> shift) & 1u) bits[i] = '1';
            }
            up.push_text(bits.data(), count);
            pos += (count + 7) / 8;
            break;
        }
        case 'h':
        case 'H': {
            if (star || count > 2ull * left) count = 2 * left;
            std::string hex(count, '0');
            for (uint32_t i = 0; i < count; ++i) {
                unsigned byte = data[pos + i / 2];
                bool high = (letter == 'H') == (i % 2 == 0);
                hex[i] = "0123456789abcdef"[high ? byte >> 4 : byte & 15u];
            }
            up.push_text(hex.data(), count);
            pos += (count + 1) / 2;
            break;
        }
        case 'c':
        case 'C':
            if (count > left) count = left;
            for (uint32_t i = 0; i < count; ++i) {
                unsigned char b = data[pos++];
                int v = letter == 'c' ? static_cast<int8_t>(b) : b;
                if (checksum)
                    isum += static_cast<uint32_t>(v);
                else
                    up.push_number(v);
            }
            break;
        case 's': case 'S': case 'i': case 'I': case 'v': case 'n':
        case 'l': case 'L': case 'V': case 'N': {
            bool wide = letter == 'l' || letter == 'L' || letter == 'V' || letter == 'N';
            int size = wide ? 4 : 2;
            bool is_signed = letter == 's' || letter == 'i' || letter == 'l';
            bool big = letter == 'n' || letter == 'N';
            // these letters sum as floating numbers for checksums over 32 bits
            bool may_float = letter == 'i' || letter == 'I' || wide;
            float_sum = may_float && checksum > 32;
            if (count > left / size) count = left / static_cast<uint32_t>(size);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t u = big ? get_be(data + pos, size) : get_le(data + pos, size);
                pos += static_cast<uint32_t>(size);
                double v = !is_signed ? static_cast<double>(u) : wide ? static_cast<double>(static_cast<int32_t>(u)) : static_cast<double>(static_cast<int16_t>(u));
                if (!checksum)
                    up.push_number(v);
                else if (float_sum)
                    fsum += v;
                else
                    isum += is_signed ? static_cast<uint32_t>(static_cast<int32_t>(v)) : u;
            }
            break;
        }
        case 'f': case 'F': case 'd': case 'D': {
            int size = letter == 'f' || letter == 'F' ? 4 : 8;
            float_sum = true;
            if (count > left / size) count = left / static_cast<uint32_t>(size);
            for (uint32_t i = 0; i < count; ++i) {
                double v;
                if (size == 4) {
                    uint32_t bits = get_le(data + pos, 4);
                    float fl;
                    std::memcpy(&fl, &bits, 4);
                    v = fl;
                } else {
                    uint64_t bits = get_le(data + pos, 4) | static_cast<uint64_t>(get_le(data + pos + 4, 4)) << 32;
                    std::memcpy(&v, &bits, 8);
                }
                pos += static_cast<uint32_t>(size);
                if (checksum)
                    fsum += v;
                else
                    up.push_number(v);
            }
            break;
        }
        case 'p':
            if (count > left / 4) count = left / 4;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t token = get_le(data + pos, 4);
                pos += 4;
                const std::string *text = p_text_of(token);
                STR *v = str_alloc(0);
                if (text) str_set_counted(v, text->data(), static_cast<uint32_t>(text->size()));
                up.push_new(v);
            }
            break;
        case 'u': {
            STR *v = str_alloc(left * 3 / 4);
            std::string out;
            bool any = false;
            while (pos < dlen && data[pos] >= 0x21 && data[pos] <= 0x60) {
                int n = (data[pos++] - 32) & 63;
                any = true;
                while (n > 0) {
                    unsigned q[4];
                    for (unsigned &ch : q) {
                        if (pos < dlen && data[pos] >= 0x20 && data[pos] <= 0x7F)
                            ch = (data[pos++] - 32u) & 63u;
                        else
                            ch = 0;
                    }
                    unsigned char b[3] = {static_cast<unsigned char>(q[0] << 2 | q[1] >> 4),
                                          static_cast<unsigned char>(q[1] << 4 | q[2] >> 2),
                                          static_cast<unsigned char>(q[2] << 6 | q[3])};
                    out.append(reinterpret_cast<char *>(b), static_cast<size_t>(n < 3 ? n : 3));
                    n -= 3;
                }
                if (pos < dlen && data[pos] == '\n')
                    ++pos;
                else if (pos + 1 < dlen && data[pos + 1] == '\n')
                    pos += 2;
            }
            if (any) str_set_counted(v, out.data(), static_cast<uint32_t>(out.size()));
            up.push_new(v);
            break;
        }
        default:
            break;  // not a field letter
        }

        if (checksum) {
            double sum;
            if (float_sum) {
                double m = std::ldexp(1.0, static_cast<int>(checksum > 2000 ? 2000 : checksum));
                // The remainder is taken at once rather than by adding m
                // until the sum is not negative: a huge negative sum would
                // never get there.
                double s = std::isinf(m) ? fsum : std::fmod(fsum, m);
                // fmod keeps the sign, down to -0 for an exact multiple;
                // adding m makes the sum what the adding loop leaves.
                if (s <= 0 && !std::isinf(m)) s += m;
                double whole;
                sum = std::isinf(m) ? s : std::modf(s / m, &whole) * m;
            } else {
                sum = checksum < 32 ? static_cast<double>(isum & ((1u << checksum) - 1)) : static_cast<double>(isum);
            }
            up.push_number(sum);
            checksum = 0;
        }
    }

    if (context == 0) {
        // Scalar context leaves exactly one value.
        if (up.top == base) up.push(&str_undef_value);
        return static_cast<int16_t>(base + 1);
    }
    return up.top;
}
