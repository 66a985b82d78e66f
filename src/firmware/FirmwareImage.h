#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/ContainerFormat.h"

namespace isp {

/// Mark byte of a version record (its second byte).
enum class VersionMark : std::uint8_t { Prototype = 0x00, Unknown = 0x01, Legacy = 0x02, Valid = 0x03 };

/// The version record before anything valid is read: no type, mark "unknown".
inline std::string initialVersionRecord() { return std::string("\x00\x01", 2) + "unknown"; }

/// Byte `i` of an image's data; reads past the end count as 0 (see `FirmwareImage`).
inline std::uint8_t byteAtOrZero(std::span<const std::uint8_t> bytes, std::size_t i) {
    return i < bytes.size() ? bytes[i] : 0;
}

/// One deciphered image. It holds its own bytes only; reads past them count as 0: some
/// layouts check a range that runs past the image's data, and the devices expect zeros there.
struct FirmwareImage {
    std::vector<std::uint8_t> data; ///< deciphered data bytes, storedLength - 4 of them
    std::int32_t storedLength = 0;  ///< L: data bytes plus the 4 check bytes
    EntryKind kind = EntryKind::Sized;
    std::uint32_t layout = 0;       ///< data length of a sized image; 0 for the other kinds
    std::string versionRecord = initialVersionRecord();
    std::uint16_t deviceType = 0;   ///< type the record states; 0 = none
    std::uint8_t language = 0xFF;   ///< 0xFF = none stated
    bool clock24MHz = false;        ///< legacy images only

    [[nodiscard]] std::uint8_t byteAt(std::size_t i) const { return byteAtOrZero(data, i); }
    [[nodiscard]] VersionMark mark() const {
        return static_cast<VersionMark>(versionRecord.size() > 1 ? versionRecord[1] : 1);
    }
};

} // namespace isp
