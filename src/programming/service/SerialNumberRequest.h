#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace isp {

/// What the last command-line argument asks of the serial number: nothing, "SetSN" (ask the
/// operator for a new one) or "SetSN=" and a number from 1 to 1,048,575 (write that one).
struct SerialNumberRequest {
    enum class Kind : std::uint8_t { None, Ask, Given } kind = Kind::None;
    std::uint32_t number = 0; ///< with Given
};

/// Reads the request from the positional arguments; anything else, a number out of range
/// among it, is no request.
SerialNumberRequest SerialNumberRequestOf(const std::vector<std::string>& args);

/// A decimal serial number from 1 to 1,048,575, as typed; 0 when the text is not one.
std::uint32_t ParseSerialNumber(const std::string& text);

} // namespace isp
