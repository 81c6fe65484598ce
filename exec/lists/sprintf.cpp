// sprintf and join.
//
// sprintf walks the format one conversion at a time. %s is done here, so
// texts may hold NUL bytes, and so are the integer conversions, with the
// integer narrowed as the 16-bit run time saw it (%d is the low 16 bits,
// %ld the low 32), and %f of every value in the reach of 128-bit fixed
// point; %c, %e, %g and the rest of %f go to the host's snprintf. All are
// written as the host writes them. A piece handed to the host is rebuilt
// from its parsed flags, width and precision with a length modifier of our
// choosing, so nothing a script writes (%n, %ls, %*d, %lld, huge widths)
// reaches the host formatter in a form that reads or writes memory it
// should not. The text is built in growable storage and stored into the
// result once at the end, so the format or a value may be the result itself.
#include "exec/lists/ops.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/run/eval.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"
#include "values/util.h"

namespace {

// A STR text stays below this many bytes (its buffer holds one more).
constexpr uint64_t TEXT_LIMIT = 65536;
constexpr uint32_t NUMBER_CAP = 1000000000;  // digits of a width saturate here

// Ends the run as growing result to `need` bytes would.
void too_large(STR *result, uint64_t need) {
    str_reserve(result, need > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(need));
    err_fatal("panic: do_sprintf");  // not reached: str_reserve ends the run
}

// One conversion's flags, width and precision, parsed from the characters
// between the '%' and the conversion letter ('l' marks removed).
struct PIECE {
    bool well_formed = true;  // flags, then width, then .precision, in order
    uint8_t flags = 0;        // which of kFlagChars were given (a flag given
                              // twice means what it means once)
    bool has_width = false;
    uint32_t width = 0;
    bool has_prec = false;
    uint32_t prec = 0;
};

constexpr char kFlagChars[] = "-+ #0";

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
uint8_t flag_bit(char c) { return static_cast<uint8_t>(1u << (std::strchr(kFlagChars, c) - kFlagChars)); }

uint32_t read_number(const char *&p, const char *end) {
    uint32_t n = 0;
    while (p < end && chr_is_digit(*p)) {
        n = n >= NUMBER_CAP ? NUMBER_CAP : n * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    return n;
}

// The 'l' marks may stand anywhere between the '%' and the conversion; they
// are skipped as if removed.
PIECE parse_piece(const char *from, const char *to) {
    PIECE pc;
    const char *p = from;
    auto skip_marks = [&] {
        while (p < to && *p == 'l') ++p;
    };
    auto number = [&] {
        uint32_t n = 0;
        for (skip_marks(); p < to && chr_is_digit(*p); ++p, skip_marks())
            n = n >= NUMBER_CAP ? NUMBER_CAP : n * 10 + static_cast<uint32_t>(*p - '0');
        return n;
    };
    for (skip_marks(); p < to && is_flag(*p); ++p, skip_marks()) pc.flags |= flag_bit(*p);
    if (p < to && chr_is_digit(*p)) {
        pc.has_width = true;
        pc.width = number();
    }
    if (p < to && *p == '.') {
        ++p;
        pc.has_prec = true;
        pc.prec = number();
    }
    skip_marks();
    pc.well_formed = p == to;
    return pc;
}

// A host format: '%', flags, two numbers of at most 10 digits, '.', a
// one-letter modifier, the conversion and the NUL fit.
struct HOST_FORMAT {
    char text[40];
};

// The host format for a piece: '%', the flags, width and precision as
// parsed, the length modifier and the conversion.
HOST_FORMAT host_format(const PIECE &pc, const char *modifier, char conv) {
    HOST_FORMAT hf;
    char *f = hf.text;
    *f++ = '%';
    for (int i = 0; kFlagChars[i]; i++)
        if (pc.flags & (1u << i)) *f++ = kFlagChars[i];
    if (pc.has_width) f = num_put_decimal(f, pc.width);
    if (pc.has_prec) {
        *f++ = '.';
        f = num_put_decimal(f, pc.prec);
    }
    while (*modifier) *f++ = *modifier++;
    *f++ = conv;
    *f = '\0';
    return hf;
}

// Formats one value with the host's snprintf. The piece's text is what the
// host wrote up to its first NUL byte.
template <class T>
std::string host_piece(const HOST_FORMAT &format, T value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, format.text, value);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, std::strlen(small));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format.text, value);
    return std::string(big.c_str());
}

bool has_flag(const PIECE &pc, char c) { return (pc.flags & flag_bit(c)) != 0; }

// A number's sign or prefix and body put into the width as printf does:
// spaces on the left, on the right under '-', or zeros between prefix and
// body under '0' where the conversion allows them.
std::string padded(const PIECE &pc, const char *prefix, const char *body, size_t body_length, bool zeros_allowed) {
    uint64_t length = std::strlen(prefix) + body_length;
    uint64_t pad = pc.has_width && pc.width > length ? pc.width - length : 0;
    bool left = has_flag(pc, '-');
    bool zeros = !left && zeros_allowed && has_flag(pc, '0');
    std::string t;
    if (!left && !zeros) t.append(pad, ' ');
    t += prefix;
    if (zeros) t.append(pad, '0');
    t.append(body, body_length);
    if (left) t.append(pad, ' ');
    return t;
}

// The sign a signed conversion writes: '-', or under '+' or ' ' that one.
const char *sign_of(const PIECE &pc, bool negative) {
    return negative ? "-" : has_flag(pc, '+') ? "+" : has_flag(pc, ' ') ? " " : "";
}

// An integer conversion (d, u, o, x or X of a value given as sign and
// magnitude), written as the host's printf writes it: the digits, at least
// the precision's count of them (none for 0 with precision 0); under '#' a
// leading 0 for octal and 0x or 0X before a non-zero hex value; '+' or ' '
// before a non-negative d; then the width, zeros allowed without a precision.
std::string integer_piece(const PIECE &pc, char conv, bool negative, uint64_t magnitude) {
    unsigned base = conv == 'o' ? 8 : conv == 'x' || conv == 'X' ? 16 : 10;
    const char *digit_chars = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];  // the digits, last first
    int n = 0;
    for (uint64_t m = magnitude; m; m /= base) digits[n++] = digit_chars[m % base];
    uint32_t least = pc.has_prec ? pc.prec : 1;
    uint32_t zeros = least > static_cast<uint32_t>(n) ? least - static_cast<uint32_t>(n) : 0;
    if (conv == 'o' && has_flag(pc, '#') && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;
    const char *prefix = "";
    if (conv == 'd') prefix = sign_of(pc, negative);
    else if (base == 16 && has_flag(pc, '#') && magnitude != 0) prefix = conv == 'X' ? "0X" : "0x";
    std::string body(zeros, '0');
    while (n) body += digits[--n];
    return padded(pc, prefix, body.data(), body.size(), !pc.has_prec);
}

// %f written as the host's printf writes it, for a finite value below 2^63
// with at most 19 decimals: the value's exact binary form m * 2^e times
// 10^decimals, rounded to the nearest whole number (a tie to the even one),
// in 128-bit arithmetic. False for any other value: the host writes those.
bool fixed_piece(const PIECE &pc, double v, std::string &text) {
    uint32_t decimals = pc.has_prec ? pc.prec : 6;
    if (!std::isfinite(v) || decimals > 19 || !(std::fabs(v) < 0x1p63)) return false;
    int exp2;
    double fraction = std::frexp(std::fabs(v), &exp2);
    auto m = static_cast<uint64_t>(std::ldexp(fraction, 53));  // exact: 53 bits
    int e = exp2 - 53;
    using u128 = unsigned __int128;
    u128 scaled = m;
    for (uint32_t k = 0; k < decimals; k++) scaled *= 10;  // below 2^53 * 10^19 < 2^117
    u128 q;
    if (e >= 0) {
        q = scaled << e;  // e <= 10 here: below 2^127
    } else if (-e >= 128) {
        q = 0;  // scaled / 2^-e is below 2^-11: rounds to 0
    } else {
        int k = -e;
        q = scaled >> k;
        u128 rest = scaled & ((u128{1} << k) - 1), half = u128{1} << (k - 1);
        if (rest > half || (rest == half && (q & 1))) q++;
    }
    // The digits of q, at least decimals + 1 of them, last first.
    char digits[48];
    int n = 0;
    constexpr uint64_t kTen19 = 10000000000000000000u;
    uint64_t low = static_cast<uint64_t>(q % kTen19), high = static_cast<uint64_t>(q / kTen19);
    for (int k = 0; k < 19 && (low || high); k++, low /= 10) digits[n++] = static_cast<char>('0' + low % 10);
    for (; high; high /= 10) digits[n++] = static_cast<char>('0' + high % 10);
    while (n < static_cast<int>(decimals) + 1) digits[n++] = '0';
    char body[56];
    size_t b = 0;
    while (n > static_cast<int>(decimals)) body[b++] = digits[--n];
    if (decimals > 0 || has_flag(pc, '#')) body[b++] = '.';
    while (n) body[b++] = digits[--n];
    text = padded(pc, sign_of(pc, std::signbit(v)), body, b, true);
    return true;
}

// The text %s shows for a value: a glob shows as "*" and its qualified name.
std::string text_for_s(STR *value) {
    if (stab_is_glob(value)) {
        STR *name = str_alloc(0);
        str_set_counted(name, "", 0);
        sym_value_qualified_name(name, value);
        std::string t = "*";
        t.append(str_text(name), str_length(name));
        str_release(name);
        return t;
    }
    uint32_t len = str_length(value);
    return std::string(str_text(value), len);
}

// The decimal number that starts at p (digits only).
uint32_t number_at(const char *p, const char *end) { return read_number(p, end); }

}  // namespace

void do_sprintf(STR *result, int count, STR **values) {
    STR *format = values[0] ? values[0] : &str_no_value;
    uint32_t flen = str_length(format);
    // Both keep their room from call to call; nothing below calls sprintf.
    static std::string fmt, out;
    fmt.assign(str_text(format), flen);  // a copy: result may be the format
    const char *f = fmt.data(), *fend = f + fmt.size();
    out.clear();
    int next = 1;  // index of the value the next conversion takes
    const char *copied = f;

    for (;;) {
        STR *value = next < count && values[next] ? values[next] : &str_no_value;
        const char *pct = static_cast<const char *>(std::memchr(copied, '%', static_cast<size_t>(fend - copied)));
        if (!pct) break;

        bool long_mark = false;
        const char *q = pct + 1;
        while (q < fend && (chr_is_digit(*q) || *q == ' ' || *q == '#' || *q == '+' || *q == '-' || *q == '.' || *q == 'l')) {
            if (*q == 'l') long_mark = true;
            ++q;
        }
        if (q == fend) break;  // an unfinished conversion is ordinary text
        char conv = *q;
        const char *piece_end = q + 1;
        size_t piece_len = static_cast<size_t>(piece_end - pct);
        bool exact = piece_len == 2;
        PIECE pc = parse_piece(pct + 1, q);

        std::string text;      // the formatted piece
        uint64_t before = 0, after = 0;  // spaces around it
        bool takes_value = true;

        auto check = [&](uint64_t n) {
            if (n >= TEXT_LIMIT) too_large(result, out.size() + static_cast<uint64_t>(pct - copied) + n + 1);
        };

        switch (conv) {
        case 'c': {
            int n = int16_of(int32_of_double(str_number(value)));
            if (exact) {
                text.assign(1, static_cast<char>(n & 0xFF));
            } else if (!pc.well_formed) {
                text.assign(pct, piece_len);
            } else {
                check(pc.width);
                PIECE c = pc;
                c.has_prec = false;  // a precision means nothing to %c
                text = host_piece(host_format(c, "", 'c'), n);
            }
            break;
        }
        case 'd': case 'D': case 'o': case 'O': case 'u': case 'x': case 'X': {
            int32_t v = int32_of_double(str_number(value));
            bool is_long = long_mark || conv == 'D' || conv == 'O' || conv == 'X';
            char host_conv = conv == 'D' ? 'd' : conv == 'O' ? 'o' : conv;
            if (!pc.well_formed) {
                text.assign(pct, piece_len);
                break;
            }
            check(pc.width);
            check(pc.prec);  // at least that many digits
            if (host_conv == 'd') {
                int64_t n = is_long ? v : int16_of(v);
                text = integer_piece(pc, 'd', n < 0, static_cast<uint64_t>(n < 0 ? -n : n));
            } else {
                text = integer_piece(pc, host_conv, false, is_long ? static_cast<uint32_t>(v) : uint16_of(v));
            }
            break;
        }
        case 'e': case 'E': case 'f': case 'g': case 'G': {
            double d = str_number(value);
            if (!pc.well_formed) {
                text.assign(pct, piece_len);
                break;
            }
            check(pc.width);
            PIECE c = pc;
            if ((conv == 'g' || conv == 'G') && !has_flag(c, '#')) {
                // %g drops trailing zeros: no double has more significant
                // digits than this, so a larger precision changes nothing.
                if (c.prec > 800) c.prec = 800;
            } else {
                check(c.prec);
            }
            if (conv != 'f' || !fixed_piece(c, d, text)) text = host_piece(host_format(c, "", conv), d);
            break;
        }
        case 's': {
            std::string t = text_for_s(value);
            if (exact) {
                text = std::move(t);
                break;
            }
            char second = pct[1];
            const char *dot = static_cast<const char *>(std::memchr(pct, '.', piece_len));
            if (second == '-' || chr_is_digit(second)) {
                uint64_t width = number_at(pct + (second == '-' ? 2 : 1), q);
                if (dot && number_at(dot + 1, q) < t.size()) t.resize(number_at(dot + 1, q));
                uint64_t pad = width > t.size() ? width - t.size() : 0;
                (second == '-' ? after : before) = pad;
                text = std::move(t);
            } else if (!pc.well_formed) {
                text.assign(pct, piece_len);
            } else {
                check(pc.width);
                PIECE c = pc;
                if (c.prec >= TEXT_LIMIT) c.prec = TEXT_LIMIT - 1;  // no text is longer
                text = host_piece(host_format(c, "", 's'), t.c_str());
            }
            break;
        }
        default:
            takes_value = false;
            if (conv == '%' && exact)
                text = "%";
            else
                text.assign(pct, piece_len);
            break;
        }

        uint64_t total = out.size() + static_cast<uint64_t>(pct - copied) + before + text.size() + after;
        if (total + 1 >= TEXT_LIMIT) too_large(result, total + 1);
        out.append(copied, static_cast<size_t>(pct - copied));
        out.append(static_cast<size_t>(before), ' ');
        out += text;
        out.append(static_cast<size_t>(after), ' ');
        copied = piece_end;
        if (takes_value) ++next;
    }

    if (out.size() + static_cast<uint64_t>(fend - copied) + 1 >= TEXT_LIMIT)
        too_large(result, out.size() + static_cast<uint64_t>(fend - copied) + 1);
    out.append(copied, static_cast<size_t>(fend - copied));
    str_set_counted(result, out.data(), static_cast<uint32_t>(out.size()));
    if (result->link) mg_set(result->link, result);
}

void do_join(STR *result, int16_t *arglast) {
    STR **st = stack->items;
    STR *sep = st[arglast[1]];
    int first = arglast[1] + 1, last = arglast[2];
    int n = last - first + 1;

    // When the result is itself the separator or a later value, writing
    // into it would change what is still to be read: join into a scratch
    // value instead.
    bool aliased = n > 0 && sep == result;
    for (int i = first + 1; i <= last && !aliased; ++i) aliased = st[i] == result;
    STR *into = aliased ? str_alloc(0) : result;

    uint32_t seplen = sep ? str_length(sep) : 0;
    const char *septext = sep && seplen ? str_text(sep) : "";
    if (n > 0 && static_cast<int64_t>(into->capacity) < n + static_cast<int64_t>(n - 1) * seplen) {
        uint64_t need = static_cast<uint64_t>(n - 1) * seplen;
        for (int i = first; i <= last; ++i)
            if (st[i]) need += str_length(st[i]);
        ++need;  // and the NUL
        str_reserve(into, need > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(need));
    }
    if (n <= 0) {
        str_set_counted(into, "", 0);
    } else {
        str_copy(into, st[first]);
        for (int i = first + 1; i <= last; ++i) {
            if (seplen) str_append_counted(into, septext, seplen);
            if (st[i]) str_append_str(into, st[i]);
        }
    }
    if (aliased) {
        str_copy(result, into);
        str_release(into);
    }
    if (result->link) mg_set(result->link, result);
}
