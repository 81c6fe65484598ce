// The run time's character classes as the tokenizer uses them: ASCII only,
// a byte of 128 or more belongs to no class.
#pragma once

inline bool lex_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool lex_is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool lex_is_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool lex_is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool lex_is_alpha(char c) { return lex_is_upper(c) || lex_is_lower(c); }
// Letters, digits and `_` (names also take `'`, the package separator).
inline bool lex_is_word(char c) { return lex_is_alpha(c) || lex_is_digit(c) || c == '_'; }
