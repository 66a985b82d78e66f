#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace isp {

/// The bytes of one frame or packet as they go on the wire. Fixed capacity, so building one in
/// the send path never allocates; the largest thing built is a hexadecimal-text frame of a
/// 255-byte payload (520 characters).
class FrameBytes {
public:
    static constexpr std::size_t kCapacity = 1024;

    void push(std::uint8_t b) { bytes_[size_++] = b; }
    void append(std::span<const std::uint8_t> more) {
        for (std::uint8_t b : more) bytes_[size_++] = b;
    }
    void clear() { size_ = 0; }

    /// For a builder in a hurry: write the bytes from `room()` on, then `commit` their count.
    /// Keeping the write position in a local lets the compiler hold it in a register.
    [[nodiscard]] std::uint8_t* room() { return bytes_.data(); }
    void commit(std::size_t count) { size_ = count; }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    [[nodiscard]] std::span<const std::uint8_t> span() const { return {bytes_.data(), size_}; }
    [[nodiscard]] std::span<const std::uint8_t> subspan(std::size_t from, std::size_t count) const {
        return span().subspan(from, count);
    }

private:
    std::array<std::uint8_t, kCapacity> bytes_;
    std::size_t size_ = 0;
};

} // namespace isp
