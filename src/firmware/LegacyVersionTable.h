#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace isp {

/// A legacy version file that cannot be used; the text names the file and line.
class LegacyTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Version words of old 32 KB and 64 KB images, keyed by the fingerprint of their last block.
/// Bit 15 marks a 24 MHz build; bits 11..0 hold the version's three digits; 0xFFFF marks a
/// prototype. The built-in rows are the known ones; the maker's further rows come from a file.
class LegacyVersionTable {
public:
    /// The built-in rows.
    LegacyVersionTable();

    /// Adds rows from text: one "<fingerprint> <version word>" pair of hexadecimal numbers per
    /// line, "#" starting a comment. `source` names the text in error messages.
    void addRows(std::string_view text, std::string_view source);
    void addFile(const std::filesystem::path& file);

    [[nodiscard]] std::optional<std::uint16_t> versionWord(std::uint16_t fingerprint) const;
    /// The first fingerprint with this version word, for tools that build legacy images.
    [[nodiscard]] std::optional<std::uint16_t> fingerprintOf(std::uint16_t versionWord) const;
    [[nodiscard]] std::size_t size() const { return rows_.size(); }

private:
    std::map<std::uint16_t, std::uint16_t> rows_;
};

} // namespace isp
