/*
 * Builds container files in memory and checks how their entries are found and read back. An entry
 * is a 16-byte marker, a four-byte length and the stored data; findEntry turns an entry number
 * into a location, and readStored turns the location into data or a fault. readAllEntries does
 * both for a whole file and must agree with them. Further tests damage bytes, cut entries short or
 * let reads fail, so that bad data, a missing entry and an unreadable file stay distinct.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "firmware/ByteSource.h"
#include "firmware/ContainerReader.h"
#include "support/ContainerFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes blockImage(std::uint32_t blocks, std::uint16_t type = 159) {
    ImageSpec spec;
    spec.kind = EntryKind::Block;
    spec.blocks = blocks;
    spec.record = RecordSpec{5, type, "1.00", "2026-01-01", "", 0xFF};
    return buildSampleImage(spec, LegacyVersionTable{});
}

Bytes partImage(std::vector<std::uint32_t> parts) {
    ImageSpec spec;
    spec.kind = EntryKind::PartTable;
    spec.parts = std::move(parts);
    spec.record = RecordSpec{5, 166, "1.00", "2026-01-01", "", 0xFF};
    return buildSampleImage(spec, LegacyVersionTable{});
}

TEST(ContainerReader, EntriesAreFoundInOrderPastGapsAndEmptyMarkers) {
    const auto marker = markerBytes(EntryKind::Sized);
    // A marker with length 0 is no entry: the search passes over it without counting it, so the
    // Sized image after it is number 2.
    const Bytes emptyEntry = concat({Bytes(marker.begin(), marker.end()), Bytes{0, 0, 0, 0}});
    const Bytes file = concat({Bytes(50, 0x11), test::entry(partImage({1}), EntryKind::PartTable), Bytes{1, 2, 3},
                               emptyEntry, test::entry(test::sizedImage(146)), Bytes(7, 0xFB),
                               test::entry(blockImage(2), EntryKind::Block), Bytes(20, 0)});
    const MemoryByteSource src(file);
    const auto third = findEntry(src, 0, 3);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->kind, EntryKind::Block);
    EXPECT_EQ(findEntry(src, 0, 2)->kind, EntryKind::Sized);
    EXPECT_EQ(findEntry(src, 0, 1)->kind, EntryKind::PartTable);
    EXPECT_FALSE(findEntry(src, 0, 4));
    // Entries count from 1, so number 0 finds nothing.
    EXPECT_FALSE(findEntry(src, 0, 0));

    Bytes data;
    EXPECT_EQ(readStored(src, *third, test::defaultSeeds(), data), ReadFault::None);
    EXPECT_EQ(data, blockImage(2));
}

TEST(ContainerReader, ScanStopsEightBytesBeforeTheEnd) {
    const auto marker = markerBytes(EntryKind::Block);
    Bytes file(marker.begin(), marker.end());
    // The length is little-endian, so this is 72, far more than the 4 bytes that follow: finding
    // an entry does not check that its data fits.
    file.insert(file.end(), {0x48, 0, 0, 0}); // a length, no room for anything after it
    file.insert(file.end(), {9, 9, 9, 9});
    // The marker ends 8 bytes before the end: its last byte is the last one the scan reads.
    EXPECT_TRUE(findNextEntry(MemoryByteSource(file), 0));
    // With 23 bytes only 7 follow the marker, one too few, so it is no longer found.
    file.pop_back();
    EXPECT_FALSE(findNextEntry(MemoryByteSource(file), 0));
}

/// Bytes whose reads fail from `failFrom` on, as a file does after an input error.
class FailingSource final : public ByteSource {
public:
    // Keeps a reference to the bytes, so they must outlive the source.
    FailingSource(const Bytes& bytes, std::uint64_t failFrom) : bytes_(bytes), failFrom_(failFrom) {}
    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        // A read that reaches past failFrom fails as a whole, even if it starts before it.
        return offset + out.size() <= failFrom_ && MemoryByteSource(bytes_).read(offset, out);
    }

private:
    const Bytes& bytes_;
    std::uint64_t failFrom_;
};

TEST(ContainerReader, AFileThatCannotBeReadIsToldApartFromAMissingEntry) {
    const Bytes first = test::entry(test::sizedImage(146));
    const Bytes file = concat({Bytes(3000, 0x11), first, Bytes(5000, 0x22)});
    // The first marker fills bytes 3000 to 3015 and its length 3016 to 3019, so a failure from
    // 3017 on hits the middle of the length.
    const struct {
        const char* where;
        std::uint64_t failFrom;
        unsigned n;
    } cases[] = {
        {"before the first marker", 2000, 1},
        {"at the length after a marker", 3000 + 17, 1},
        {"while looking for the second entry", 3000 + first.size() + 100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        bool readFailed = false;
        EXPECT_FALSE(findEntry(FailingSource(file, c.failFrom), 0, c.n, &readFailed));
        EXPECT_TRUE(readFailed);
    }
    // Set to true beforehand, to show that a search without a read error clears it.
    bool readFailed = true;
    EXPECT_FALSE(findEntry(MemoryByteSource(file), 0, 2, &readFailed));
    EXPECT_FALSE(readFailed) << "no second entry is no error";
    // Reads fail right behind the first entry, but a search for number 1 has its answer by then
    // and must not report an error.
    EXPECT_TRUE(findEntry(FailingSource(file, 3000 + first.size()), 0, 1, &readFailed));
    EXPECT_FALSE(readFailed);
}

TEST(ContainerReader, AnyFlippedStoredByteFailsTheCheck) {
    const Bytes entry = test::entry(blockImage(1), EntryKind::Block);
    // Starts at 20, behind the marker and the length; a change in those would alter how the entry
    // is found, not its check.
    for (std::size_t i = 20; i < entry.size(); ++i) {
        Bytes damaged = entry;
        damaged[i] ^= 0x01;
        const MemoryByteSource src(damaged);
        const auto found = findEntry(src, 0, 1);
        ASSERT_TRUE(found);
        Bytes data;
        EXPECT_EQ(readStored(src, *found, test::defaultSeeds(), data), ReadFault::CheckMismatch) << "byte " << i;
    }
}

TEST(ContainerReader, ReadingTheWholeContainerGivesEachEntryWhatReadingItAloneGives) {
    const Bytes good1 = test::entry(test::sizedImage(146));
    Bytes damaged = test::entry(blockImage(3), EntryKind::Block);
    damaged[40] ^= 0x80;
    const Bytes good2 = test::entry(partImage({1, 2}), EntryKind::PartTable);
    const auto marker = markerBytes(EntryKind::Sized);
    // Little-endian 0x9C40, a length with no Sized layout. In the second file 40,100 zero bytes
    // follow, so the length is at fault and not an early end of the file.
    const Bytes noLayout = concat({Bytes(marker.begin(), marker.end()), Bytes{0x40, 0x9C, 0, 0}}); // 40,000
    // Must come last in its file: with bytes behind it, the missing 10 would be filled from them
    // and the entry would not be cut short.
    Bytes cutShort = test::entry(blockImage(2), EntryKind::Block);
    cutShort.resize(cutShort.size() - 10);
    const std::vector<Bytes> files = {
        concat({Bytes(33, 0x5A), good1, Bytes{1, 2}, damaged, good2, cutShort}),
        concat({good2, noLayout, Bytes(40'100, 0), good1}),
        Bytes(64, 0),
    };
    // The scan may start anywhere; offsets stay offsets in the file.
    for (std::size_t f = 0; f < files.size(); ++f) {
        // In the first file 17 lies in the filler, so the same entries are found. In the second it
        // lies just past the first marker, so that entry drops out and the numbering begins with a
        // later one.
        for (const std::uint64_t start : {0, 17}) {
            SCOPED_TRACE(testing::Message() << "file " << f << " from " << start);
            const MemoryByteSource src(files[f]);
            const std::vector<ReadEntry> all = readAllEntries(src, start, test::defaultSeeds());
            // Asking for one more than the list holds must fail, so both ways agree on the number
            // of entries.
            EXPECT_FALSE(findEntry(src, start, static_cast<unsigned>(all.size()) + 1));
            for (std::size_t n = 0; n < all.size(); ++n) {
                const auto alone = findEntry(src, start, static_cast<unsigned>(n + 1));
                ASSERT_TRUE(alone);
                EXPECT_EQ(all[n].location.dataOffset, alone->dataOffset);
                Bytes data;
                EXPECT_EQ(all[n].fault, readStored(src, *alone, test::defaultSeeds(), data)) << "entry " << n + 1;
                EXPECT_TRUE(std::ranges::equal(all[n].data, data)) << "entry " << n + 1;
            }
        }
    }
    const MemoryByteSource first(files[0]);
    const auto faults = readAllEntries(first, 0, test::defaultSeeds());
    // Damaged and cut entries keep their place in the list, at positions 1 and 3, so a fault does
    // not shift the numbers of the others.
    ASSERT_EQ(faults.size(), 4u);
    EXPECT_EQ(faults[1].fault, ReadFault::CheckMismatch);
    EXPECT_EQ(faults[3].fault, ReadFault::Truncated);
}

TEST(ContainerReader, ImpossibleLengthsFailBeforeReading) {
    struct Case {
        EntryKind kind;
        std::uint32_t length;
        ReadFault fault;
    } cases[] = {
        {EntryKind::Sized, 40'000, ReadFault::BadLength},        // no such layout
        {EntryKind::Sized, 6'475, ReadFault::Truncated},         // a layout, but the file ends first
        {EntryKind::Block, 71, ReadFault::BadLength},            // no room for tag and record
        {EntryKind::Block, 81, ReadFault::Truncated},
        {EntryKind::PartTable, 131, ReadFault::BadLength},       // no room for descriptor 0
        {EntryKind::PartTable, 0xFFFFFFFF, ReadFault::BadLength}, // beyond any buffer
        {EntryKind::Block, 3, ReadFault::BadLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Data starts at offset 20, which leaves 80 bytes. A Block of 81 is therefore Truncated,
        // while 71 would fit but is too short for its kind. The length is judged by kind first:
        // 40,000 also runs past the end, yet gives BadLength.
        const Bytes file(100, 0);
        Bytes data;
        EXPECT_EQ(readStored(MemoryByteSource(file), EntryLocation{0, 20, c.length, c.kind}, test::defaultSeeds(), data),
                  c.fault);
    }
}

TEST(ContainerReader, MarkersAreKeptOnlyAsHalves) {
    // The program must not contain a marker as one run, or scanning itself would find it.
    const auto m = markerBytes(EntryKind::Sized);
    EXPECT_EQ(m[0], 0xA7);
    EXPECT_EQ(m[15], 0xFB);
    const auto b = markerBytes(EntryKind::PartTable);
    EXPECT_EQ(b[0], 0xFB);
    EXPECT_EQ(b[15], 0x02);
    EXPECT_EQ(*markerKind(std::span<const std::uint8_t, 16>(b)), EntryKind::PartTable);
}

} // namespace
} // namespace isp
