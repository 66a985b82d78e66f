// isp: the firmware-update tool. This entry reads our own options, the settings and the
// firmware the executable carries.
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/Startup.h"
#include "app/Tool.h"
#include "app/qt/QtHost.h"
#include "firmware/FirmwareTexts.h"
#include "transport/qt/QtSerialBackend.h"
#include "ui/terminal/TerminalOperator.h"

namespace {

constexpr int kConfigError = 78; // the settings could not be used; nothing ran

constexpr const char* kHelp = R"(usage: isp [options] [PORT [KEYWORD]]
  PORT      serial port number 1..256 (COMn; see [ports] in the settings)
  KEYWORD   AUTO, FULLAUTO, AUTODEFAULT or FULLAUTODEFAULT: an unattended run
options:
  --console   use the terminal, even when a display is present
  --help      this text
  --version   the program's version
Settings: isp.toml beside the executable, or the file named by ISP_CONFIG.
)";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (a == "--version") {
            std::cout << "isp " << ISP_VERSION << "\n";
            return 0;
        }
        if (a == "--console") continue;
        if (a.rfind("--", 0) == 0) {
            std::cerr << "isp: unknown option " << a << " (see isp --help)\n";
            return 2;
        }
        positional.push_back(a);
    }

    const std::filesystem::path exe = QCoreApplication::applicationFilePath().toStdString();
    isp::Settings settings;
    isp::LegacyVersionTable legacy;
    try {
        settings = isp::loadSettingsFile(isp::settingsOverrideFile(exe.parent_path(), std::getenv("ISP_CONFIG")));
        if (!settings.firmware.legacyVersionFile.empty())
            legacy.addFile(exe.parent_path() / settings.firmware.legacyVersionFile);
    } catch (const std::exception& e) {
        std::cerr << "isp: " << e.what() << "\n";
        return kConfigError;
    }

    isp::QtHost host;
    isp::TerminalOperator op(host, std::cout, std::cerr);
    isp::Tool tool(host, op, std::move(settings));
    isp::QtSerialBackend serialPorts;
    tool.serial.attach(serialPorts);
    tool.legacyVersions = std::move(legacy);
    tool.executablePath = exe;
    tool.args = positional;

    const bool loaded = isp::startUp(tool);
    if (tool.terminateRequested) return static_cast<int>(tool.run.exitCode & 0xFF);
    for (const auto& line : tool.firmware.lines) std::cout << line << "\n";
    if (loaded) {
        std::string label = op.versionLabel();
        isp::removeFirstLineBreak(label);
        std::cout << "Loaded: " << label << "\n";
    } else {
        std::cout << "No firmware loaded.\n";
    }
    return static_cast<int>(tool.run.exitCode & 0xFF);
}
