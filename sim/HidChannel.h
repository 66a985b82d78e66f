#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/HidApi.h"

namespace isp::sim {

/// What passes between one opened simulated HID device and the tool's read thread. The device
/// side hands over an input report with `send`, which returns once the read thread has queued
/// it and come back for the next: in virtual time a report is with the tool before the clock
/// moves on, as fast hardware would have it.
class HidChannel {
public:
    /// Hands one input report (report ID first) to the reader; returns at once when the port
    /// is closed or the device gone.
    void send(std::vector<std::uint8_t> report);
    /// The device left the bus: reads fail from now on.
    void unplug();
    [[nodiscard]] bool closed();

    /// The reader's side (the opened port).
    int read(std::span<std::uint8_t> buffer, int timeoutMs);
    void close();
    [[nodiscard]] bool gone();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> pending_;
    unsigned long readCalls_ = 0;
    unsigned long readCallsAtLastTake_ = 0;
    bool gone_ = false;
    bool closed_ = false;
};

/// An opened simulated device: reads come through its channel, writes go to `onWrite` on the
/// writing thread.
class SimHidPort final : public HidPort {
public:
    SimHidPort(std::shared_ptr<HidChannel> channel, std::size_t reportLength,
               std::function<bool(std::span<const std::uint8_t>)> onWrite)
        : channel_(std::move(channel)), reportLength_(reportLength), onWrite_(std::move(onWrite)) {}
    ~SimHidPort() override { channel_->close(); }
    SimHidPort(const SimHidPort&) = delete;
    SimHidPort& operator=(const SimHidPort&) = delete;

    int read(std::span<std::uint8_t> buffer, int timeoutMs) override { return channel_->read(buffer, timeoutMs); }
    bool write(std::span<const std::uint8_t> report) override { return !channel_->gone() && onWrite_(report); }
    [[nodiscard]] std::size_t outputReportLength() const override { return reportLength_; }
    [[nodiscard]] HidError lastError() const override { return {"The device is not connected.", 0x48F}; }

private:
    std::shared_ptr<HidChannel> channel_;
    std::size_t reportLength_;
    std::function<bool(std::span<const std::uint8_t>)> onWrite_;
};

} // namespace isp::sim
