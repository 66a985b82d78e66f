/*
 * Translates between the port names the operator sees and the device names the backend opens,
 * using the [ports] table both ways.
 */
#include "transport/PortNameMap.h"

#include <algorithm>

namespace isp {

std::vector<std::string> listedPortNames(SerialBackend& backend, const PortNameMap& ports) {
    const std::vector<std::string> system = backend.listPorts();
    std::vector<std::string> names;
    for (const auto& [name, device] : ports) {
        const bool listed = std::find(system.begin(), system.end(), device) != system.end();
        // The backend is asked about a single device only when the system's list does not carry
        // it.
        if (listed || backend.deviceExists(device)) names.push_back(name);
    }
    for (const auto& port : system) {
        const bool mapped = std::any_of(ports.begin(), ports.end(), [&](const auto& entry) {
            // A system port that shares an entry's name is left out too, because backendPortName
            // would resolve that name to the entry's device.
            return entry.second == port || entry.first == port;
        });
        if (!mapped) names.push_back(port);
    }
    return names;
}

std::string backendPortName(std::string_view name, const PortNameMap& ports) {
    const auto entry = ports.find(std::string(name));
    return entry == ports.end() ? std::string(name) : entry->second;
}

} // namespace isp
