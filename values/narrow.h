// Narrowing helpers: every place where the 16-bit layout of the original
// machine shows through (text sizes, array indexes, counters, %d) goes
// through these, so the wrap-around is defined and visible.
#pragma once
#include <cstdint>

inline constexpr int16_t int16_of(long long v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu)); }
inline constexpr uint16_t uint16_of(long long v) { return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu); }
inline constexpr int32_t int32_of(long long v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu)); }
inline constexpr uint32_t uint32_of(long long v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }

// A double converted to an integer type the way the 16/32-bit run time did,
// but without undefined behaviour for values out of range: truncate toward
// zero, then wrap through 64 bits (NaN and huge values give 0 / wrapped).
inline long long ll_of_double(double d) {
    if (d > -9.2e18 && d < 9.2e18) return static_cast<long long>(d);  // the usual case: one range test
    if (d >= 9.2e18) return static_cast<long long>(0x7FFFFFFFFFFFFFFFLL);
    if (d <= -9.2e18) return static_cast<long long>(-0x7FFFFFFFFFFFFFFFLL - 1);
    return 0;  // NaN
}
inline int16_t int16_of_double(double d) { return int16_of(ll_of_double(d)); }
inline int32_t int32_of_double(double d) { return int32_of(ll_of_double(d)); }
inline uint32_t uint32_of_double(double d) { return uint32_of(ll_of_double(d)); }
