#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace isp {

/// The in-house permission server and the secrets of its protocol, from the [permission]
/// section of the settings. The server holds the same values. None of them is ever shown or
/// logged, not even in an error message.
struct PermissionConstants {
    std::string host;              ///< permission.host: the built-in server's address
    std::uint16_t port = 0;        ///< permission.port: 1 to 65535
    std::vector<std::uint8_t> key; ///< permission.key: the 7 bytes of the message scrambling
    std::uint32_t checkStart = 0;  ///< permission.checkStart: start value of the messages' check
    std::string checkText;         ///< permission.checkText: 16 characters asking for a permission check
    std::string updateText;        ///< permission.updateText: 16 characters asking for an update
    std::string modelText;         ///< permission.modelText: 17 characters naming the model, ending in the serial-number marker
    std::string permissionText;    ///< permission.permissionText: 12 characters that grant a permission
};

/// The answer a boot loader takes a new protected option region with, from the [regionUpdate]
/// section: mixed from the loader's previous answer. The boot loaders define these values.
struct RegionUpdateConstants {
    std::uint32_t answerSeed = 0;       ///< regionUpdate.answerSeed: XORed into the previous answer first
    std::uint32_t answerMultiplier = 0; ///< regionUpdate.answerMultiplier: odd
    std::uint32_t answerAddend = 0;     ///< regionUpdate.answerAddend
};

} // namespace isp
