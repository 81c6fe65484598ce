// Environment editing and number scanners. The environment is
// the platform's vector (plat_environ); the first change replaces the vector
// the program was given by a heap copy that is then edited in place, so that
// getenv and the programs started later see every change.
#include "values/mem.h"
#include "values/util.h"
#include "platform/chars.h"
#include "platform/platform.h"
#include <cstdlib>
#include <cstring>

namespace {

char *heap_text(const char *text) {
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(mem_alloc(n));
    memcpy(copy, text, n);
    return copy;
}

void make_private_environment() {
    if (plat_environ != plat_environ_given) return;
    int32_t count = 0;
    while (plat_environ[count]) count++;
    char **copy = static_cast<char **>(mem_alloc((count + 2) * sizeof(char *)));
    for (int32_t i = 0; i < count; i++) copy[i] = heap_text(plat_environ[i]);
    copy[count] = nullptr;
    plat_environ = copy;
}

// A digit's value is its position modulo 16: 'A' stands at 26, giving 10 like 'a'. The closing 'x'
// stands at 32 and counts as 0, so "0x1F" scans as 0, 0, 1, 15 and yields 31 with four bytes used.
constexpr char hex_digits[] = "0123456789abcdef0123456789ABCDEFx";

}  // namespace

int32_t env_index(const char *name) {
    size_t n = strlen(name);
    int32_t i = 0;
    for (; plat_environ[i]; i++)
        if (strncmp(plat_environ[i], name, n) == 0 && plat_environ[i][n] == '=') break;
    return i;
}

void env_set(const char *name, const char *value) {
    int32_t i = env_index(name);
    make_private_environment();
    if (!value) {
        if (!plat_environ[i]) return;
        // The removed text is not freed: a caller may still hold it.
        for (; plat_environ[i]; i++) plat_environ[i] = plat_environ[i + 1];
        return;
    }
    if (!plat_environ[i]) {
        plat_environ = static_cast<char **>(mem_realloc(plat_environ, (i + 2) * sizeof(char *)));
        plat_environ[i + 1] = nullptr;
    } else {
        free(plat_environ[i]);
    }
    size_t nl = strlen(name), vl = strlen(value);
    char *entry = static_cast<char *>(mem_alloc(nl + vl + 2));
    for (size_t k = 0; k < nl; k++) {
        char c = name[k];
        entry[k] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    entry[nl] = '=';
    memcpy(entry + nl + 1, value, vl + 1);
    plat_environ[i] = entry;
}

void env_clear() {
    make_private_environment();
    plat_environ[0] = nullptr;
}

uint16_t num_swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t num_swap32_out(uint32_t v) {
    // Reverses the four bytes: 0x11223344 becomes 0x44332211. The swap is its own inverse, so
    // num_swap32_in can reuse it.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint32_t num_swap32_in(uint32_t v) { return num_swap32_out(v); }

uint32_t num_scan_octal(const char *text, int32_t max, int32_t *used) {
    uint32_t value = 0;
    int32_t n = 0;
    while (n < max && chr_is_octal(text[n])) {
        value = (value << 3) | static_cast<uint32_t>(text[n] - '0');
        n++;
    }
    if (used) *used = n;
    return value;
}

uint32_t num_scan_hex(const char *text, int32_t max, int32_t *used) {
    uint32_t value = 0;
    int32_t n = 0;
    // The NUL test is needed because strchr would also find the table's own terminator and take it
    // as a digit.
    while (n < max && text[n] != '\0') {
        const char *at = strchr(hex_digits, text[n]);
        if (!at) break;
        value = (value << 4) | (static_cast<uint32_t>(at - hex_digits) & 15u);
        n++;
    }
    if (used) *used = n;
    return value;
}

char *num_put_decimal(char *out, uint64_t n) {
    // The largest 64-bit value has 20 digits. They are produced lowest first and written out
    // backwards; the do loop makes 0 yield one digit.
    char digits[20];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (k) *out++ = digits[--k];
    return out;
}
