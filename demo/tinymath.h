// The few numeric helpers the scenes share. Their drawing maths is fixed to the bit:
// which products are single and which double precision, where a value truncates
// toward zero and where a counter wraps at 8 bits. These helpers keep those steps
// visible at the call site.
#pragma once

#include <cmath>
#include <cstdint>

namespace tinymath {

inline constexpr double PI = 3.14159265358979323846;

// Truncation toward zero to a 32-bit integer, as a float-to-int conversion does.
// Values outside the int range saturate instead of being undefined.
inline int32_t trunc_i32(double value) {
    if (!(value > -2147483648.0)) {
        return value != value ? 0 : INT32_MIN;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// The low 8 bits of a truncated value: a table index in 1/256 turns.
inline uint8_t low_byte(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu); }

}  // namespace tinymath
