/*
 * Delivers byte ranges at given offsets from caller-held memory or an open file, and returns false
 * unless the whole range was delivered. Both readers check the range against the size first. The
 * file reader then seeks and reads through one shared handle, so reads on the same source must not
 * overlap.
 */
#include "firmware/ByteSource.h"

#include <cstring>

namespace isp {

bool MemoryByteSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Subtracting after the offset check cannot wrap, as offset + size could: with 10 bytes,
    // offset 8 allows at most 2.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

std::unique_ptr<FileByteSource> FileByteSource::open(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return nullptr;
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) return nullptr;
    return std::unique_ptr<FileByteSource>(new FileByteSource(f, size));
}

FileByteSource::~FileByteSource() { std::fclose(file_); }

bool FileByteSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset > size_ || out.size() > size_ - offset) return false;
    if (out.empty()) return true;
    // 64-bit seeks: executables with large containers exceed 2 GiB only in theory, but cheaply.
#ifdef _WIN32
    if (_fseeki64(file_, static_cast<long long>(offset), SEEK_SET) != 0) return false;
#else
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
    return std::fread(out.data(), 1, out.size(), file_) == out.size();
}

} // namespace isp
