/*
 * Runs the step that raises the line speed against a simulated boot loader. IncreaseSpeed sends
 * the speed command up to four times, and from the third try on its own port uses the new speed,
 * because the device may have switched without its answer being heard. Each test sets the module
 * version first, since that decides whether anything is sent, and then looks at the commands
 * heard, the port and the transcript.
 */
#include <gtest/gtest.h>

#include "programming/speed/IncreaseSpeed.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::HeardCommand;

// The last two bytes are the word 0xFFD9, low byte first. The last test uses the same word as the
// entry speed for which nothing is left to do.
const Bytes kType7Speed = {':', 0xD9, 0xFF};

TEST(IncreaseSpeed, TheNewSpeedIsTriedFromTheThirdTryOn) {
    test::ProgrammingFixture f(7);
    f.tool.run.device.ispVersion = "106";
    std::vector<std::uint32_t> heardAt; // the tool's speed whenever the device understood it
    f.loader.answer = [&](const HeardCommand& c) {
        heardAt.push_back(f.line.device().toolSettings().baud);
        // The boot loader switches at once and answers at its new speed, which the tool
        // cannot hear until it follows.
        if (c.payload == kType7Speed) f.line.device().listen({9'600});
        return Bytes{'+'};
    };
    const unsigned opensBefore = f.line.host().opens();
    EXPECT_TRUE(IncreaseSpeed(f.tool));
    // Heard at the old speed (first try), missed the second, heard the third at 9,600.
    EXPECT_EQ(heardAt, (std::vector<std::uint32_t>{115'200, 9'600}));
    EXPECT_EQ(f.line.host().opens(), opensBefore + 2) << "reopened for the third try and after success";
    EXPECT_EQ(f.line.host().settings().baud, 9'600u);
    ASSERT_FALSE(f.transcript.lines.empty());
    EXPECT_EQ(f.transcript.lines.back().text, "Increase RS speed");
    EXPECT_EQ(f.transcript.lines.back().status, "ok");
}

TEST(IncreaseSpeed, FourTriesWithoutAnswerFail) {
    test::ProgrammingFixture f(7);
    f.tool.run.device.ispVersion = "106";
    // The device hears the command but stays silent and keeps its old speed. The first two tries
    // therefore reach it and the last two do not, which makes two commands out of four tries.
    f.loader.answer = [](const HeardCommand&) { return Bytes{}; };
    EXPECT_FALSE(IncreaseSpeed(f.tool));
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.loader.commands.size(), 2u) << "the last two tries went out at the new speed";
    EXPECT_EQ(f.line.host().settings().baud, 9'600u);
    EXPECT_EQ(f.transcript.lines.back().status, "ERROR");
}

TEST(IncreaseSpeed, NothingToDoForOldModulesSlowModeOrTheSpeedOfTheEntry) {
    struct Case {
        std::uint16_t type;
        const char* module;
        bool slow;
        std::uint16_t entryWord;
    };
    // Having nothing to do counts as success. For type 7 each case breaks one condition: a module
    // below 106, slow mode, or an entry already made at the target speed. Types 79 and 19 get no
    // command even with module 200.
    for (const Case c : {Case{7, "105", false, 0}, Case{7, "106", true, 0}, Case{7, "106", false, 0xFFD9},
                         Case{79, "200", false, 0}, Case{19, "200", false, 0}}) {
        test::ProgrammingFixture f(c.type);
        f.tool.run.device.ispVersion = c.module;
        f.tool.run.speedWord = c.entryWord;
        f.tool.options.CBslow = {true, c.slow};
        EXPECT_TRUE(IncreaseSpeed(f.tool)) << c.type;
        EXPECT_TRUE(f.loader.commands.empty()) << c.type << " " << c.module;
    }
}

} // namespace
} // namespace isp
