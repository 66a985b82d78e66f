/*
 * Turns a device configuration into the memories, records and option bytes a simulated device
 * starts with. buildProcessors branches on the image kind: a sized image stays whole with its
 * record inside, while block and part-table images are cut into program memory and separate
 * records. Each record goes through withRecordVersion, which keeps its check byte in step with the
 * version.
 */
#include "sim/DeviceProcessor.h"

#include <algorithm>
#include <stdexcept>

#include "sim/DeviceReplies.h"

namespace isp::sim {
namespace {

// Little-endian; bytes past the end count as zero. 80 01 00 00 gives 384.
std::uint32_t le32(const Bytes& d, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (at + static_cast<std::size_t>(i) < d.size() ? d[at + static_cast<std::size_t>(i)] : 0);
    return v;
}

// Returns exactly n bytes; those past the end of d stay FF, like erased memory.
Bytes slice(const Bytes& d, std::size_t from, std::size_t n) {
    Bytes out(n, 0xFF);
    for (std::size_t i = 0; i < n && from + i < d.size(); ++i) out[i] = d[from + i];
    return out;
}

} // namespace

std::uint32_t imageDataLength(const DeviceConfig& c) {
    if (!c.image.empty()) return static_cast<std::uint32_t>(c.image.size());
    switch (c.kind) {
    case EntryKind::Sized: return c.layout;
    // After the program come four bytes and the 64-byte record: two blocks give 324.
    case EntryKind::Block: return c.blocks * 128 + 68;
    case EntryKind::PartTable: {
        // One 128-byte entry per part, plus one more such block, precede the data: parts of 2 and
        // 3 blocks give 384 + 256 + 384 = 1024.
        std::uint32_t total = 128 * static_cast<std::uint32_t>(c.parts.size() + 1);
        for (auto n : c.parts) total += 128 * n;
        return total;
    }
    }
    return 0;
}

std::vector<DeviceProcessor> buildProcessors(const DeviceConfig& c) {
    std::vector<DeviceProcessor> out;
    const Bytes& image = c.image;
    switch (c.kind) {
    case EntryKind::Sized: {
        const std::uint32_t layout = imageDataLength(c);
        auto map = MemoryMap::ofLayout(layout);
        if (!map) throw std::invalid_argument("no sized layout has the data length " + std::to_string(layout));
        DeviceProcessor p{*map, image.empty() ? Bytes(layout, 0xFF) : image, {}, false};
        // The copy below has no bounds check, so the whole record must fit in the layout.
        if (!c.version.empty() && map->recordOffset() + 64 <= layout) {
            const auto at = static_cast<std::ptrdiff_t>(map->recordOffset());
            const Bytes r = withRecordVersion(Bytes(p.memory.begin() + at, p.memory.begin() + at + 64), c.version);
            std::copy(r.begin(), r.end(), p.memory.begin() + at);
        }
        out.push_back(std::move(p));
        // A module with a second processor (ispType 241..247) erases and checks that one too.
        out.push_back({MemoryMap::plain(128), Bytes(128, 0xFF), {}, false});
        break;
    }
    case EntryKind::Block: {
        const std::uint32_t length = imageDataLength(c);
        if (length < 72) throw std::invalid_argument("a block image holds at least a tag and a record");
        // Rounds down to whole blocks: 324 bytes leave 256 of program, and the four bytes before
        // the record are dropped.
        const std::uint32_t program = (length - 68) / 128 * 128;
        DeviceProcessor p{MemoryMap::plain(program), image.empty() ? Bytes(program, 0xFF) : slice(image, 0, program),
                          image.empty() ? Bytes(64, 0xFF) : slice(image, length - 64, 64), false};
        p.record = withRecordVersion(p.record, c.version);
        out.push_back(std::move(p));
        break;
    }
    case EntryKind::PartTable: {
        std::vector<std::uint32_t> blocks = c.parts;
        if (!image.empty()) {
            blocks.clear();
            // The first part's data offset reveals the table size: 384 means two entries and the
            // extra block, so two parts. The configured part list is then ignored.
            const std::uint32_t parts = (le32(image, 0) - 128) / 128;
            for (std::uint32_t i = 0; i < parts; ++i) blocks.push_back(le32(image, 128 * i + 4));
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::uint32_t bytes = 128 * blocks[i];
            DeviceProcessor p{MemoryMap::plain(bytes), Bytes(bytes, 0xFF), Bytes(64, 0xFF), false};
            if (!image.empty()) {
                p.memory = slice(image, le32(image, 128 * i), bytes);
                p.record = slice(image, 128 * i + 64, 64);
            }
            p.record = withRecordVersion(p.record, c.version);
            out.push_back(std::move(p));
        }
        if (out.empty()) throw std::invalid_argument("a part-table device needs at least one part");
        break;
    }
    }
    return out;
}

std::array<std::uint8_t, 7> startOptionBytes(const DeviceConfig& c) {
    if (c.module.optionBytes) return *c.module.optionBytes;
    std::array<std::uint8_t, 7> o{};
    o.fill(0xFF);
    // Set when the device was made: they suit the firmware it is meant to run.
    const Bytes& meant = c.knownImages.empty() ? c.image : c.knownImages.front();
    // Other kinds, and images shorter than 7 bytes, keep FF in all seven.
    if (c.kind == EntryKind::Sized && meant.size() >= 7) std::copy(meant.end() - 7, meant.end(), o.begin());
    return o;
}

} // namespace isp::sim
