#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

namespace isp {

/// Read-only bytes that keep their storage alive: an image kept from the start-up scan shares
/// the container it was deciphered in rather than copying itself out of it.
class SharedBytes {
public:
    SharedBytes() = default;
    /// `bytes` lie in memory that `owner` keeps.
    SharedBytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
        : data_(std::move(owner), bytes.data()), size_(bytes.size()) {}
    /// Bytes of their own.
    static SharedBytes copyOf(std::span<const std::uint8_t> bytes) {
        std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        return {copy, {copy.get(), bytes.size()}};
    }

    [[nodiscard]] std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }
    [[nodiscard]] const std::uint8_t* begin() const { return data_.get(); }
    [[nodiscard]] const std::uint8_t* end() const { return data_.get() + size_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }

private:
    std::shared_ptr<const std::uint8_t> data_;
    std::size_t size_ = 0;
};

} // namespace isp
