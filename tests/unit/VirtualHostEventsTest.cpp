/*
 * Checks that the virtual host's clock moves from event to event instead of jumping to the end of
 * a sleep, and that its order of events holds when the 32-bit millisecond counter wraps. Callbacks
 * note the tick they see, and the notes are compared with the expected times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/VirtualHost.h"

namespace isp::test {
namespace ISP_TEST_FILE {

TEST(VirtualHostEvents, RunAtTheirOwnTimeEvenInsideALongSleep) {
    VirtualHost host;
    std::vector<std::uint32_t> hookTimes;
    std::vector<std::string> log;
    host.onTick([&](std::uint32_t t) { hookTimes.push_back(t); });
    host.at(1500, [&] { log.push_back("b@" + std::to_string(host.tickMs())); });
    host.at(700, [&] { log.push_back("a@" + std::to_string(host.tickMs())); });
    host.at(1500, [&] { log.push_back("c@" + std::to_string(host.tickMs())); });
    host.sleepMs(3000);
    EXPECT_EQ(log, (std::vector<std::string>{"a@700", "b@1500", "c@1500"}));
    // Two events share 1500, yet the hook reports that time once; 3000 is the end of the sleep
    // itself.
    EXPECT_EQ(hookTimes, (std::vector<std::uint32_t>{700, 1500, 3000}));
    EXPECT_EQ(host.tickMs(), 3000u);

    host.sleepMs(5000);
    EXPECT_EQ(log.size(), 3u); // each runs once
}

TEST(VirtualHostEvents, PastEventsRunAtTheNextAdvanceAndOrderSurvivesTheWrap) {
    VirtualHost host;
    host.setTime(0xFFFF'FFF0u);
    std::vector<std::uint32_t> at;
    // From 0xFFFFFFF0 the tick 5 is 21 ms ahead, though it is the smaller number.
    host.at(5, [&] { at.push_back(host.tickMs()); });           // after the wrap
    host.at(0xFFFF'FFF8u, [&] { at.push_back(host.tickMs()); }); // before it
    host.at(0xFFFF'FF00u, [&] { at.push_back(host.tickMs()); }); // already past
    host.after(3, [&] { at.push_back(host.tickMs()); });
    // Runs only what is already due, without moving the clock.
    host.processEvents();
    EXPECT_EQ(at, (std::vector<std::uint32_t>{0xFFFF'FFF0u}));
    host.sleepMs(100);
    EXPECT_EQ(at, (std::vector<std::uint32_t>{0xFFFF'FFF0u, 0xFFFF'FFF3u, 0xFFFF'FFF8u, 5u}));
}

} // namespace
} // namespace isp::test
