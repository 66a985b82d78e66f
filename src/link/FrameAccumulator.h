#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace isp {

/// The raw bytes of the reply frame being collected, at most 255. Trimming drops bytes from
/// the front on nearly every byte of noise, so the front moves instead of the bytes.
class FrameAccumulator {
public:
    static constexpr std::size_t kCapacity = 255;

    /// Appends a byte; a byte that finds the accumulator full is lost.
    void append(std::uint8_t b) {
        if (len_ == kCapacity) return;
        if (begin_ + len_ == room_.size()) {
            std::memmove(room_.data(), room_.data() + begin_, len_);
            begin_ = 0;
        }
        room_[begin_ + len_++] = b;
    }

    void dropFront() {
        ++begin_;
        if (--len_ == 0) begin_ = 0;
    }

    void clear() { begin_ = len_ = 0; }

    [[nodiscard]] std::size_t size() const { return len_; }
    /// Byte `i`, counted from 0 at the front.
    [[nodiscard]] std::uint8_t operator[](std::size_t i) const { return room_[begin_ + i]; }
    [[nodiscard]] std::span<const std::uint8_t> bytes(std::size_t from, std::size_t to) const {
        return {room_.data() + begin_ + from, to - from};
    }

private:
    std::array<std::uint8_t, 2 * kCapacity + 2> room_{};
    std::size_t begin_ = 0;
    std::size_t len_ = 0;
};

} // namespace isp
