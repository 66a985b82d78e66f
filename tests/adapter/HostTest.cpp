#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "app/posix/PosixHost.h"
#include "app/qt/QtHost.h"

namespace isp {
namespace ISP_TEST_FILE {

using namespace std::chrono_literals;

// A wait that nothing ends would hang the suite: this ends it, and the test then fails.
constexpr std::uint32_t kRescueMs = 10'000;

/// The hosts that wait on real events: the window's over Qt's event loop, the terminal's over
/// its own poll. Both must keep the same promises.
template <typename H> class RealHost : public ::testing::Test {
protected:
    RealHost() {
        // Whatever earlier tests left pending runs now, so that a wait starts with nothing to do.
        for (int i = 0; i < 10; ++i) host.waitForEvents(0);
        rescue = host.startTicking(kRescueMs, [this] { rescued = true; });
    }
    ~RealHost() override { host.stopTicking(rescue); }

    /// Milliseconds one wait of `maxMs` took.
    std::int64_t timedWait(std::uint32_t maxMs) {
        const auto start = std::chrono::steady_clock::now();
        host.waitForEvents(maxMs);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    H host;
    bool rescued = false;
    int rescue = 0;
};

/// A pipe, closed at the end.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        read = fds[0];
        write = fds[1];
        ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0) ::close(read);
    }
    void put(const char* text) const { ASSERT_GT(::write(write, text, std::strlen(text)), 0); }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    int drain() const {
        char buf[64];
        int n = 0;
        for (ssize_t got; (got = ::read(read, buf, sizeof buf)) > 0;) n += int(got);
        return n;
    }
};

using Hosts = ::testing::Types<QtHost, PosixHost>;
TYPED_TEST_SUITE(RealHost, Hosts);

TYPED_TEST(RealHost, AWaitWithoutDeadlineEndsWhenAnotherThreadWakesIt) {
    std::atomic<bool> woken{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(20ms);
        woken = true;
        this->host.wake();
    });
    while (!woken && !this->rescued) this->host.waitForEvents(Host::kNoDeadline);
    reader.join();
    EXPECT_FALSE(this->rescued);
}

TYPED_TEST(RealHost, AWaitCountsTheTimeItSleptNotTheTimeItsHandlersTook) {
    EXPECT_GE(this->host.waitForEvents(40), 30u) << "nothing to do: the whole deadline was slept";

    // Input already waiting wakes the wait at once; its handler's time is no sleep.
    Pipe pipe;
    const int watch = this->host.watch(pipe.read, Host::Readiness::Input, [&] {
        pipe.drain();
        std::this_thread::sleep_for(60ms);
    });
    pipe.put("x");
    EXPECT_EQ(this->host.waitForEvents(1'000), 0u);
    this->host.unwatch(watch);
}

TYPED_TEST(RealHost, AWatchEndsWaitsWhileItLastsAndMayEndItselfWhenItsInputEnds) {
    Pipe pipe;
    int taken = 0;
    int ends = 0;
    int watch = 0;
    watch = this->host.watch(pipe.read, Host::Readiness::Input, [&] {
        const int n = pipe.drain();
        taken += n;
        if (n == 0) { // the writer closed the pipe: ready for good from now on
            ++ends;
            this->host.unwatch(watch);
        }
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        pipe.put("abc");
    });
    while (taken < 3 && !this->rescued) this->host.waitForEvents(Host::kNoDeadline);
    writer.join();
    EXPECT_EQ(taken, 3);

    pipe.closeWrite();
    while (ends == 0 && !this->rescued) this->host.waitForEvents(Host::kNoDeadline);
    EXPECT_EQ(ends, 1);
    // The ended watch no longer wakes anyone, though its descriptor stays ready (once what its
    // ending left to do has run: Qt deletes the notifier later).
    this->host.waitForEvents(0);
    EXPECT_GE(this->timedWait(40), 30);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(this->rescued);
}

TYPED_TEST(RealHost, AWatchForOutputRunsWhenThereIsRoom) {
    Pipe pipe;
    bool room = false;
    const int watch = this->host.watch(pipe.write, Host::Readiness::Output, [&] { room = true; });
    this->host.waitForEvents(1'000);
    EXPECT_TRUE(room);
    this->host.unwatch(watch);
}

TYPED_TEST(RealHost, ATickerTicksDuringWaitsUntilStopped) {
    int ticks = 0;
    const int ticker = this->host.startTicking(20, [&] { ++ticks; });
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < until) this->host.waitForEvents(Host::kNoDeadline);
    EXPECT_GE(ticks, 3) << "the ticker alone ends waits without a deadline";
    EXPECT_LE(ticks, 11);
    this->host.stopTicking(ticker);
    const int stoppedAt = ticks;
    this->timedWait(60);
    EXPECT_EQ(ticks, stoppedAt);
}

TYPED_TEST(RealHost, AShortDeadlineAfterALongOneStillEndsOnTime) {
    // The long wait is ended at once; whatever it armed must not hold up the short one after it.
    this->host.wake();
    EXPECT_LT(this->timedWait(5'000), 1'000);
    EXPECT_LT(this->timedWait(30), 1'000);
    EXPECT_GE(this->timedWait(30), 20);
}

} // namespace
} // namespace isp
