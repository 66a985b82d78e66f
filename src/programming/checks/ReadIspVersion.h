#pragma once
#include <cstdint>
#include <string>

namespace isp {

class Tool;

/// What the boot loader's ISP module said about itself.
struct IspVersionReply {
    std::string text;              ///< the accepted reply ("V" replies with their check bytes replaced)
    std::uint16_t hardwareCode = 0; ///< the device type the module reports; 0 = none
    std::uint8_t variant = 255;    ///< language variant ("L" replies); 255 = not reported
    bool remapped = false;         ///< the module reported 156, given here as 131
};

/// Asks the ISP module for its version with "Y" (at forwarding level `transmitOption`) until
/// `neededEqual` accepted replies in a row are equal, sending at most `maxRequests` requests
/// (both default to 3 and 9 unless both are non-zero). True with `out` filled on success;
/// false after the last request, or on `run.timedOut` (stop).
bool ReadIspVersion(Tool& tool, IspVersionReply& out, std::uint8_t transmitOption = 0, unsigned neededEqual = 3,
                    unsigned maxRequests = 9);

} // namespace isp
