#pragma once
#include <concepts>
#include <cstdint>

#include "platform/Checksums.h"

namespace isp {

// Checksum, counter and address arithmetic wraps at the width of its field. These keep the
// width visible at the call site: wrapAdd<std::uint8_t>(sum, b).

template <std::unsigned_integral T>
constexpr T wrapAdd(T a, T b) {
    return static_cast<T>(a + b);
}

template <std::unsigned_integral T>
constexpr T wrapSub(T a, T b) {
    return static_cast<T>(a - b);
}

/// Rotates left by `n` bits (0..width-1) in the width of T.
template <std::unsigned_integral T>
constexpr T rotateLeft(T v, unsigned n) {
    constexpr unsigned width = sizeof(T) * 8;
    n %= width;
    return n == 0 ? v : static_cast<T>(static_cast<T>(v << n) | static_cast<T>(v >> (width - n)));
}

} // namespace isp
