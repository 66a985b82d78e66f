#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isp {

/// The program's own options, which begin with "--" and are taken out before the positional
/// arguments (port, keyword, "OVERWRITE", "REG=", "SetSN") are read.
struct CommandLine {
    bool console = false; ///< --console: the terminal, even when a display is there
    bool help = false;    ///< --help
    bool version = false; ///< --version
    bool fileServer = false; ///< --file-server: serve expander files to a control panel instead of programming
    bool listPorts = false;  ///< --list-ports: list the serial ports and USB devices, then end
    bool info = false;       ///< --info: print the carried firmware's versions, then end
    std::optional<std::string> reportPath; ///< --report FILE
    std::vector<std::string> positional;   ///< everything else, in order
    std::string error; ///< what was wrong with the options; empty when they are usable
};

/// Splits `args` (without the program name). "--" alone ends the options: every argument after
/// it is positional. An unknown "--" option or a missing FILE leaves a message in `error`.
CommandLine parseCommandLine(const std::vector<std::string>& args);

/// The usage text of --help.
std::string_view usageText();

} // namespace isp
