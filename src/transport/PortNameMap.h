#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SerialBackend.h"

namespace isp {

/// The settings' [ports] table: a COM name the operator uses -> the backend's device name.
using PortNameMap = std::map<std::string, std::string>;

/// The names of the ports that are there now, as the port list shows them (unsorted):
/// - every [ports] entry whose device is there, under its COM name, so the list and the
///   command line's port number agree (also a pseudo-terminal, which no system list names);
/// - every port the system lists that no entry maps to, under the system's own name (a
///   device path on POSIX systems, which opens as it stands; COMn on Windows).
/// A system port that an entry maps to appears once, under the entry's name.
std::vector<std::string> listedPortNames(SerialBackend& backend, const PortNameMap& ports);

/// The backend's name for a port name from the list, the command line or the operator:
/// an entry of [ports] is resolved, any other name is passed on as it stands.
std::string backendPortName(std::string_view name, const PortNameMap& ports);

} // namespace isp
