/*
 * Compares decipherEntries, which works on many buffers in one call, with decipherInPlace applied
 * to each buffer alone. Both the deciphered bytes and the returned check values must agree for
 * each mix of sizes, thread count and lane kind. The input is generated from a seed, so the same
 * stored bytes can be built again for each combination.
 */
#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

#include "firmware/DecipherEntries.h"
#include "support/ContainerFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using Bytes = std::vector<std::uint8_t>;

// A xorshift generator, so the same size and seed give the same bytes each time. The + 1 matters
// for seed 0: a state of 0 would stay 0 through all the shifts and produce only zero bytes.
Bytes storedBytes(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

TEST(DecipherEntries, EachEntryComesOutAsDecipheringItAloneGivesWhateverTheSizesAndCores) {
    const CipherSeeds seeds = test::defaultSeeds();
    // Lanes that end at different times, empty entries, lengths that are no whole number of
    // the vector loop's eight-byte blocks, more entries than one core steps at once in either
    // kind of register, and enough bytes for a second core.
    std::vector<std::size_t> many;
    // Gives sizes from 4000 to 4252 in steps of 7, so the entries end at different places and most
    // of them leave a remainder when divided by eight.
    for (std::size_t i = 0; i < 37; ++i) many.push_back(4'000 + 7 * i);
    const std::vector<std::vector<std::size_t>> sets = {
        many,
        {},
        {0},
        {1},
        {5, 0, 3},
        {100'000, 1, 2, 3, 4, 5, 6, 7, 8, 9},
        {70'000, 70'000, 70'000, 70'000, 70'000},
        {3'000'000, 2'500'000, 17, 0, 1'000'000, 999'999},
    };
    for (const auto& sizes : sets) {
        std::vector<Bytes> expected;
        std::vector<std::uint32_t> expectedChecks;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            expected.push_back(storedBytes(sizes[i], static_cast<std::uint32_t>(i + 1)));
            // Overwrites the buffer just added, so `expected` holds deciphered bytes from here on,
            // while the check value is kept separately in the same order.
            expectedChecks.push_back(decipherInPlace(expected.back(), seeds));
        }
        // A thread count of 0 is part of the set and must give the same result as the fixed
        // counts.
        for (const auto [threads, lanes] : {std::pair{1u, DecipherLanes::Plain}, std::pair{2u, DecipherLanes::Plain},
                                            std::pair{1u, DecipherLanes::Widest}, std::pair{2u, DecipherLanes::Widest},
                                            std::pair{0u, DecipherLanes::Widest}}) {
            SCOPED_TRACE(testing::Message() << sizes.size() << " entries, " << threads << " threads, "
                                            << (lanes == DecipherLanes::Plain ? "plain" : "widest") << " lanes");
            std::vector<Bytes> entries;
            // Built anew for each combination, because deciphering overwrites the entries. The
            // seeds i + 1 are the same as for the expected bytes.
            for (std::size_t i = 0; i < sizes.size(); ++i) entries.push_back(storedBytes(sizes[i], static_cast<std::uint32_t>(i + 1)));
            const std::vector<std::span<std::uint8_t>> spans(entries.begin(), entries.end());
            // The check values are compared as a whole list, so their order must follow the
            // entries even when lanes or threads finish in another order.
            EXPECT_EQ(decipherEntries(spans, seeds, threads, lanes), expectedChecks);
            for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(entries[i] == expected[i]) << "entry " << i;
        }
    }
}

} // namespace
} // namespace isp
