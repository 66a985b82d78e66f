/*
 * Reads the program's arguments into a CommandLine and holds the help text. parseCommandLine()
 * goes through them once, left to right, sorting them into switches, the report file and
 * positional arguments, whose meaning it does not check. The first bad option ends the parse with
 * a message in `error`; otherwise commandConflict() judges the finished line. Callers must look at
 * `error` before using the other fields, which may be only partly filled.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <iterator>

namespace isp {
namespace {

// Ties an option's spelling to the field it sets, so a plain on/off option needs only a row in the
// table and its line in usageText().
struct Flag {
    std::string_view name;
    bool CommandLine::*field;
};

constexpr Flag kFlags[] = {
    {"--console", &CommandLine::console},       {"--help", &CommandLine::help},
    {"--version", &CommandLine::version},       {"--file-server", &CommandLine::fileServer},
    {"--list-ports", &CommandLine::listPorts},  {"--info", &CommandLine::info},
};

/// What is wrong with combining the listing commands with the rest of the line; empty when
/// nothing is. They answer and end, so anything meant for a run would silently be dropped.
std::string commandConflict(const CommandLine& line) {
    // Checked first, so that the code below can name the one command given.
    if (line.listPorts && line.info) return "--list-ports and --info are separate commands: give one of them";
    if (!line.listPorts && !line.info) return {};
    const std::string command = line.listPorts ? "--list-ports" : "--info";
    if (!line.positional.empty())
        return command + " takes no port, keyword or other argument (\"" + line.positional.front() +
               "\" given): leave it out, or leave out " + command + " to start a run";
    if (line.fileServer) return command + " and --file-server are separate commands: give one of them";
    // Only --info is refused here, because the port list can be written as JSON.
    if (line.info && line.reportPath) return "--report goes with a run or --list-ports, not with --info";
    return {};
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A single dash does not make an option: "-x" is positional. After a bare "--" even
        // "--help" is.
        if (optionsEnded || !a.starts_with("--")) {
            line.positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (const auto* flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                                   [&](const Flag& f) { return f.name == a; });
                   flag != std::end(kFlags)) {
            line.*(flag->field) = true;
        } else if (a == "--report" || a.starts_with("--report=")) {
            std::string file;
            if (a == "--report") {
                // The next argument is taken as the file name whatever it looks like, and skipped
                // by the loop. When there is none, the name stays empty and is refused below, as
                // it is for "--report=".
                if (i + 1 < args.size()) file = args[++i];
            } else {
                file = a.substr(std::string_view("--report=").size());
            }
            if (file.empty()) {
                line.error = "--report needs the name of the file to write, e.g. --report result.json";
                return line;
            }
            // Given twice, the last file counts.
            line.reportPath = file;
        } else {
            line.error = "unknown option " + a + " (see isp --help)";
            return line;
        }
    }
    // Done after the loop, so the order of the options does not matter: "--info 5" and "5 --info"
    // give the same message. An empty result leaves `error` empty, which means the line is good.
    line.error = commandConflict(line);
    return line;
}

// The view is of a string literal, so it stays valid for the whole run.
std::string_view usageText() {
    return R"(Usage: isp [options] [PORT [KEYWORD]] [REG=...] [SetSN[=N]]
  or:  isp --list-ports [--report FILE]
  or:  isp --info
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
  --list-ports   list the serial ports (with their COM names from [ports]) and the
                 maker's USB HID devices, with any reason one cannot be opened;
                 with --report FILE also as JSON
  --info         print the versions of the firmware this program carries (exit
                 status 1 when it carries none)
  --help         this text
  --version      the program's version
Exit status: the result class (0 nothing attempted, 1 no firmware, 2 port did not
open, 3 no boot loader, 4 update failed or refused, 5 already current, 6 written).
Settings: isp.toml beside the executable, or the file named by ISP_CONFIG.
The --report file follows the JSON schema report.schema.json of the documentation.
)";
}

} // namespace isp
