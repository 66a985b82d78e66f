#include "platform/LargeBuffer.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace isp {

#if defined(__linux__)
namespace {
constexpr std::size_t kLargePage = 2u << 20;
} // namespace

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
    // Whole large pages on a large-page boundary: map one page more and give back the ends.
    const std::size_t whole = (size + kLargePage - 1) / kLargePage * kLargePage;
    void* p = mmap(nullptr, whole + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::uint8_t*>(p);
    const auto offset = reinterpret_cast<std::uintptr_t>(start) % kLargePage;
    const std::size_t head = offset == 0 ? 0 : kLargePage - offset;
    if (head != 0) munmap(start, head);
    if (kLargePage - head != 0) munmap(start + head + whole, kLargePage - head);
    data_ = start + head;
    mapped_ = whole;
    // Only advice: without large pages the buffer still works, page by page.
    madvise(data_, whole, MADV_HUGEPAGE);
}

LargeBuffer::~LargeBuffer() {
    if (mapped_ != 0) munmap(data_, mapped_);
}
#else
LargeBuffer::LargeBuffer(std::size_t size) : data_(size == 0 ? nullptr : new std::uint8_t[size]), size_(size) {}

LargeBuffer::~LargeBuffer() { delete[] data_; }
#endif

} // namespace isp
