/*
 * Passes input reports between two threads under one mutex and one condition variable. `send`
 * queues a report and blocks until `read` has taken it and been called again; closing or
 * unplugging releases it.
 */
#include "sim/HidChannel.h"

#include <algorithm>
#include <chrono>

namespace isp::sim {

void HidChannel::send(std::vector<std::uint8_t> report) {
    std::unique_lock lock(mutex_);
    if (closed_ || gone_) return;
    pending_.push_back(std::move(report));
    changed_.notify_all();
    // If read call 5 takes the report, the wait ends when call 6 raises `readCalls_`, which shows
    // that the reader has finished with it.
    changed_.wait(lock, [&] { return closed_ || gone_ || (pending_.empty() && readCalls_ > readCallsAtLastTake_); });
}

void HidChannel::unplug() {
    const std::lock_guard lock(mutex_);
    gone_ = true;
    changed_.notify_all();
}

bool HidChannel::closed() {
    const std::lock_guard lock(mutex_);
    return closed_;
}

int HidChannel::read(std::span<std::uint8_t> buffer, int timeoutMs) {
    std::unique_lock lock(mutex_);
    ++readCalls_;
    changed_.notify_all();
    // The time-out only bounds how long closing takes; no result depends on it.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return gone_ || !pending_.empty(); });
    // Being unplugged comes first: reports still queued are not delivered.
    if (gone_) return -1;
    if (pending_.empty()) return 0;
    const auto report = std::move(pending_.front());
    pending_.pop_front();
    readCallsAtLastTake_ = readCalls_;
    // A report longer than the buffer is cut, and the rest is lost.
    const std::size_t n = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), n, buffer.begin());
    return static_cast<int>(n);
}

void HidChannel::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

bool HidChannel::gone() {
    const std::lock_guard lock(mutex_);
    return gone_;
}

} // namespace isp::sim
