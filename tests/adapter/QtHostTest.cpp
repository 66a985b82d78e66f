#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/qt/QtHost.h"

namespace isp {
namespace ISP_TEST_FILE {

using namespace std::chrono_literals;

// A wait that nothing ends would hang the suite: this ends it, and the test then fails.
constexpr int kRescueMs = 10'000;

/// Runs what earlier tests left pending, so that a wait starts with nothing to do.
void settle(QtHost& host) {
    for (int i = 0; i < 10; ++i) host.waitForEvents(0);
}

TEST(QtHost, AWaitWithoutDeadlineEndsWhenAnotherThreadWakesIt) {
    QtHost host;
    settle(host);
    bool rescued = false;
    QTimer::singleShot(kRescueMs, &host, [&] { rescued = true; });
    std::atomic<bool> woken{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(20ms);
        woken = true;
        host.wake();
    });
    while (!woken && !rescued) host.waitForEvents(Host::kNoDeadline);
    reader.join();
    EXPECT_FALSE(rescued);
}

TEST(QtHost, AWaitCountsTheTimeItSleptNotTheTimeItsEventsTook) {
    QtHost host;
    settle(host);
    EXPECT_GE(host.waitForEvents(40), 30u) << "nothing to do: the whole deadline was slept";

    // An event already waiting wakes the wait at once; its handler's time is no sleep.
    QMetaObject::invokeMethod(&host, [] { std::this_thread::sleep_for(60ms); }, Qt::QueuedConnection);
    EXPECT_EQ(host.waitForEvents(1'000), 0u);
}

} // namespace
} // namespace isp
