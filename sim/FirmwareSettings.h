#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/SerialNumberConstants.h"
#include "sim/DeviceConfig.h"

namespace isp::sim {

/// The running firmware of the boards whose settings are kept in text commands: "$029D" CR LF
/// opens the settings ("$8295" CR LF), "$0FFF009D" CR LF then restores the defaults
/// ("$8F00" CR LF). Bytes are fed as the firmware hears them.
class DefaultSettingsService {
public:
    /// The answer to send, once a command is complete. While `unanswered` is above 0 a restore
    /// request is taken off it instead: no answer, nothing restored.
    std::optional<Bytes> feed(std::uint8_t b, unsigned& unanswered);
    /// Times the defaults were restored.
    [[nodiscard]] unsigned restores() const { return restores_; }

private:
    std::string line_;
    bool opened_ = false;
    unsigned restores_ = 0;
};

/// The running firmware of the devices that carry a serial number: FF "#?" CR asks it, the
/// answer is "#+", the number N (6 hexadecimal digits), its 24-bit complement M (6 digits, or
/// a wrong one when the number is broken), the device's key K (8 digits) and CR. "#!", a new
/// N and M, the authorisation value (8 digits) and CR write a new number: "#+" CR when N and
/// M agree, N is from 1 to 1,048,575 and the value is the one K mixes to, else "#-" CR.
class SerialNumberService {
public:
    /// `mixing`: the settings' authorisation mixing; none given: no mixing (tests that only read).
    SerialNumberService(std::uint32_t number, bool broken, std::uint32_t key, const SerialNumberConstants& mixing = {})
        : number_(number), broken_(broken), key_(key), mixing_(mixing) {}
    std::optional<Bytes> feed(std::uint8_t b);
    [[nodiscard]] unsigned reads() const { return reads_; }
    [[nodiscard]] unsigned writes() const { return writes_; }

private:
    std::optional<Bytes> write();

    std::uint32_t number_;
    bool broken_;
    std::uint32_t key_;
    SerialNumberConstants mixing_;
    Bytes window_;
    std::string line_; ///< a write under way, from its "#"
    unsigned reads_ = 0;
    unsigned writes_ = 0;
};

} // namespace isp::sim
