#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>

namespace isp {

/// A set of device type codes, written as single codes and inclusive ranges and built at
/// compile time: `TypeSet{{26}, {28, 30}, {34}}`. Codes above the device types (the mapped
/// 30199 among them) are never members.
class TypeSet {
public:
    struct Range {
        std::uint16_t first;
        std::uint16_t last;
        constexpr Range(std::uint16_t only) : first(only), last(only) {} // NOLINT: a single code reads as a range of one
        constexpr Range(std::uint16_t from, std::uint16_t to) : first(from), last(to) {}
    };

    static constexpr std::uint16_t kLimit = 512;

    constexpr TypeSet(std::initializer_list<Range> ranges) {
        for (const Range& r : ranges)
            for (std::uint32_t t = r.first; t <= r.last && t < kLimit; ++t) words_[t / 64] |= std::uint64_t{1} << (t % 64);
    }

    [[nodiscard]] constexpr bool contains(std::uint16_t type) const {
        return type < kLimit && ((words_[type / 64] >> (type % 64)) & 1u) != 0;
    }

private:
    std::array<std::uint64_t, kLimit / 64> words_{};
};

} // namespace isp
