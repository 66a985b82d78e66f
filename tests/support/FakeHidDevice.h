#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/HidDevice.h"

namespace isp::test {

/// A USB device that keeps every output report; `failFrom` makes writes from that report on
/// fail, as an unplugged or stalled device does.
class FakeHidDevice final : public HidDevice {
public:
    explicit FakeHidDevice(std::size_t reportLength = 133) : reportLength_(reportLength) {}

    bool writeReport(std::span<const std::uint8_t> report) override {
        const bool ok = reports.size() < failFrom;
        reports.emplace_back(report.begin(), report.end());
        return ok;
    }
    [[nodiscard]] std::size_t outputReportLength() const override { return reportLength_; }
    [[nodiscard]] HidError lastError() const override { return {"The device is not connected.", 0x48F}; }

    std::vector<std::vector<std::uint8_t>> reports;
    std::size_t failFrom = SIZE_MAX;

private:
    std::size_t reportLength_;
};

} // namespace isp::test
