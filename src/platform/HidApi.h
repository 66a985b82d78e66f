#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/HidDevice.h"

namespace isp {

/// What enumeration tells about one present HID device. Strings are empty when the device has
/// none.
struct HidDeviceInfo {
    std::string path; ///< opens the device; unique while it stays on the bus
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string product;
    std::string serial;
    std::string manufacturer;
};

/// One opened HID device. Closed when destroyed. `read` runs on the device's read thread while
/// the other calls run on the pump's thread; implementations allow exactly that overlap.
class HidPort {
public:
    virtual ~HidPort() = default;

    /// Waits at most `timeoutMs` for one input report and copies it to `buffer`, report ID
    /// first. Returns its length, 0 on time-out, -1 when the device failed or left the bus.
    virtual int read(std::span<std::uint8_t> buffer, int timeoutMs) = 0;

    /// Writes one output report (report ID first) synchronously; false on failure, and
    /// lastError() then says why.
    virtual bool write(std::span<const std::uint8_t> report) = 0;

    /// Length of the device's output reports, report ID included.
    [[nodiscard]] virtual std::size_t outputReportLength() const = 0;

    /// The reason of the last failed write.
    [[nodiscard]] virtual HidError lastError() const = 0;
};

/// The platform's HID library, as the USB link needs it: the real one over hidapi, fakes and
/// simulated devices in tests.
class HidApi {
public:
    virtual ~HidApi() = default;

    /// Every present HID device of `vendorId`, in the platform's order.
    virtual std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId) = 0;

    /// Opens the device at `path`. On failure returns nothing and sets `whyNot` to a text that
    /// says what was wrong and what to do; lines are separated by '\n'.
    virtual std::unique_ptr<HidPort> open(const std::string& path, std::string& whyNot) = 0;
};

} // namespace isp
