#pragma once
#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/HidApi.h"

namespace isp::test {

/// A HID library of devices the test plugs in and out. Enumeration answers as hidapi does
/// (vendor 0 lists every vendor). `send` hands an input report to the device's read thread
/// and returns once that thread has queued it, so tests never wait on real time.
class FakeHidApi final : public HidApi {
public:
    /// What passes between one opened device and the test.
    struct Channel {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::vector<std::uint8_t>> pending;
        std::vector<std::vector<std::uint8_t>> writes;
        unsigned long readCalls = 0;
        unsigned long readCallsAtLastTake = 0;
        bool gone = false;   ///< unplugged: reads fail
        bool closed = false; ///< the tool closed it
        std::size_t reportLength = 64;
    };

    void plug(HidDeviceInfo device) { devices_.push_back(std::move(device)); }

    void unplug(const std::string& path) {
        std::erase_if(devices_, [&](const HidDeviceInfo& d) { return d.path == path; });
        if (auto c = channel(path)) {
            const std::lock_guard lock(c->mutex);
            c->gone = true;
            c->changed.notify_all();
        }
    }

    /// Opening `path` fails with `why` (as a device the user may not use does).
    void refuse(const std::string& path, std::string why) { refused_[path] = std::move(why); }

    /// The device at `path` sends one input report (report ID first). Returns when the read
    /// thread has queued it for the pump.
    void send(const std::string& path, std::vector<std::uint8_t> report) {
        auto c = channel(path);
        if (!c) return;
        std::unique_lock lock(c->mutex);
        c->pending.push_back(std::move(report));
        c->changed.notify_all();
        c->changed.wait(lock, [&] {
            return c->closed || c->gone || (c->pending.empty() && c->readCalls > c->readCallsAtLastTake);
        });
    }

    /// The channel of the last opening of `path`; none when it was never opened.
    std::shared_ptr<Channel> channel(const std::string& path) {
        const auto it = channels_.find(path);
        return it == channels_.end() ? nullptr : it->second;
    }

    /// Whether the tool holds `path` open now.
    bool isOpen(const std::string& path) {
        auto c = channel(path);
        if (!c) return false;
        const std::lock_guard lock(c->mutex);
        return !c->closed;
    }

    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId) override {
        ++enumerations;
        std::vector<HidDeviceInfo> out;
        for (const auto& d : devices_)
            if (vendorId == 0 || d.vendorId == vendorId) out.push_back(d);
        return out;
    }

    std::unique_ptr<HidPort> open(const std::string& path, std::string& whyNot) override {
        if (const auto it = refused_.find(path); it != refused_.end()) {
            whyNot = it->second;
            return nullptr;
        }
        if (std::none_of(devices_.begin(), devices_.end(), [&](const HidDeviceInfo& d) { return d.path == path; })) {
            whyNot = "no device at " + path;
            return nullptr;
        }
        auto c = std::make_shared<Channel>();
        channels_[path] = c;
        return std::make_unique<Port>(c);
    }

    unsigned long enumerations = 0;

private:
    class Port final : public HidPort {
    public:
        explicit Port(std::shared_ptr<Channel> c) : c_(std::move(c)) {}
        ~Port() override {
            const std::lock_guard lock(c_->mutex);
            c_->closed = true;
            c_->changed.notify_all();
        }
        int read(std::span<std::uint8_t> buffer, int timeoutMs) override {
            std::unique_lock lock(c_->mutex);
            ++c_->readCalls;
            c_->changed.notify_all();
            // The time-out only bounds how long closing takes; no result depends on it.
            c_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return c_->gone || !c_->pending.empty(); });
            if (c_->gone) return -1;
            if (c_->pending.empty()) return 0;
            const auto report = std::move(c_->pending.front());
            c_->pending.pop_front();
            c_->readCallsAtLastTake = c_->readCalls;
            const std::size_t n = std::min(report.size(), buffer.size());
            std::copy_n(report.begin(), n, buffer.begin());
            return static_cast<int>(n);
        }
        bool write(std::span<const std::uint8_t> report) override {
            const std::lock_guard lock(c_->mutex);
            c_->writes.emplace_back(report.begin(), report.end());
            return !c_->gone;
        }
        [[nodiscard]] std::size_t outputReportLength() const override { return c_->reportLength; }
        [[nodiscard]] HidError lastError() const override { return {"The device is not connected.", 0x48F}; }

    private:
        std::shared_ptr<Channel> c_;
    };

    std::vector<HidDeviceInfo> devices_;
    std::map<std::string, std::string> refused_;
    std::map<std::string, std::shared_ptr<Channel>> channels_;
};

} // namespace isp::test
