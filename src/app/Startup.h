#pragma once
#include <string_view>

namespace isp {

class Tool;

/// Parses the first command-line argument as a port number 1..256, whole.
bool parsePortNumber(std::string_view text, int& value);

/// Whether the first command-line argument names a serial device by its absolute path
/// ("/dev/ttyUSB0"), which is used as it stands instead of a COM number.
bool isDevicePath(std::string_view text);

/// The start of the program before any run: exit code 0, automatic flags cleared, the port
/// argument read (a number 1..256 or a device path makes `run.comNumberValid`), the container
/// scanned and firmware number 1 loaded. Returns whether a firmware is loaded; when none is,
/// the exit code is 1.
bool startUp(Tool& tool);

/// What start-up does next. With a firmware and a valid port argument: the keyword (any
/// second argument) makes the run automatic, the port is selected and the run request runs at
/// once; afterwards the port is forgotten so that a later run asks for it. Without a firmware:
/// the controls stay disabled with Stop among them, so the window can be closed, and an
/// automatic start (a keyword, whatever the port) ends the program (`tool.terminateRequested`).
void startCommandLineRun(Tool& tool, bool firmwareLoaded);

} // namespace isp
