#include "firmware/ContainerReader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "firmware/ByteSource.h"

namespace isp {

std::optional<EntryLocation> findNextEntry(const ByteSource& file, std::uint64_t from, bool* readFailed) {
    if (readFailed != nullptr) *readFailed = false;
    // Every read below lies inside the file: one that fails is an error of the file, not its end.
    auto failed = [readFailed]() -> std::optional<EntryLocation> {
        if (readFailed != nullptr) *readFailed = true;
        return std::nullopt;
    };
    const std::uint64_t size = file.size();
    // A marker ending at byte p is seen only while p + 9 <= size - 1 + 1, i.e. the scan reads a
    // byte only when at least 8 bytes follow the previous one; that also leaves room for L.
    if (size < 9) return std::nullopt;
    const std::uint64_t lastEnd = size - 9; // last byte index a marker may end at
    // Entries usually follow each other directly: read a little first, more while searching.
    std::size_t chunk = 1 << 10;
    constexpr std::size_t kMaxChunk = 1 << 16;
    std::vector<std::uint8_t> buf(kMaxChunk + 15);
    std::uint64_t pos = from; // first byte a marker may start at
    std::uint64_t zeroLengthAt = 0;
    while (pos + 15 <= lastEnd) {
        const std::uint64_t want = std::min<std::uint64_t>(chunk + 15, lastEnd + 1 - pos);
        chunk = std::min(chunk * 4, kMaxChunk);
        if (!file.read(pos, std::span(buf.data(), static_cast<std::size_t>(want)))) return failed();
        const std::size_t starts = static_cast<std::size_t>(want) - 15;
        for (std::size_t i = 0; i < starts; ++i) {
            const std::uint8_t b = buf[i];
            if (b != 0xA7 && b != 0xFB) continue; // every marker starts with one of these
            const auto kind = markerKind(std::span<const std::uint8_t, 16>(buf.data() + i, 16));
            if (!kind) continue;
            const std::uint64_t lengthAt = pos + i + 16;
            std::array<std::uint8_t, 4> len{};
            if (!file.read(lengthAt, len)) return failed();
            const std::uint32_t l = len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<std::uint32_t>(len[3]) << 24);
            if (l != 0) return EntryLocation{pos + i, lengthAt + 4, l, *kind};
            // A zero length is no find; the scan goes on after the length field.
            zeroLengthAt = lengthAt + 4;
            break;
        }
        if (zeroLengthAt != 0) {
            pos = zeroLengthAt;
            zeroLengthAt = 0;
        } else {
            pos += starts;
        }
    }
    return std::nullopt;
}

std::optional<EntryLocation> findEntry(const ByteSource& file, std::uint64_t scanStart, unsigned n,
                                       bool* readFailed) {
    if (readFailed != nullptr) *readFailed = false;
    std::optional<EntryLocation> entry;
    std::uint64_t from = scanStart;
    for (unsigned j = 1; j <= n; ++j) {
        entry = findNextEntry(file, from, readFailed);
        if (!entry) return std::nullopt;
        from = entry->dataOffset + entry->storedLength;
    }
    return entry;
}

bool storedLengthValid(EntryKind kind, std::uint32_t storedLength) {
    if (storedLength < 4 || storedLength - 4 > kImageCapacity) return false;
    switch (kind) {
    case EntryKind::Sized: return findSizedLayout(storedLength - 4) != nullptr;
    case EntryKind::Block: return storedLength >= kMinBlockStoredLength;
    case EntryKind::PartTable: return storedLength >= kMinPartTableStoredLength;
    }
    return false;
}

ReadFault readStored(const ByteSource& file, const EntryLocation& entry, CipherSeeds seeds,
                     std::vector<std::uint8_t>& data) {
    if (!storedLengthValid(entry.kind, entry.storedLength)) return ReadFault::BadLength;
    const std::uint32_t dataLength = entry.storedLength - 4;
    if (entry.dataOffset > file.size() || entry.storedLength > file.size() - entry.dataOffset)
        return ReadFault::Truncated;
    data.resize(dataLength);
    std::array<std::uint8_t, 4> check{};
    if (!file.read(entry.dataOffset, data) || !file.read(entry.dataOffset + dataLength, check))
        return ReadFault::Truncated;
    const std::uint32_t s = decipherInPlace(data, seeds);
    const std::uint32_t stored = check[0] | (check[1] << 8) | (check[2] << 16) | (static_cast<std::uint32_t>(check[3]) << 24);
    return s == stored ? ReadFault::None : ReadFault::CheckMismatch;
}

} // namespace isp
