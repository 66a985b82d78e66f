#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace isp {

/// Memory for many megabytes read at once, left uninitialised. Where the system offers large
/// pages, the buffer asks for them: the first touch of memory is paid per page, and on a
/// virtual machine that cost rivals reading the bytes themselves.
class LargeBuffer {
public:
    /// Throws std::bad_alloc when the memory cannot be had.
    explicit LargeBuffer(std::size_t size);
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    [[nodiscard]] std::span<std::uint8_t> bytes() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; ///< bytes mapped at `data_`; 0 when it came from the heap
};

} // namespace isp
