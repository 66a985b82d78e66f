/*
 * Keeps a map from 16-bit fingerprints to version words that starts with built-in rows and grows
 * from text. addFile reads a whole file and passes it to addRows, which checks each line and
 * stores its row at once, so the rows above a bad line stay in the table when it throws. Lookups
 * go either way, from fingerprint to word or back.
 */
#include "firmware/LegacyVersionTable.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace isp {
namespace {

std::optional<std::uint16_t> parseHex16(std::string_view word) {
    // The prefix goes only when something follows it; a bare "0x" keeps its x, where from_chars
    // stops, and is refused.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
    // Four digits at most keep the value within 16 bits, so the cast below loses nothing.
    if (word.empty() || word.size() > 4) return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, 16);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

} // namespace

LegacyVersionTable::LegacyVersionTable()
    : rows_{{0x0000, 0x8201}, {0xFF7B, 0x0102}, {0xFF7C, 0x8958}, {0xFFE0, 0x8924}, {0x9BBE, 0xFFFF}} {}

void LegacyVersionTable::addRows(std::string_view text, std::string_view source) {
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Cutting comments first leaves blank and comment lines without words; they are skipped
        // but still counted.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string a, b, extra;
        if (!(words >> a)) continue;
        const auto where = std::string(source) + ":" + std::to_string(number) + ": ";
        if (!(words >> b) || (words >> extra))
            throw LegacyTableError(where + "expected two hexadecimal numbers: fingerprint and version word");
        const auto fp = parseHex16(a);
        const auto word = parseHex16(b);
        if (!fp || !word) throw LegacyTableError(where + "fingerprint and version word must be hexadecimal, 0 to FFFF");
        // 0x8201 passes, while 0x9201 has bit 12 set and is refused.
        if (*word != 0xFFFF && (*word & 0x7000) != 0)
            throw LegacyTableError(where + "version word bits 14 to 12 must be 0 (or the word FFFF for a prototype)");
        // Repeating a row exactly is allowed; contradicting one, built-in rows included, is an
        // error.
        if (auto it = rows_.find(*fp); it != rows_.end() && it->second != *word)
            throw LegacyTableError(where + "fingerprint " + a + " already has another version word");
        rows_[*fp] = *word;
    }
}

void LegacyVersionTable::addFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LegacyTableError(file.string() + ": cannot read the legacy version file");
    std::ostringstream text;
    text << in.rdbuf();
    addRows(text.str(), file.string());
}

std::optional<std::uint16_t> LegacyVersionTable::versionWord(std::uint16_t fingerprint) const {
    auto it = rows_.find(fingerprint);
    if (it == rows_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint16_t> LegacyVersionTable::fingerprintOf(std::uint16_t word) const {
    // The map is sorted, so the lowest matching fingerprint is returned.
    for (const auto& [fp, w] : rows_)
        if (w == word) return fp;
    return std::nullopt;
}

} // namespace isp
