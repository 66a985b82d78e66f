#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace isp {

/// The three kinds of container entry; the marker in front of an entry tells which.
enum class EntryKind : std::uint8_t { Sized = 0, Block = 1, PartTable = 2 };

/// Largest data length an image may have (the working buffer of the devices' tools).
inline constexpr std::uint32_t kImageCapacity = 10'420'420;

/// Size of the information record inside every image.
inline constexpr std::size_t kRecordSize = 64;

/// Smallest stored lengths that still hold a record: block images carry tag and record after
/// their blocks, part-table images carry descriptor 0 with its record.
inline constexpr std::uint32_t kMinBlockStoredLength = 72;
inline constexpr std::uint32_t kMinPartTableStoredLength = 132;

/// The 16 marker bytes of an entry kind, assembled on demand. The program keeps them only as
/// two 8-byte halves in reverse order (with a length byte each), so scanning a file that
/// contains the program itself can never hit a copy of a marker.
std::array<std::uint8_t, 16> markerBytes(EntryKind kind);

/// The entry kind whose marker equals these 16 bytes, if any.
std::optional<EntryKind> markerKind(std::span<const std::uint8_t, 16> window);

/// One sized layout, named by its data length.
struct SizedLayout {
    std::uint32_t dataLength;
    /// Offset of the information record in the data; -1 for the legacy layouts, which are
    /// identified by their own procedure.
    std::int32_t recordOffset;
    /// Offset T of the stored table of per-block check values (CRC-32/MPEG-2, low byte first);
    /// 0 when the layout has none.
    std::uint32_t checkTable;
    /// Number of blocks that the devices check against the stored table.
    std::uint32_t checkedBlocks;

    [[nodiscard]] bool legacy() const { return recordOffset < 0; }
    /// Table entries that lie before the record (the rest would fall on it).
    [[nodiscard]] std::uint32_t storedCheckEntries() const;
};

/// The 34 sized layouts, ascending by data length.
std::span<const SizedLayout> sizedLayouts();

/// The layout of this data length, or nothing when a sized image cannot have that length.
const SizedLayout* findSizedLayout(std::uint32_t dataLength);

} // namespace isp
