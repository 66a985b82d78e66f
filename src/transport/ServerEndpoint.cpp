/*
 * Decides which permission server to use: the endpoint file's if it is allowed, readable and
 * valid, otherwise the one in the settings. A bad file is not reported; the fromFile flag tells
 * the caller which source won.
 */
#include "transport/ServerEndpoint.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace isp {
namespace {

constexpr std::size_t kLongestLine = 255;

} // namespace

std::optional<ServerEndpoint> ParseEndpointLine(std::string_view text) {
    text = text.substr(0, std::min(text.size(), kLongestLine));
    // Without a line break the search gives npos, and substr then keeps the whole text.
    text = text.substr(0, text.find_first_of("\r\n"));
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view digits = text.substr(colon + 1);
    unsigned port = 0;
    // An unsigned parse takes no sign or blank, and the end test refuses trailing characters.
    // Parsing into a wider type lets 70000 fail the range test instead of wrapping to 4464.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535)
        return std::nullopt;
    return ServerEndpoint{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port), true};
}

ServerEndpoint ChooseEndpoint(const PermissionConstants& constants, const std::filesystem::path& folder,
                              bool fileAllowed) {
    ServerEndpoint builtIn{constants.host, constants.port, false};
    if (!fileAllowed) return builtIn;
    std::ifstream in(folder / kEndpointFileName, std::ios::binary);
    if (!in) return builtIn;
    std::string line(kLongestLine, '\0');
    in.read(line.data(), static_cast<std::streamsize>(line.size()));
    // A file shorter than 255 bytes fills just part of the buffer; cutting to the count read keeps
    // the leftover zero bytes out of the parse.
    line.resize(static_cast<std::size_t>(in.gcount()));
    return ParseEndpointLine(line).value_or(builtIn);
}

} // namespace isp
