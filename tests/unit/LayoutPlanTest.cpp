/*
 * Checks the tables that tell, for firmware data of a given length, which 128-byte blocks are
 * written and checked and which address is sent for each. A plan is looked up by the exact length,
 * and its writeAt and checkAt turn a block number into address bytes and a level. The first test
 * holds rules over the whole table and the parameterised one pins single addresses. The last two
 * pin the check values computed from a block's contents.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "firmware/ContainerFormat.h"
#include "programming/checks/BlockChecks.h"
#include "programming/memory/LayoutPlan.h"
#include "support/ByteText.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::hexBytes;
using test::hexText;

TEST(LayoutPlan, EverySizedLayoutHasAPlanThatStaysInsideItsData) {
    ASSERT_EQ(layoutPlans().size(), sizedLayouts().size());
    for (const SizedLayout& layout : sizedLayouts()) {
        const LayoutPlan* plan = findLayoutPlan(layout.dataLength);
        ASSERT_NE(plan, nullptr) << layout.dataLength;
        // The product is formed in 64 bits, so a large count cannot wrap around and pass by
        // accident.
        EXPECT_LE(std::uint64_t{128} * plan->written.count, layout.dataLength) << layout.dataLength;
        // Verifying may go further than comparing, as in layout 253,504 with 1,920 against 1,888,
        // but not the other way round.
        EXPECT_LE(plan->checked.compare, plan->checked.verify) << layout.dataLength;
        EXPECT_LT(plan->checked.first, plan->checked.compare) << layout.dataLength;
        EXPECT_LT(plan->written.first, plan->written.count) << layout.dataLength;
        // A stored check needs the table the container format knows for the layout.
        if (plan->check.method == CheckMethod::Stored) EXPECT_NE(layout.checkTable, 0u) << layout.dataLength;
    }
    // A length without a plan gives null and not the nearest plan, so a caller has to test the
    // result.
    EXPECT_EQ(findLayoutPlan(40'000), nullptr);
}

// One expected address: write selects the plan's writeAt or its checkAt, and bytes is hex text in
// the order of sending.
struct AddressCase {
    std::uint32_t layout;
    bool write;
    std::uint32_t block;
    const char* bytes;
    std::uint8_t level;
};

class BlockAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(BlockAddress, IsSentAsTheDeviceExpects) {
    const AddressCase& c = GetParam();
    const LayoutPlan* plan = findLayoutPlan(c.layout);
    ASSERT_NE(plan, nullptr);
    const AddressPlan& at = c.write ? plan->writeAt : plan->checkAt;
    Bytes out;
    at.append(out, c.block);
    EXPECT_EQ(hexText(out), hexText(hexBytes(c.bytes)));
    EXPECT_EQ(at.level(c.block), c.level);
}

// The offset is the block number times 128. Block 20 gives 0xA00, and layout 8,519 adds 0x8000 and
// sends 00 8A 00, high byte first, while layout 32,768 sends block 9, 0x480, as 80 04. At level 1
// the count starts again from zero: writing block 10,049 of layout 1,326,656 gives (10,049 -
// 1,985) x 128 = 0xFC000.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BlockAddress,
    testing::Values(AddressCase{8'519, true, 20, "00 8A 00", 0},        // written from block 20 at 0x8A00
                    AddressCase{8'519, false, 20, "00 8A 00", 0},
                    AddressCase{34'919, true, 255, "00 FF 80", 0},      // 0x7F80 + 0x8000
                    AddressCase{137'351, true, 1'023, "02 7F 80", 0},   // 0x1FF80 + 0x8000
                    AddressCase{137'351, true, 1'024, "00 40 00", 0},   // 0x20000 - 0x1C000
                    AddressCase{137'351, false, 1'039, "00 47 80", 0},  // (b - 1,024) x 128 + 0x4000
                    AddressCase{33'863, true, 255, "00 FF 80", 0},
                    AddressCase{6'471, true, 1, "00 87 80", 0},
                    AddressCase{32'768, true, 9, "80 04", 0},           // two bytes, low first
                    AddressCase{28'672, false, 1, "80 80", 0},
                    AddressCase{57'344, true, 0, "00 10", 0},
                    AddressCase{122'880, true, 959, "80 DF 01", 0},     // three bytes, low first
                    AddressCase{105'671, true, 0, "00 90 00", 0},
                    AddressCase{132'071, true, 999, "02 7F 80", 0},
                    AddressCase{2'145'856, true, 16'255, "1F BF 80", 0},
                    // The second processor: the check map from block 1,984, the block plan from 1,985.
                    AddressCase{1'326'656, false, 1'983, "03 DF 80", 0},
                    AddressCase{1'326'656, false, 1'984, "00 00 00", 1},
                    AddressCase{1'326'656, true, 1'984, "03 E0 00", 0},
                    AddressCase{1'326'656, true, 1'985, "00 00 00", 1},
                    AddressCase{1'326'656, true, 10'049, "0F C0 00", 1}));

TEST(LayoutPlan, BlocksByLayoutAndTypesThatStartAtBlock24) {
    const LayoutPlan* p253 = findLayoutPlan(253'504);
    EXPECT_EQ(p253->checked.compare, 1'888u);
    EXPECT_EQ(p253->checked.verify, 1'920u);
    EXPECT_EQ(findLayoutPlan(25'540)->written.count, 193u);
    EXPECT_EQ(findLayoutPlan(137'351)->written.first, 20u);
    for (std::uint16_t type : {28, 38, 176}) EXPECT_TRUE(startsAtBlock24(type)) << type;
    // The direct neighbours of 28 and 176 show that single types are meant, not ranges.
    for (std::uint16_t type : {1, 27, 29, 175, 177}) EXPECT_FALSE(startsAtBlock24(type)) << type;
}

TEST(BlockChecks, ComputedValueFollowsTheDevicesMixingFromItsSeed) {
    Bytes counting(128);
    std::iota(counting.begin(), counting.end(), std::uint8_t{0});
    // 0x8700 and 0x8780 are 128 apart, the addresses of two adjacent blocks. Correct contents
    // under the wrong block's address therefore do not pass.
    EXPECT_EQ(computedBlockCheck(0x8700, counting), 0xC1C8E005u);
    EXPECT_EQ(computedBlockCheck(0, Bytes(128, 0xFF)), 0xF6142BADu);
    // The seed is the block's address: the same bytes elsewhere give another value.
    EXPECT_NE(computedBlockCheck(0x8780, counting), computedBlockCheck(0x8700, counting));
}

TEST(BlockChecks, PairIsBothRegistersThenTheirComplements) {
    Bytes counting(128);
    std::iota(counting.begin(), counting.end(), std::uint8_t{0});
    // Each register byte and its complement add up to 0xFF: C8 with 37, A6 with 59. Unlike the
    // computed check, this one takes no address, so equal blocks give equal values.
    EXPECT_EQ(hexText(pairBlockCheck(counting)), "C8 A6 37 59");
    EXPECT_EQ(hexText(pairBlockCheck(Bytes(128, 0xFF))), "9B BE 64 41");
}

} // namespace
} // namespace isp
