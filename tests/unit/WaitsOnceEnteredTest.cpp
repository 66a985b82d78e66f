// The waits that have no limit of their own (the device announces itself): the first one of a
// run waits for as long as it takes, as a station may connect or power the device after
// starting the program; once a boot loader of the run has answered, an automatic run waits no
// longer than the device answer limit.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "programming/entry/CommonBurstEntry.h"
#include "programming/entry/ReplyPollingEntry.h"
#include "programming/entry/ScrambledStart.h"
#include "programming/entry/WaitForPrompt.h"
#include "support/EntryFixture.h"
#include "support/ProgrammingFixture.h"

namespace isp::test {
namespace ISP_TEST_FILE {

struct Wait {
    const char* name;
    std::uint16_t type;
    std::function<void(Tool&)> start;
    std::string line;
};

const Wait kWaits[] = {
    {"prompt", 13, [](Tool& tool) { WaitForPrompt(tool, 0); },
     "No prompt \"?\" from the device's boot loader in 30 s"},
    {"announcement", 101, [](Tool& tool) { ScrambledStart(tool, 1, 1, false, false, 0, false); },
     "No announcement \"????????\" from the device's boot loader in 30 s"},
    {"challenge", 53, [](Tool& tool) { CommonBurstEntry(tool); },
     "No challenge \"ISP\" from the device's boot loader in 30 s"},
    {"keypad's polls", 208, [](Tool& tool) { CountedPollingEntry(tool); },
     "No steady answer of the keypad's ISP module to \"Y\" in 30 s"},
};

TEST(WaitsOnceEntered, OnlyAnAutomaticRunAfterTheEntryGivesUpOnASilentDevice) {
    constexpr std::uint32_t kStopAtMs = 120'000;
    for (const Wait& w : kWaits) {
        for (const bool entered : {false, true}) {
            for (const bool automatic : {false, true}) {
                SCOPED_TRACE(std::string(w.name) + (entered ? ", after the entry" : ", the first wait") +
                             (automatic ? ", automatic" : ", with an operator"));
                EntryFixture f(w.type);
                ConsoleTranscript transcript;
                f.tool.console.attach(transcript);
                f.tool.console.AMadd("Waiting");
                f.tool.run.ispEntered = entered;
                f.tool.run.autoMode = automatic;
                f.host.after(kStopAtMs, [&f] { f.tool.run.requestStop(); });

                w.start(f.tool);

                const bool limited = entered && automatic;
                EXPECT_TRUE(f.tool.run.timedOut);
                EXPECT_EQ(f.host.tickMs() < kStopAtMs, limited);
                EXPECT_EQ(transcript.count(w.line), limited ? 1u : 0u);
                f.tool.console.detach(transcript);
            }
        }
    }
}

} // namespace
} // namespace isp::test
