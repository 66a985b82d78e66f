/*
 * Pins down how long the tool waits for an acknowledgement and how it words its try-again
 * question. A table of image layouts, image kinds, device types and parts is written straight into
 * a fixture's state, and the ordinary and the long wait are read back from it. The question tests
 * need no fixture, since they pass in the layout and the replies themselves.
 */
#include <gtest/gtest.h>

#include "link/session/AckTimeout.h"
#include "programming/run/CommandWithAck.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

struct TimeoutCase {
    std::uint32_t layout;
    EntryKind kind;
    std::uint16_t type;
    std::uint8_t part;
    // What `AckTimeout` returns when its flag is false; `longMs` is for true. The two may be
    // equal, as for layout 32'768.
    std::uint32_t ordinaryMs;
    std::uint32_t longMs;
};

class AckTimeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(AckTimeouts, ComeFromTheLayoutThenTheLongCommandRules) {
    const TimeoutCase c = GetParam();
    test::LinkFixture f(c.type);
    f.tool.firmware.image.layout = c.layout;
    f.tool.firmware.image.kind = c.kind;
    f.tool.run.partIndex = c.part;
    EXPECT_EQ(AckTimeout(f.tool, false), c.ordinaryMs);
    EXPECT_EQ(AckTimeout(f.tool, true), c.longMs);
}

constexpr auto S = EntryKind::Sized;
constexpr auto B = EntryKind::Block;
constexpr auto P = EntryKind::PartTable;

// Layout 28'672 gives 3000 and 60000 ms for type 1, while type 167 with part 1 keeps the 3000 and
// changes only the long wait to 6000. Types 165 and 215 expect the same as type 1, so the rules
// for their neighbours 166 and 214 must not spill over.
INSTANTIATE_TEST_SUITE_P(
    Cases, AckTimeouts,
    ::testing::Values(TimeoutCase{25'540, S, 1, 0, 1200, 20000}, TimeoutCase{1'326'656, S, 1, 0, 1200, 20000},
                      TimeoutCase{2'145'856, S, 1, 0, 1200, 30000}, TimeoutCase{6'471, S, 1, 0, 1200, 10000},
                      TimeoutCase{137'351, S, 1, 0, 1200, 10000}, TimeoutCase{524'288, S, 1, 0, 1200, 60000},
                      TimeoutCase{28'672, S, 1, 0, 3000, 60000}, TimeoutCase{57'344, S, 1, 0, 3000, 60000},
                      TimeoutCase{32'768, S, 1, 0, 1200, 1200}, TimeoutCase{65'536, S, 1, 0, 1200, 1200},
                      TimeoutCase{0, B, 1, 0, 1200, 12000}, TimeoutCase{0, P, 1, 0, 1200, 12000},
                      // The type rules come after the image rules and win over them.
                      TimeoutCase{0, P, 166, 0, 1200, 60000}, TimeoutCase{0, P, 168, 1, 1200, 6000},
                      TimeoutCase{28'672, S, 167, 1, 3000, 6000}, TimeoutCase{6'471, S, 210, 0, 1200, 4000},
                      TimeoutCase{0, B, 214, 0, 1200, 4000}, TimeoutCase{6'471, S, 215, 0, 1200, 10000},
                      TimeoutCase{6'471, S, 165, 0, 1200, 10000}));

TEST(TryAgainQuestion, ListsTheBytesThatArrivedOnlyForTheLayoutsThatNeedIt) {
    const std::string replies = "Errors: 0x2D 0x2D 0x2D 0x2D";
    for (std::uint32_t layout : {6'471u, 8'519u, 33'863u, 34'919u, 67'655u, 105'671u, 132'071u, 135'239u, 137'351u})
        EXPECT_EQ(TryAgainQuestion(layout, replies), "Error - try again ?\n\nErrors: 0x2D 0x2D 0x2D 0x2D") << layout;
    for (std::uint32_t layout : {0u, 25'540u, 2'145'856u, 524'288u, 28'672u, 32'768u})
        EXPECT_EQ(TryAgainQuestion(layout, replies), "Error - try again ?") << layout;
}

TEST(TryAgainQuestion, StaysAShortString) {
    std::string replies = "Errors:";
    // Builds 7 + 100 * 5 = 507 characters; the question and its blank line add 21, so 528 must be
    // cut to 255.
    for (int i = 0; i < 100; ++i) replies += " 0x3F";
    EXPECT_EQ(TryAgainQuestion(6'471, replies).size(), 255u);
}

} // namespace
} // namespace isp
