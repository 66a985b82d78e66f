#include "firmware/ContainerReader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "firmware/ByteSource.h"
#include "firmware/DecipherEntries.h"
#include "platform/LargeBuffer.h"

namespace isp {
namespace {

std::uint32_t littleEndian32(const std::array<std::uint8_t, 4>& b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

} // namespace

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
            const std::uint32_t l = littleEndian32(len);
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

namespace {

/// Whether `entry` can be read from a source of `size` bytes: None, or why not.
ReadFault checkLocation(std::uint64_t size, const EntryLocation& entry) {
    if (!storedLengthValid(entry.kind, entry.storedLength)) return ReadFault::BadLength;
    if (entry.dataOffset > size || entry.storedLength > size - entry.dataOffset) return ReadFault::Truncated;
    return ReadFault::None;
}

/// The check value stored after the entry's data; nothing when it cannot be read.
std::optional<std::uint32_t> storedCheck(const ByteSource& source, const EntryLocation& entry) {
    std::array<std::uint8_t, 4> stored{};
    if (!source.read(entry.dataOffset + entry.storedLength - 4, stored)) return std::nullopt;
    return littleEndian32(stored);
}

} // namespace

ReadFault readStored(const ByteSource& file, const EntryLocation& entry, CipherSeeds seeds,
                     std::vector<std::uint8_t>& data) {
    if (const ReadFault fault = checkLocation(file.size(), entry); fault != ReadFault::None) return fault;
    data.resize(entry.storedLength - 4);
    const auto check = file.read(entry.dataOffset, data) ? storedCheck(file, entry) : std::nullopt;
    if (!check) return ReadFault::Truncated;
    return decipherInPlace(data, seeds) == *check ? ReadFault::None : ReadFault::CheckMismatch;
}

std::vector<ReadEntry> readAllEntries(const ByteSource& file, std::uint64_t scanStart, CipherSeeds seeds) {
    if (scanStart >= file.size()) return {};
    const auto held = std::make_shared<LargeBuffer>(static_cast<std::size_t>(file.size() - scanStart));
    const std::span<std::uint8_t> bytes = held->bytes();
    if (!file.read(scanStart, bytes)) return {};
    // Offsets in `bytes` are offsets in the file less `scanStart`; the search sees the same
    // bytes and the same end either way.
    const MemoryByteSource tail(bytes);
    std::vector<ReadEntry> entries;
    std::vector<std::uint32_t> checks;
    std::vector<std::span<std::uint8_t>> loaded;
    std::vector<std::size_t> loadedEntry;
    for (auto at = findNextEntry(tail, 0); at; at = findNextEntry(tail, at->dataOffset + at->storedLength)) {
        ReadEntry& entry = entries.emplace_back();
        entry.location = *at;
        entry.location.markerOffset += scanStart;
        entry.location.dataOffset += scanStart;
        entry.fault = checkLocation(tail.size(), *at);
        if (entry.fault != ReadFault::None) continue;
        const auto data = bytes.subspan(static_cast<std::size_t>(at->dataOffset), at->storedLength - 4);
        checks.push_back(*storedCheck(tail, *at)); // inside the bytes: the location was checked
        loaded.push_back(data);
        loadedEntry.push_back(entries.size() - 1);
        entry.data = SharedBytes(held, data);
    }
    const std::vector<std::uint32_t> results = decipherEntries(loaded, seeds);
    for (std::size_t n = 0; n < loadedEntry.size(); ++n)
        if (results[n] != checks[n]) entries[loadedEntry[n]].fault = ReadFault::CheckMismatch;
    return entries;
}

} // namespace isp
