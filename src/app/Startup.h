#pragma once
#include <string_view>

namespace isp {

class Tool;

/// Parses the first command-line argument as a port number 1..256, whole.
bool parsePortNumber(std::string_view text, int& value);

/// The start of the program that needs no window: exit code 0, automatic flags cleared, the
/// port number read, the container scanned and firmware number 1 loaded. Returns whether a
/// firmware is loaded; when none is, the exit code is 1.
bool startUp(Tool& tool);

} // namespace isp
