// Arbitrary pattern and subject bytes through the pattern compiler and the
// matcher. First byte: flags (bit 0 folds case, bit 1 keeps the subject in
// place, bit 2 starts the match one byte in); then the pattern up to the
// first NUL; the rest is the subject. A pattern with position filters, or
// one attempted as a lone count, is matched again without them, and every
// run must leave the same state.
#include <cstring>
#include <string>

#include "regex/regexp.h"
#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    uint8_t flags = data[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string pattern = rest.substr(0, nul);
    std::string subject = nul == std::string::npos ? "" : rest.substr(nul + 1);
    REGEXP *r = nullptr;
    try {
        r = rx_compile(pattern.data(), pattern.data() + pattern.size(), flags & 1);
    } catch (const FUZZ_EXIT &) {
        return 0;  // a rejected pattern
    }
    if (!r) return 0;
    // The subject in an allocation of its own size, so a read past it shows.
    char *s = new char[subject.size() + 1];
    memcpy(s, subject.data(), subject.size());
    s[subject.size()] = 0;
    char *start = s + ((flags & 4) && !subject.empty() ? 1 : 0);
    // Where the pattern has position filters (scan paths, or a set of bytes
    // a match can begin with that is not a start class's own), what the
    // search leaves must be what trying every position leaves: the match
    // and its groups, or after a failure which positions of an earlier
    // match (planted before each run) still stand.
    auto run = [&](std::string *state) {
        for (int i = 0; i <= r->nparens; i++) r->start_ptrs[i] = r->end_ptrs[i] = s;
        r->last_paren = 9;
        int found = 0;
        try {
            found = rx_exec(r, start, s + subject.size(), s, 0, nullptr, (flags & 2) ? 1 : 0);
        } catch (const FUZZ_EXIT &) {
            return false;
        }
        char *origin = found ? r->subject_begin : s;
        *state = found ? "match " : "none ";
        for (int i = 0; i <= r->nparens; i++)
            for (char *p : {r->start_ptrs[i], r->end_ptrs[i]})
                *state += (p ? std::to_string(p - origin) : "_") + " ";
        *state += "+" + std::to_string(r->last_paren);
        return true;
    };
    uint8_t *first = r->first_bytes;
    RX_SCAN *scan = r->scan;
    uint8_t *lone = r->lone_count;
    std::string with, fewer, without;
    if (run(&with) && ((first && !r->start_class) || scan)) {
        r->scan = nullptr;
        if (scan && first && run(&fewer) && fewer != with) __builtin_trap();
        r->first_bytes = nullptr;
        if (run(&without) && with != without) __builtin_trap();
        r->first_bytes = first;
        r->scan = scan;
    }
    // A lone count is attempted without the node program: the same again.
    if (lone && !with.empty()) {
        r->lone_count = nullptr;
        if (run(&without) && with != without) __builtin_trap();
        r->lone_count = lone;
    }
    rx_free(r);
    delete[] s;
    return 0;
}
