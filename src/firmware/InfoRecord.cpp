/*
 * Works out an image's version, device type and language from the record embedded in it.
 * identifyImage asks recordOffset where the record lies, copies it out with bytesAt, and
 * parseInfoRecord validates and decodes it. Legacy layouts have no fixed offset: identifyLegacy
 * tries two positions near the end and then looks up a fingerprint of the last 128 bytes. Results
 * reach the image through apply, which replaces the fields together.
 */
#include "firmware/InfoRecord.h"

#include <array>

#include "firmware/LanguageTable.h"
#include "firmware/LegacyVersionTable.h"
#include "platform/Checksums.h"

namespace isp {
namespace {

using Record = std::array<std::uint8_t, kRecordSize>;

bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

/// "d.dd" at `at`.
bool versionAt(const Record& r, std::size_t at) {
    return isDigit(r[at]) && r[at + 1] == '.' && isDigit(r[at + 2]) && isDigit(r[at + 3]);
}

/// "dddd-dd-dd" at `at`.
bool dateAt(const Record& r, std::size_t at) {
    // Checks only the shape: digits everywhere except dashes at positions 4 and 7, so 2024-99-99
    // passes.
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? r[at + i] != '-' : !isDigit(r[at + i])) return false;
    }
    return true;
}

bool printable(const Record& r, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (r[i] < 0x20) return false;
    return true;
}

// `last` is inclusive: sum(r, 1, 4) adds four bytes. The result is kept to 8 bits, like the stored
// check byte.
std::uint8_t sum(const Record& r, std::size_t first, std::size_t last) {
    return byteSum(std::span(r.data() + first, last - first + 1));
}

std::string bytes(const Record& r, std::size_t first, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(r.data() + first), count);
}

// The 0x03 is VersionMark::Valid, the byte that FirmwareImage::mark reads to tell that a record
// was accepted.
std::string header(std::uint8_t typeLow) { return std::string{static_cast<char>(typeLow), '\x03'}; }

/// Kinds 4, 5 and 6 carry a language byte; 0xFF there, and kind 3 always, take it from the text.
std::uint8_t languageOf(std::uint8_t stored, const std::string& versionRecord) {
    return stored != 0xFF ? stored : languageFromText(versionRecord);
}

} // namespace

// The first byte selects the record kind. Any failed test returns a default result, so no partly
// filled record gets out.
RecordResult parseInfoRecord(std::span<const std::uint8_t, kRecordSize> input) {
    Record r;
    std::copy(input.begin(), input.end(), r.begin());
    RecordResult out;
    switch (r[0]) {
    case 1:
        if (!versionAt(r, 1) || sum(r, 1, 4) != r[5]) return {};
        out.versionRecord = header(0) + bytes(r, 1, 4);
        return out;
    case 2:
        if (!versionAt(r, 1) || r[5] != ' ' || !dateAt(r, 6) || sum(r, 1, 15) != r[16]) return {};
        out.versionRecord = header(0) + bytes(r, 1, 15);
        return out;
    case 3:
    case 4: {
        // A zero in the last description byte becomes a blank before the printable test would
        // reject it. The check sum stops at byte 17, so this edit cannot upset it.
        if (r[49] == 0x00) r[49] = ' ';
        if (!versionAt(r, 2) || r[6] != ' ' || !dateAt(r, 7) || r[17] != ' ' || !printable(r, 18, 32)) return {};
        const bool kind4 = r[0] == 4;
        // Kind 4 puts the language in byte 50, adds it to the sum and moves the check byte to 51;
        // kind 3 has its check byte at 50.
        const std::uint8_t check = kind4 ? static_cast<std::uint8_t>(sum(r, 1, 17) + r[50]) : sum(r, 1, 17);
        if (check != r[kind4 ? 51 : 50]) return {};
        out.deviceType = r[1];
        out.versionRecord = header(r[1]) + bytes(r, 2, 48);
        out.language = languageOf(kind4 ? r[50] : 0xFF, out.versionRecord);
        return out;
    }
    case 5:
        if (r[51] == 0x00) r[51] = ' ';
        if (!versionAt(r, 4) || r[8] != ' ' || !dateAt(r, 9) || r[19] != ' ' || !printable(r, 20, 32)) return {};
        if (sum(r, 0, 19) != r[52]) return {};
        // The type is big-endian: bytes 01 06 give 262. The version record's header has room for
        // the low byte only, so the full type is in deviceType.
        out.deviceType = static_cast<std::uint16_t>(r[2] << 8 | r[3]);
        out.versionRecord = header(r[3]) + bytes(r, 4, 48);
        out.language = languageOf(r[1], out.versionRecord);
        return out;
    case 6: {
        // Version and date are packed as 14 digits: 10200320240115 becomes "1.02.003 2024-01-15".
        for (std::size_t i = 4; i < 18; ++i)
            if (!isDigit(r[i])) return {};
        if (!printable(r, 18, 32) || sum(r, 0, 17) != r[50]) return {};
        out.deviceType = static_cast<std::uint16_t>(r[2] << 8 | r[3]);
        // major . minor . build  year-month-day  description
        out.versionRecord = header(r[3]) + bytes(r, 4, 1) + "." + bytes(r, 5, 2) + "." + bytes(r, 7, 3) + " " +
                            bytes(r, 10, 4) + "-" + bytes(r, 14, 2) + "-" + bytes(r, 16, 2) + " " + bytes(r, 18, 32);
        out.language = languageOf(r[1], out.versionRecord);
        return out;
    }
    default:
        return {};
    }
}

// Nothing is returned for unknown and legacy sized layouts alike; identifyImage tells them apart
// afterwards.
std::optional<std::size_t> recordOffset(const FirmwareImage& image) {
    switch (image.kind) {
    // storedLength includes 4 check bytes, so this is 64 bytes before the end of the data: for
    // 1000 stored bytes, 996 of data and offset 932.
    case EntryKind::Block: return static_cast<std::size_t>(image.storedLength) - 68;
    case EntryKind::PartTable: return 64;
    case EntryKind::Sized: {
        const SizedLayout* layout = findSizedLayout(image.layout);
        if (layout == nullptr || layout->legacy()) return std::nullopt;
        return static_cast<std::size_t>(layout->recordOffset);
    }
    }
    return std::nullopt;
}

// Both halves wrap at 8 bits, and the rotations make the result depend on the order of the bytes.
// Any change here breaks the match with the fingerprints in the legacy table.
void FingerprintState::add(std::uint8_t b) {
    h = static_cast<std::uint8_t>(rotl8(h) + b + 9);
    lo = rotl8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(lo + 0x5B) ^ b));
}

std::uint16_t legacyFingerprint(std::span<const std::uint8_t, 128> block) {
    FingerprintState state;
    for (std::uint8_t b : block) state.add(b);
    return state.value();
}

namespace {

// Positions outside `bytes` are filled with zeros. An all-zero record has kind 0, which
// parseInfoRecord rejects.
template <std::size_t N>
std::array<std::uint8_t, N> bytesAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = byteAtOrZero(bytes, offset + i);
    return out;
}

void apply(FirmwareImage& image, const RecordResult& r) {
    image.versionRecord = r.versionRecord;
    image.deviceType = r.deviceType;
    image.language = r.language;
}

char digitOrMark(unsigned nibble) { return nibble < 10 ? static_cast<char>('0' + nibble) : '?'; }

// Tries the record 64 bytes before the end, then the one 192 before it, then the fingerprint
// table. With a layout of 8192 those records start at 8128 and 8000, and the fingerprint covers
// 8064 to 8191.
void identifyLegacy(FirmwareImage& image, std::span<const std::uint8_t> bytes, const LegacyVersionTable& legacy) {
    const std::size_t end = image.layout;
    // Stays true when a record is found, and also when the table has no entry or says prototype;
    // only a decoded version word changes it.
    image.clock24MHz = true;
    RecordResult primary = parseInfoRecord(bytesAt<kRecordSize>(bytes, end - 64));
    apply(image, primary);
    if (image.mark() == VersionMark::Valid) return;
    const std::uint16_t fingerprint = legacyFingerprint(bytesAt<128>(bytes, end - 128));
    apply(image, parseInfoRecord(bytesAt<kRecordSize>(bytes, end - 192)));
    if (image.mark() == VersionMark::Valid) return;
    image.versionRecord = legacyVersionRecord(legacy, fingerprint, image.clock24MHz);
}

} // namespace

std::string legacyVersionRecord(const LegacyVersionTable& legacy, std::uint16_t fingerprint, bool& clock24MHz) {
    const auto word = legacy.versionWord(fingerprint);
    if (!word) return initialVersionRecord();
    if (*word == 0xFFFF) return std::string("\x00\x00", 2) + "prototype";
    const unsigned v = *word;
    clock24MHz = (v & 0x8000) != 0;
    // Each nibble is one decimal digit and the top bit is the clock: 0x8123 reads "1.23 24MHz",
    // 0x0123 "1.23 12MHz". The explicit length 2 is needed because the literal starts with a zero
    // byte.
    return std::string("\x00\x02", 2) + digitOrMark((v >> 8) & 0xF) + "." + digitOrMark((v >> 4) & 0xF) +
           digitOrMark(v & 0xF) + ((v & 0x8000) ? " 24MHz" : " 12MHz");
}

void identifyImage(FirmwareImage& image, const LegacyVersionTable& legacy) { identifyImage(image, image.data, legacy); }

// Kind and lengths come from `image`, the content from `bytes`, so the data may be held outside
// the image.
void identifyImage(FirmwareImage& image, std::span<const std::uint8_t> bytes, const LegacyVersionTable& legacy) {
    image.clock24MHz = false;
    if (auto offset = recordOffset(image)) {
        apply(image, parseInfoRecord(bytesAt<kRecordSize>(bytes, *offset)));
        return;
    }
    if (image.kind == EntryKind::Sized && findSizedLayout(image.layout) && findSizedLayout(image.layout)->legacy()) {
        identifyLegacy(image, bytes, legacy);
        return;
    }
    // An unknown layout still overwrites the fields, so nothing from an earlier identification
    // remains.
    apply(image, RecordResult{});
}

} // namespace isp
