#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/PermissionConstants.h"

namespace isp {

/// Where the permission server is.
struct ServerEndpoint {
    std::string host;
    std::uint16_t port = 0;
    bool fromFile = false; ///< named by the endpoint file rather than the settings

    /// "host:port", as the status console shows it.
    [[nodiscard]] std::string text() const { return host + ":" + std::to_string(port); }
};

/// The name of the endpoint file beside the program.
constexpr std::string_view kEndpointFileName = "ISS.txt";

/// The endpoint a file's first line names: everything up to the first carriage return or line
/// feed (at most 255 bytes) in the form host, ":", port, where the host is not empty and the
/// port is written in decimal digits only, from 1 to 65535. Nothing for any other line.
std::optional<ServerEndpoint> ParseEndpointLine(std::string_view text);

/// The built-in endpoint of the settings; or, when `fileAllowed`, the endpoint that the file
/// "ISS.txt" in `folder` names, if it can be read and its first line is valid.
ServerEndpoint ChooseEndpoint(const PermissionConstants& constants, const std::filesystem::path& folder,
                              bool fileAllowed);

} // namespace isp
