#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace isp {

/// Why the last report write failed, in the system's words.
struct HidError {
    std::string text;
    std::uint32_t code = 0;
};

/// One opened USB HID device of the maker, as the link layer needs it. The USB link implements
/// it over the platform's HID library; tests use fakes.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    /// Writes one output report synchronously. `report` starts with the report ID. Returns
    /// false when the write failed; lastError() then says why.
    virtual bool writeReport(std::span<const std::uint8_t> report) = 0;

    /// Length of the device's output reports, report ID included (from its capabilities).
    [[nodiscard]] virtual std::size_t outputReportLength() const = 0;

    /// The reason of the last failed write.
    [[nodiscard]] virtual HidError lastError() const = 0;
};

} // namespace isp
