/*
 * Builds plain firmware images for a given specification, with repeatable program bytes from a
 * seeded generator. buildSampleImage sizes the data, fills it, then writes the check values and
 * the record that buildRecord has validated and encoded. A legacy image without a record instead
 * gets its last bytes searched until they give the wanted fingerprint. Later writes overwrite
 * filled bytes, so the order of steps matters. Requests that cannot be met throw SampleImageError.
 */
#include "firmware/SampleImage.h"

#include <algorithm>
#include <cstring>

#include "firmware/InfoRecord.h"
#include "firmware/LegacyVersionTable.h"
#include "platform/Checksums.h"

namespace isp {
namespace {

/// splitmix64: small, fast and the same on every platform.
class Generator {
public:
    // The seed is the whole state: equal seeds and an equal order of calls give equal images, and
    // an added or moved call changes what follows it.
    explicit Generator(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The result lies in 0 to n - 1, and n must not be 0.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

private:
    std::uint64_t state_;
};

/// Program-like bytes: mostly random, some erased (0xFF) blocks and runs, as real images have.
void fillProgram(std::vector<std::uint8_t>& data, Generator& gen) {
    for (std::size_t block = 0; block < data.size(); block += 128) {
        // The last block may be short: 25,540 bytes end with a block of 68.
        const std::size_t end = std::min(data.size(), block + 128);
        if (gen.below(8) == 0) {
            std::fill(data.begin() + static_cast<std::ptrdiff_t>(block), data.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
            continue;
        }
        for (std::size_t i = block; i < end; i += 8) {
            // One draw supplies eight bytes, lowest first; the test on end drops the surplus in a
            // short block.
            const std::uint64_t r = gen.next();
            for (std::size_t k = 0; k < 8 && i + k < end; ++k) data[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
        }
        if (gen.below(4) == 0) {
            const std::size_t at = block + gen.below(static_cast<std::uint32_t>(end - block));
            // The run is 1 to 32 bytes long and is cut at the block's end, so it cannot spill into
            // the next block.
            const std::size_t run = std::min<std::size_t>(end - at, 1 + gen.below(32));
            std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), run, 0xFF);
        }
    }
}

void putLe32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putRecord(std::vector<std::uint8_t>& d, std::size_t at, const RecordSpec& spec) {
    const auto record = buildRecord(spec);
    std::copy(record.begin(), record.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
}

// A string that is too short gives false instead of a read past its end.
bool digits(const std::string& s, std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    return true;
}

/// Makes the last bytes of a legacy image give the fingerprint `target`. Three free bytes
/// reach most values from a given start; where they do not, the byte before them changes.
void steerFingerprint(std::vector<std::uint8_t>& d, std::uint16_t target) {
    const std::size_t e = d.size();
    for (unsigned before = 0; before < 256; ++before) {
        // The additions accumulate: the byte moves from its first value by 0, 1, 3, 6 and so on.
        // Modulo 256 these 256 sums differ from each other, so every byte value is tried once.
        d[e - 4] = static_cast<std::uint8_t>(d[e - 4] + before);
        FingerprintState start;
        // The 125 bytes before the three free ones are hashed once per outer pass. Each inner loop
        // copies the state reached so far and adds a single byte, which keeps the search of up to
        // 16,777,216 triples affordable.
        for (std::size_t i = e - 128; i < e - 3; ++i) start.add(d[i]);
        for (unsigned a = 0; a < 256; ++a) {
            FingerprintState sa = start;
            sa.add(static_cast<std::uint8_t>(a));
            for (unsigned b = 0; b < 256; ++b) {
                FingerprintState sb = sa;
                sb.add(static_cast<std::uint8_t>(b));
                for (unsigned c = 0; c < 256; ++c) {
                    FingerprintState sc = sb;
                    sc.add(static_cast<std::uint8_t>(c));
                    if (sc.value() != target) continue;
                    d[e - 3] = static_cast<std::uint8_t>(a);
                    d[e - 2] = static_cast<std::uint8_t>(b);
                    d[e - 1] = static_cast<std::uint8_t>(c);
                    return;
                }
            }
        }
    }
    throw SampleImageError("no final bytes give the legacy fingerprint");
}

} // namespace

std::array<std::uint8_t, 64> buildRecord(const RecordSpec& spec) {
    std::array<std::uint8_t, 64> r{};
    if (spec.kind < 1 || spec.kind > 6) throw SampleImageError("record kind must be 1 to 6");
    const std::string& v = spec.version;
    // The size test comes first, so the direct indexing stays within the string.
    const bool shortVersion = v.size() == 4 && digits(v, 0, 1) && v[1] == '.' && digits(v, 2, 2);
    const bool longVersion = v.size() == 8 && digits(v, 0, 1) && v[1] == '.' && digits(v, 2, 2) && v[4] == '.' &&
                             digits(v, 5, 3);
    if (!shortVersion && !(spec.kind == 6 && longVersion))
        throw SampleImageError("version '" + v + "' must read d.dd" + (spec.kind == 6 ? " or d.dd.ddd" : ""));
    const std::string& dt = spec.date;
    // The date is checked for every kind, even kind 1, which does not store it.
    if (dt.size() != 10 || !digits(dt, 0, 4) || dt[4] != '-' || !digits(dt, 5, 2) || dt[7] != '-' || !digits(dt, 8, 2))
        throw SampleImageError("date '" + dt + "' must read yyyy-mm-dd");
    if (spec.description.size() > 32) throw SampleImageError("description must be at most 32 characters");
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // fail the test.
    for (unsigned char c : spec.description)
        if (c < 0x20) throw SampleImageError("description must hold printable characters only");
    std::string text = spec.description;
    // Padding to the full 32 characters keeps the text field's length fixed and overwrites no
    // later field.
    text.resize(32, ' ');
    if (spec.kind >= 3 && spec.deviceType == 0) throw SampleImageError("a record of kind 3 to 6 needs a device type");
    // These kinds store the type in the single byte r[1].
    if ((spec.kind == 3 || spec.kind == 4) && spec.deviceType > 255)
        throw SampleImageError("records of kind 3 and 4 hold device types up to 255; use kind 5 or 6");

    auto put = [&](std::size_t at, const std::string& s) { std::memcpy(r.data() + at, s.data(), s.size()); };
    // Both ends are included: sum(1, 4) covers the four version bytes.
    auto sum = [&](std::size_t first, std::size_t last) {
        return byteSum(std::span<const std::uint8_t>(r.data() + first, last - first + 1));
    };
    r[0] = static_cast<std::uint8_t>(spec.kind);
    switch (spec.kind) {
    case 1:
        put(1, v);
        r[5] = sum(1, 4);
        break;
    case 2:
        put(1, v + " " + dt);
        // Version, space and date take 4 + 1 + 10 = 15 bytes, at 1 to 15, so the checksum follows
        // at 16.
        r[16] = sum(1, 15);
        break;
    case 3:
    case 4:
        r[1] = static_cast<std::uint8_t>(spec.deviceType);
        put(2, v + " " + dt + " " + text);
        if (spec.kind == 3) {
            // The text fills 2 to 49, but the sum stops at 17, the space after the date; the
            // description is not covered.
            r[50] = sum(1, 17);
        } else {
            r[50] = spec.language;
            // The language byte lies outside the summed range and is added separately, so r[50]
            // must be set first.
            r[51] = static_cast<std::uint8_t>(sum(1, 17) + r[50]);
        }
        break;
    case 5:
        r[1] = spec.language;
        r[2] = static_cast<std::uint8_t>(spec.deviceType >> 8);
        r[3] = static_cast<std::uint8_t>(spec.deviceType);
        put(4, v + " " + dt + " " + text);
        // Unlike kinds 1 to 4, the sum starts at 0 and so includes the kind byte; it ends at the
        // space after the date.
        r[52] = sum(0, 19);
        break;
    case 6: {
        r[1] = spec.language;
        r[2] = static_cast<std::uint8_t>(spec.deviceType >> 8);
        r[3] = static_cast<std::uint8_t>(spec.deviceType);
        const std::string build = longVersion ? v.substr(5, 3) : "000";
        // Kind 6 drops the separators: version 1.05 of 2026-01-01 becomes "10500020260101", 14
        // characters at 4 to 17, with the description directly after them.
        put(4, v.substr(0, 1) + v.substr(2, 2) + build + dt.substr(0, 4) + dt.substr(5, 2) + dt.substr(8, 2));
        put(18, text);
        r[50] = sum(0, 17);
        break;
    }
    }
    return r;
}

std::vector<std::uint8_t> buildSampleImage(const ImageSpec& spec, const LegacyVersionTable& legacy) {
    Generator gen(spec.seed);
    std::vector<std::uint8_t> d;
    switch (spec.kind) {
    case EntryKind::Sized: {
        const SizedLayout* layout = findSizedLayout(spec.layout);
        if (layout == nullptr)
            throw SampleImageError("no sized layout has the data length " + std::to_string(spec.layout));
        d.resize(layout->dataLength);
        fillProgram(d, gen);
        // This has to follow the fill, whose bytes it reads. Entry b checks block b: entry 2
        // covers bytes 256 to 383 and is stored at checkTable + 8.
        for (std::uint32_t b = 0; b < layout->storedCheckEntries(); ++b)
            putLe32(d, layout->checkTable + 4 * b, crc32Mpeg2(std::span(d.data() + 128 * b, 128)));
        if (!layout->legacy()) {
            if (!spec.record) throw SampleImageError("only the 32,768 and 65,536 layouts may go without a record");
            putRecord(d, static_cast<std::size_t>(layout->recordOffset), *spec.record);
        } else if (spec.record) {
            putRecord(d, d.size() - 64, *spec.record);
        } else {
            // Neither record may parse, so the fingerprint decides.
            d[d.size() - 64] = 0;
            // A kind byte of 0 is outside 1 to 6. The other zeroed byte, at size - 64, lies in the
            // fingerprinted last 128 bytes, so both are written before steerFingerprint runs.
            d[d.size() - 192] = 0;
            const auto fingerprint = legacy.fingerprintOf(spec.legacyVersionWord);
            if (!fingerprint) throw SampleImageError("no legacy fingerprint is known for that version");
            steerFingerprint(d, *fingerprint);
        }
        break;
    }
    case EntryKind::Block: {
        if (!spec.record) throw SampleImageError("a block image needs a record");
        const std::size_t program = 128u * spec.blocks;
        if (program + 68 > kImageCapacity) throw SampleImageError("too many blocks for one image");
        d.resize(program + 68);
        // The program is built in its own vector so that the CRC covers it alone, without the tag
        // and record behind it. Two blocks give program bytes 0 to 255, the tag at 256 and the
        // record at 260 to 323.
        std::vector<std::uint8_t> blocks(program);
        fillProgram(blocks, gen);
        std::copy(blocks.begin(), blocks.end(), d.begin());
        // The tag in the order the device reports it: most significant byte first.
        const std::uint32_t tag = crc32Mpeg2(blocks);
        // The shifts run 24, 16, 8, 0, so 0x12345678 is stored as 12 34 56 78, the reverse of
        // putLe32.
        for (int i = 0; i < 4; ++i) d[program + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag >> (24 - 8 * i));
        putRecord(d, program + 4, *spec.record);
        break;
    }
    case EntryKind::PartTable: {
        if (!spec.record) throw SampleImageError("a part-table image needs a record");
        if (spec.parts.empty()) throw SampleImageError("a part-table image needs at least one part");
        // Descriptors, one empty descriptor that closes the table, then the parts' blocks.
        std::size_t offset = 128 * (spec.parts.size() + 1);
        std::size_t total = offset;
        for (auto n : spec.parts) total += 128u * n;
        if (total > kImageCapacity) throw SampleImageError("the parts are too large for one image");
        // The zero fill also makes the closing descriptor, which the loop below never writes.
        d.assign(total, 0);
        for (std::size_t p = 0; p < spec.parts.size(); ++p) {
            const std::size_t length = 128u * spec.parts[p];
            std::vector<std::uint8_t> part(length);
            fillProgram(part, gen);
            std::copy(part.begin(), part.end(), d.begin() + static_cast<std::ptrdiff_t>(offset));
            // Each part's descriptor holds its byte offset, block count and CRC, then the same
            // record in its second half.
            const std::size_t desc = 128 * p;
            putLe32(d, desc, static_cast<std::uint32_t>(offset));
            putLe32(d, desc + 4, spec.parts[p]);
            putLe32(d, desc + 8, crc32Mpeg2(part)); // reported most significant byte first
            putRecord(d, desc + 64, *spec.record);
            offset += length;
        }
        break;
    }
    }
    return d;
}

} // namespace isp
