// Number scanning as the run time's atof does it: leading blanks, a sign,
// digits, a fraction, an exponent, and nothing else. No hexadecimal, no
// "inf" or "nan", no locale: "0x1A" is 0 and "inf" is 0.
#include "platform/platform.h"
#include "platform/chars.h"
#include <cstdlib>
#include <string>

double plat_atof(const char *s) {
    if (!s) return 0.0;
    while (chr_is_space(*s)) s++;
    const char *p = s;
    if (*p == '+' || *p == '-') p++;
    const char *digits = p;
    while (chr_is_digit(*p)) p++;
    bool any = p > digits;
    // A plain integer of up to 15 digits is exact in a double as it is.
    if (any && p - digits <= 15 && *p != '.' && *p != 'e' && *p != 'E') {
        double v = 0.0;
        for (const char *d = digits; d < p; d++) v = v * 10.0 + (*d - '0');
        return *s == '-' ? -v : v;
    }
    if (*p == '.') {
        const char *frac = ++p;
        while (chr_is_digit(*p)) p++;
        any = any || p > frac;
    }
    if (!any) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-') q++;
        if (chr_is_digit(*q)) {
            while (chr_is_digit(*q)) q++;
            p = q;
        }
    }
    // The prefix is plain decimal now, which the host converts exactly.
    std::string text(s, p);
    return strtod(text.c_str(), nullptr);
}
