#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace isp {

/// One input report as it came: report ID and the data after it.
struct HidReport {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> data;
};

/// Input reports on their way from a device's read thread to the pump's thread, in arrival
/// order. The only state the two threads share.
class HidReportQueue {
public:
    void push(HidReport report) {
        const std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
    }

    /// Everything received so far, oldest first; the queue is empty afterwards.
    std::deque<HidReport> takeAll() {
        const std::lock_guard lock(mutex_);
        return std::exchange(reports_, {});
    }

private:
    std::mutex mutex_;
    std::deque<HidReport> reports_;
};

} // namespace isp
