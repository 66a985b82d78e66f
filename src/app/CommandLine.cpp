#include "app/CommandLine.h"

namespace isp {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || !a.starts_with("--")) {
            line.positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--console") {
            line.console = true;
        } else if (a == "--help") {
            line.help = true;
        } else if (a == "--version") {
            line.version = true;
        } else if (a == "--file-server") {
            line.fileServer = true;
        } else if (a == "--report" || a.starts_with("--report=")) {
            std::string file;
            if (a == "--report") {
                if (i + 1 < args.size()) file = args[++i];
            } else {
                file = a.substr(std::string_view("--report=").size());
            }
            if (file.empty()) {
                line.error = "--report needs the name of the file to write, e.g. --report result.json";
                return line;
            }
            line.reportPath = file;
        } else {
            line.error = "unknown option " + a + " (see isp --help)";
            return line;
        }
    }
    return line;
}

std::string_view usageText() {
    return R"(usage: isp [options] [PORT [KEYWORD]] [REG=...] [SetSN[=N]]
  PORT      serial port number 1..256 (COMn, mapped to a device by [ports] in the
            settings), or the absolute path of a serial device; "OVERWRITE" instead
            of a port number is the service override of the device type
  KEYWORD   AUTO, FULLAUTO, AUTODEFAULT or FULLAUTODEFAULT (any letter case): an
            unattended run; any other text counts as AUTO. AUTO ends the program after
            a successful run, FULLAUTO also after a failed one
options:
  --console      use the terminal, even when a display is present
  --report FILE  write the result of every run to FILE as JSON
  --file-server  a control panel of type 166-168 fetches its expanders' firmware:
                 serve the files of the working folder (fileServer.folder in the
                 settings) until stopped (Ctrl+C), instead of programming
  --help         this text
  --version      the program's version
Exit status: the result class (0 nothing attempted, 1 no firmware, 2 port did not
open, 3 no boot loader, 4 update failed or refused, 5 already current, 6 written).
Settings: isp.toml beside the executable, or the file named by ISP_CONFIG.
)";
}

} // namespace isp
