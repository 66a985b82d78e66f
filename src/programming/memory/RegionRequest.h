#pragma once
#include <optional>
#include <string>
#include <vector>

namespace isp {

/// A request on the command line to set the protected option region of a device.
struct RegionRequest {
    std::string argument; ///< as given, e.g. "REG=W="
    std::string wanted;   ///< the 12-byte region: "REG", the eight bytes of the option word, AA
};

/// The first argument that asks for a region: "REG=" with 16 upper-case hexadecimal digits
/// and "=", or one of the names "REG=W=", "REG=B=", "REG=G=", "REG=Y=" of the known words.
/// Anything else (lower-case digits included) is no request.
std::optional<RegionRequest> FindRegionRequest(const std::vector<std::string>& args);

} // namespace isp
