#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "firmware/ContainerFormat.h"
#include "firmware/ImageCipher.h"
#include "firmware/SharedBytes.h"

namespace isp {

class ByteSource;

/// Where one container entry lies in the file.
struct EntryLocation {
    std::uint64_t markerOffset = 0;
    std::uint64_t dataOffset = 0;   ///< first enciphered data byte
    std::uint32_t storedLength = 0; ///< L: data bytes plus 4 check bytes
    EntryKind kind = EntryKind::Sized;
};

/// The first marker at or after `from` whose length field is not 0. Markers with a zero
/// length are skipped. The scan stops 8 bytes before the end of the file. Nothing also when
/// the file could not be read; `readFailed` (when given) then tells that apart from an entry
/// that is not there.
std::optional<EntryLocation> findNextEntry(const ByteSource& file, std::uint64_t from, bool* readFailed = nullptr);

/// Entry `n` (1-based) of the container that starts at `scanStart`: each entry's search
/// begins right after the previous entry's check bytes. Nothing for n = 0, a missing entry,
/// or a file that could not be read (`readFailed`, when given, says which).
std::optional<EntryLocation> findEntry(const ByteSource& file, std::uint64_t scanStart, unsigned n,
                                       bool* readFailed = nullptr);

/// Why a stored entry cannot be used; None when it can.
enum class ReadFault { None, BadLength, Truncated, CheckMismatch };

/// Reads, deciphers and checks the stored bytes of an entry into `data` (resized to L - 4).
/// Lengths that cannot hold their kind's record, that exceed the buffer capacity, or that
/// name no sized layout fail before anything is read.
ReadFault readStored(const ByteSource& file, const EntryLocation& entry, CipherSeeds seeds,
                     std::vector<std::uint8_t>& data);

/// Whether a stored length is acceptable for an entry of this kind.
bool storedLengthValid(EntryKind kind, std::uint32_t storedLength);

/// One entry of a container read whole: where it lies, and its deciphered data or why it
/// cannot be used.
struct ReadEntry {
    EntryLocation location;
    ReadFault fault = ReadFault::None;
    /// What `readStored` leaves in its `data` for this entry when it reads it whole; empty when
    /// it fails before. Shares the memory the container was read into.
    SharedBytes data;
};

/// Every entry that `findEntry` finds from `scanStart`, in order, each with the outcome that
/// `readStored` gives it. Everything from `scanStart` on is read at once and the entries are
/// deciphered in that memory, side by side. Nothing when it cannot be read.
std::vector<ReadEntry> readAllEntries(const ByteSource& file, std::uint64_t scanStart, CipherSeeds seeds);

} // namespace isp
