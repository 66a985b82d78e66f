#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/ContainerFormat.h"

namespace isp {

class LegacyVersionTable;

/// A request that cannot make a valid image; the text says which value is wrong.
class SampleImageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// The contents of an information record to write.
struct RecordSpec {
    int kind = 5;                    ///< 1..6
    std::uint16_t deviceType = 0;    ///< kinds 3..6; kinds 3 and 4 hold 8 bits
    std::string version = "1.00";    ///< "d.dd"; kind 6 also "d.dd.ddd"
    std::string date = "2026-01-01"; ///< "yyyy-mm-dd"
    std::string description = {};    ///< up to 32 printable characters
    std::uint8_t language = 0xFF;    ///< kinds 4..6; 0xFF = take it from the description
};

/// A plain (deciphered) image to make: program bytes from a seeded generator, the record at
/// the place its layout or kind requires, and the check values the devices report.
struct ImageSpec {
    EntryKind kind = EntryKind::Sized;
    std::uint32_t layout = 0;          ///< sized: the data length
    std::uint32_t blocks = 0;          ///< block image: number of 128-byte blocks
    std::vector<std::uint32_t> parts;  ///< part-table image: blocks of each part
    std::optional<RecordSpec> record;  ///< none: a legacy image identified by fingerprint
    std::uint16_t legacyVersionWord = 0x8201; ///< legacy image without record: the version it shows
    std::uint32_t seed = 1;
};

/// The 64 record bytes with a valid checksum. Throws SampleImageError.
std::array<std::uint8_t, 64> buildRecord(const RecordSpec& spec);

/// The plain image bytes. `legacy` supplies the fingerprint of a legacy version.
/// Throws SampleImageError.
std::vector<std::uint8_t> buildSampleImage(const ImageSpec& spec, const LegacyVersionTable& legacy);

} // namespace isp
