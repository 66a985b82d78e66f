#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "firmware/FirmwareImage.h"

namespace isp {

class LegacyVersionTable;

/// What a 64-byte information record says.
struct RecordResult {
    std::string versionRecord = initialVersionRecord();
    std::uint16_t deviceType = 0;
    std::uint8_t language = 0xFF;
};

/// Parses a record of kind 1 to 6. A record that fails any fixed character, printable test or
/// checksum yields the initial result ("unknown", type 0, no language): never an error.
RecordResult parseInfoRecord(std::span<const std::uint8_t, kRecordSize> record);

/// Offset of the image's record: block images L - 68, part-table images 64, sized images their
/// layout's offset; nothing for the legacy layouts.
std::optional<std::size_t> recordOffset(const FirmwareImage& image);

/// The two registers of the legacy fingerprint, fed one byte at a time.
struct FingerprintState {
    std::uint8_t h = 0x9B;
    std::uint8_t lo = 0x45;
    void add(std::uint8_t b);
    [[nodiscard]] std::uint16_t value() const { return static_cast<std::uint16_t>(h << 8 | lo); }
};

/// Fingerprint of the last 128 bytes of a legacy image.
std::uint16_t legacyFingerprint(std::span<const std::uint8_t, 128> block);

/// The version record a legacy fingerprint stands for: the version and clock of its table row
/// (and `clock24MHz` from it), "prototype" for the prototype row, "unknown" without a row (the
/// flag left as it was). The tool identifies old images and old devices by it.
std::string legacyVersionRecord(const LegacyVersionTable& legacy, std::uint16_t fingerprint, bool& clock24MHz);

/// Fills versionRecord, deviceType, language and clock24MHz of a read image from its record,
/// or by the legacy procedure for the 32 KB and 64 KB layouts.
void identifyImage(FirmwareImage& image, const LegacyVersionTable& legacy);
/// The same from `bytes`, the image's data held elsewhere: the start-up scan identifies each
/// entry where the container lies, without copying it into the working image.
void identifyImage(FirmwareImage& image, std::span<const std::uint8_t> bytes, const LegacyVersionTable& legacy);

} // namespace isp
