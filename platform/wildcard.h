// DOS wildcard matching of one name component, as find-first and the
// wildcard expander apply it: `*` any run of characters, `?` one character,
// letters compared without case; a pattern ending in ".*" also matches the
// name without an extension, so "*.*" matches every name.
#pragma once
#include <cstring>

namespace wildcard {

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline bool match_at(const char *p, const char *n) {
    // Iterative with one backtrack point: linear enough for file names and
    // never recursive on hostile patterns.
    const char *star = nullptr, *resume = nullptr;
    while (*n) {
        if (*p == '*') { star = p++; resume = n; continue; }
        if (*p && (*p == '?' || fold(*p) == fold(*n))) { ++p; ++n; continue; }
        if (!star) return false;
        p = star + 1;
        n = ++resume;
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

inline bool match(const char *pattern, const char *name) {
    if (match_at(pattern, name)) return true;
    size_t len = std::strlen(pattern);
    if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !std::strchr(name, '.')) {
        char head[256];
        if (len - 2 >= sizeof head) return false;
        std::memcpy(head, pattern, len - 2);
        head[len - 2] = '\0';
        return match_at(head, name);
    }
    return false;
}

inline bool has_wildcards(const char *s) { return std::strpbrk(s, "*?") != nullptr; }

}  // namespace wildcard
