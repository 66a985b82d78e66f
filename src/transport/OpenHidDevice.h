#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "platform/HidApi.h"
#include "platform/HidDevice.h"
#include "transport/HidReportQueue.h"

namespace isp {

/// A device the USB link has opened: its port, and a read thread that queues every input
/// report for the pump's thread. Closing (destruction) stops the thread before the port goes.
class OpenHidDevice final : public HidDevice {
public:
    /// `arrived` is called on the read thread after each report is queued, and once more when
    /// reading fails, so that a waiting pump takes it at once.
    explicit OpenHidDevice(std::unique_ptr<HidPort> port, std::function<void()> arrived = {});
    ~OpenHidDevice() override;
    OpenHidDevice(const OpenHidDevice&) = delete;
    OpenHidDevice& operator=(const OpenHidDevice&) = delete;

    bool writeReport(std::span<const std::uint8_t> report) override;
    [[nodiscard]] std::size_t outputReportLength() const override;
    [[nodiscard]] HidError lastError() const override;

    /// The input reports that came since the last call, in arrival order.
    std::deque<HidReport> takeInput() { return queue_.takeAll(); }

    /// Whether reading failed: the device has left the bus or stopped working.
    [[nodiscard]] bool readFailed() const { return readFailed_; }

private:
    void readLoop();

    std::unique_ptr<HidPort> port_;
    std::function<void()> arrived_;
    HidReportQueue queue_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> readFailed_{false};
    std::thread reader_; ///< last: starts once everything it uses exists
};

} // namespace isp
