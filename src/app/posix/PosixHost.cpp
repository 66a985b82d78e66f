#include "app/posix/PosixHost.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/PreciseTimers.h"

namespace isp {
namespace {

// Waits that state no deadline of their own wait for at most this long for the next event.
constexpr std::uint32_t kShortPassMs = 1;

std::uint64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void sleepUs(std::uint64_t us) {
    timespec span{static_cast<time_t>(us / 1'000'000u), static_cast<long>(us % 1'000'000u) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR) {
    }
}

} // namespace

PosixHost::PosixHost() : originUs_(monotonicUs()), random_(std::random_device{}()) {
    usePreciseTimers();
    int fds[2];
    if (::pipe(fds) == 0) {
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

PosixHost::~PosixHost() {
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

std::uint32_t PosixHost::tickMs() { return static_cast<std::uint32_t>(tickUs() / 1000u); }

std::uint64_t PosixHost::tickUs() { return monotonicUs() - originUs_; }

void PosixHost::sleepMs(std::uint32_t ms) { sleepUs(std::uint64_t{ms} * 1000u); }

void PosixHost::holdOffUs(std::uint32_t us) { sleepUs(us); }

void PosixHost::processEvents() { waitForEvents(kShortPassMs); }

std::uint32_t PosixHost::waitForEvents(std::uint32_t maxMs) {
    const std::uint64_t startUs = tickUs();
    std::uint64_t timeoutUs = maxMs == kNoDeadline ? UINT64_MAX : std::uint64_t{maxMs} * 1000u;
    for (const Ticker& t : tickers_) timeoutUs = std::min(timeoutUs, t.dueUs > startUs ? t.dueUs - startUs : 0);

    polled_.clear();
    polled_.push_back({wakeRead_, POLLIN, 0});
    for (const Watch& w : watches_) polled_.push_back({w.fd, static_cast<short>(w.what == Readiness::Input ? POLLIN : POLLOUT), 0});
    timespec span{};
    span.tv_sec = static_cast<time_t>(std::min<std::uint64_t>(timeoutUs / 1'000'000u, INT32_MAX));
    span.tv_nsec = static_cast<long>(timeoutUs % 1'000'000u) * 1000;
    const int ready = ::ppoll(polled_.data(), polled_.size(), timeoutUs == UINT64_MAX ? nullptr : &span, nullptr);
    const std::uint64_t wokeUs = tickUs();

    IdList readyWatches;
    if (ready > 0) {
        if (polled_[0].revents != 0) {
            char drained[64];
            while (::read(wakeRead_, drained, sizeof drained) > 0) {
            }
        }
        // Hung up or failed counts as ready: the handler reading it learns that its input ended.
        for (std::size_t i = 1; i < polled_.size(); ++i)
            if (polled_[i].revents != 0) readyWatches.add(watches_[i - 1].id);
    }
    dispatch(readyWatches);
    return static_cast<std::uint32_t>((wokeUs - startUs) / 1000u);
}

void PosixHost::dispatch(const IdList& readyWatches) {
    readyWatches.forEach([this](int id) {
        // An earlier handler may have ended this watch.
        const auto it = std::find_if(watches_.begin(), watches_.end(), [id](const Watch& w) { return w.id == id; });
        if (it == watches_.end()) return;
        const std::function<void()> ready = it->ready; // the handler may end its own watch
        ready();
    });
    IdList dueTickers;
    const std::uint64_t now = tickUs();
    for (Ticker& t : tickers_) {
        if (t.dueUs > now) continue;
        // Ticks missed while a handler ran are not made up: the next one is an interval away.
        t.dueUs += t.intervalUs;
        if (t.dueUs <= now) t.dueUs = now + t.intervalUs;
        dueTickers.add(t.id);
    }
    dueTickers.forEach([this](int id) {
        const auto it = std::find_if(tickers_.begin(), tickers_.end(), [id](const Ticker& t) { return t.id == id; });
        if (it == tickers_.end()) return;
        const std::function<void()> tick = it->tick;
        tick();
    });
}

void PosixHost::wake() {
    // Any thread may call this: a write to a pipe is safe from any of them, and a full pipe
    // already wakes the wait.
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(wakeWrite_, &byte, 1);
}

int PosixHost::watch(int fd, Readiness what, std::function<void()> ready) {
    watches_.push_back({++lastId_, fd, what, std::move(ready)});
    return lastId_;
}

void PosixHost::unwatch(int id) {
    std::erase_if(watches_, [id](const Watch& w) { return w.id == id; });
}

int PosixHost::startTicking(std::uint32_t intervalMs, std::function<void()> tick) {
    const std::uint64_t intervalUs = std::max<std::uint64_t>(std::uint64_t{intervalMs} * 1000u, 1);
    tickers_.push_back({++lastId_, intervalUs, tickUs() + intervalUs, std::move(tick)});
    return lastId_;
}

void PosixHost::stopTicking(int id) {
    std::erase_if(tickers_, [id](const Ticker& t) { return t.id == id; });
}

void PosixHost::reseedRandom() { random_.seed(std::random_device{}()); }

std::uint32_t PosixHost::random(std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
}

} // namespace isp
