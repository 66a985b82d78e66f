#pragma once
#include <array>
#include <cstdint>

namespace isp {

/// Decoded reply bytes waiting for ReceiveByte: 1024 places, 1023 of them usable, so equal
/// indices mean empty. When a byte arrives with 1023 unread, the oldest is dropped: a reader
/// that fell behind loses the start of the backlog, never a byte in the middle of it.
class ReplyRing {
public:
    static constexpr std::uint16_t kSize = 1024;

    void push(std::uint8_t b) {
        bytes_[write_] = b;
        write_ = next(write_);
        if (write_ == read_) read_ = next(read_);
    }

    bool pop(std::uint8_t& b) {
        if (read_ == write_) return false;
        b = bytes_[read_];
        read_ = next(read_);
        return true;
    }

    [[nodiscard]] bool empty() const { return read_ == write_; }
    [[nodiscard]] std::uint16_t unread() const { return static_cast<std::uint16_t>((write_ - read_) & (kSize - 1)); }
    void clear() { read_ = write_ = 0; }

private:
    static std::uint16_t next(std::uint16_t i) { return static_cast<std::uint16_t>((i + 1) & (kSize - 1)); }

    std::array<std::uint8_t, kSize> bytes_{};
    std::uint16_t write_ = 0;
    std::uint16_t read_ = 0;
};

} // namespace isp
