// isp: the firmware-update tool. Reads our own options and the settings, then hands the
// program to a front end.
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/BuiltinImages.h"
#include "app/CommandLine.h"
#include "app/EmbeddedResources.h"
#include "app/Settings.h"
#include "app/Tool.h"
#include "app/qt/QtHost.h"
#include "transport/hidapi/HidapiBackend.h"
#include "transport/qt/QtSerialBackend.h"
#include "transport/usbsim/SimHidBackend.h"
#include "ui/terminal/TerminalFrontEnd.h"

namespace {

constexpr int kUsageError = 64;  // the command line could not be used; nothing ran
constexpr int kConfigError = 78; // the settings could not be used; nothing ran
constexpr std::string_view kSimulatedUsb = "sim:";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const isp::CommandLine line = isp::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::cerr << "isp: " << line.error << "\n";
        return kUsageError;
    }
    if (line.help) {
        std::cout << isp::usageText();
        return 0;
    }
    if (line.version) {
        std::cout << "isp " << ISP_VERSION << "\n";
        return 0;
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

    // The front end is chosen here. This build has the terminal only; the window joins as
    // the choice when a display is there and --console is not given.
    isp::QtHost host;
    isp::TerminalFrontEnd front(host, std::cout, std::cerr);
    // Made before the tool: the devices the tool holds open are closed before the library goes.
    std::unique_ptr<isp::HidApi> hidDevices;
    if (settings.usb.backend.starts_with(kSimulatedUsb))
        hidDevices = std::make_unique<isp::SimHidBackend>(settings.usb.backend.substr(kSimulatedUsb.size()));
    else
        hidDevices = std::make_unique<isp::HidapiBackend>(settings.usb.MakerVendorId);
    isp::Tool tool(host, front.op(), std::move(settings));
    isp::QtSerialBackend serialPorts;
    tool.serial.attach(serialPorts);
    tool.hidLink.attach(hidDevices.get());
    tool.legacyVersions = std::move(legacy);
    const isp::EmbeddedResources resources({{"PELIX7", isp::builtinPelix7()}});
    tool.resources = &resources;
    tool.executablePath = exe;
    tool.args = line.positional;
    return front.run(tool, line.reportPath);
}
