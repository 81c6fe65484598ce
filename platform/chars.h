// Byte classes, as the C run-time's character tests give them in its
// default locale: the one table behind every digit, space, letter and word
// test of the interpreter and its stand-ins, so that `\w` in a pattern, a name in the
// tokenizer and a variable in interpolation agree by construction. ASCII
// only: a byte of 128 or more belongs to no class. Take the byte as it is
// stored; a negative `char` converts to its byte value and so finds no
// class either.
#pragma once
#include <array>
#include <cstdint>

namespace chr_detail {

enum : uint8_t {
    DIGIT = 0x01,
    UPPER = 0x02,
    LOWER = 0x04,
    UNDERSCORE = 0x08,
    SPACE = 0x10,          // space, tab, newline, vertical tab, form feed, return
    OCTAL = 0x20,
    SPACE_TAB_NL = 0x40,   // the narrower blank of the switches and format lines
};

constexpr std::array<uint8_t, 256> make_table() {
    std::array<uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; c++) t[c] |= DIGIT;
    for (int c = '0'; c <= '7'; c++) t[c] |= OCTAL;
    for (int c = 'A'; c <= 'Z'; c++) t[c] |= UPPER;
    for (int c = 'a'; c <= 'z'; c++) t[c] |= LOWER;
    t['_'] |= UNDERSCORE;
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] |= SPACE;
    for (int c : {' ', '\t', '\n'}) t[c] |= SPACE_TAB_NL;
    return t;
}

inline constexpr std::array<uint8_t, 256> kTable = make_table();

constexpr bool has(uint8_t c, uint8_t bits) { return (kTable[c] & bits) != 0; }

}  // namespace chr_detail

constexpr bool chr_is_digit(uint8_t c) { return chr_detail::has(c, chr_detail::DIGIT); }
constexpr bool chr_is_octal(uint8_t c) { return chr_detail::has(c, chr_detail::OCTAL); }
constexpr bool chr_is_upper(uint8_t c) { return chr_detail::has(c, chr_detail::UPPER); }
constexpr bool chr_is_lower(uint8_t c) { return chr_detail::has(c, chr_detail::LOWER); }
constexpr bool chr_is_alpha(uint8_t c) { return chr_detail::has(c, chr_detail::UPPER | chr_detail::LOWER); }
// Letters, digits and `_` (names also take `'`, the package separator).
constexpr bool chr_is_word(uint8_t c) {
    return chr_detail::has(c, chr_detail::UPPER | chr_detail::LOWER | chr_detail::DIGIT | chr_detail::UNDERSCORE);
}
constexpr bool chr_is_space(uint8_t c) { return chr_detail::has(c, chr_detail::SPACE); }
// Space, tab and newline only: what ends a switch cluster and separates the
// items of a format's values line.
constexpr bool chr_is_space_tab_nl(uint8_t c) { return chr_detail::has(c, chr_detail::SPACE_TAB_NL); }
