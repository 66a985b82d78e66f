// isp: the firmware-update tool. Reads our own options and the settings, then hands the
// program to a front end.
#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/BuiltinImages.h"
#include "app/CommandLine.h"
#include "app/EmbeddedResources.h"
#include "app/InformationCommand.h"
#include "app/PortListing.h"
#include "app/qt/QtHost.h"
#include "app/qt/TispFORM.h"
#include "app/terminal/TerminalFrontEnd.h"
#include "config/Settings.h"
#include "programming/run/Tool.h"
#include "transport/hidapi/HidapiBackend.h"
#include "transport/qt/QtSerialBackend.h"
#include "transport/qt/QtTcpClient.h"
#include "transport/usbsim/SimHidBackend.h"

#ifndef _WIN32
#include "app/posix/PosixHost.h"
#include "transport/posix/PosixTcpClient.h"
#endif

namespace {

constexpr int kUsageError = 64;  // the command line could not be used; nothing ran
constexpr int kConfigError = 78; // the settings could not be used; nothing ran
constexpr std::string_view kSimulatedUsb = "sim:";

/// Whether a window can be shown: a display is there, or Qt is told which platform to use.
bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return false;
#endif
}

} // namespace

int main(int argc, char** argv) {
    const isp::CommandLine line = isp::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Help, version and the listing commands answer in the terminal, display or not.
    const bool answerOnly = line.help || line.version || line.listPorts || line.info;
    const bool windowed = !line.console && !answerOnly && line.error.empty() && displayAvailable();
    // A run wakes for every reply of the device; Qt's own event dispatcher takes fewer steps per
    // wake than the GLib one, and the program needs nothing that only GLib's loop would run.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    std::unique_ptr<QCoreApplication> app =
        windowed ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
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

    // The window when a display is there and --console is not given; the terminal otherwise.
    // The terminal needs no event dispatcher: on POSIX systems its waits are one poll each.
#ifndef _WIN32
    std::unique_ptr<isp::Host> host = windowed ? std::unique_ptr<isp::Host>(std::make_unique<isp::QtHost>())
                                               : std::make_unique<isp::PosixHost>();
#else
    std::unique_ptr<isp::Host> host = std::make_unique<isp::QtHost>();
#endif
    isp::TerminalFrontEnd terminal(*host, std::cout, std::cerr);
    std::unique_ptr<isp::TispFORM> window = windowed ? std::make_unique<isp::TispFORM>(*host) : nullptr;
    isp::Operator& op = window ? static_cast<isp::Operator&>(*window) : terminal.op();
    // Made before the tool: the devices the tool holds open are closed before the library goes.
    std::unique_ptr<isp::HidApi> hidDevices;
    if (settings.usb.backend.starts_with(kSimulatedUsb))
        hidDevices = std::make_unique<isp::SimHidBackend>(settings.usb.backend.substr(kSimulatedUsb.size()));
    else
        hidDevices = std::make_unique<isp::HidapiBackend>(settings.usb.MakerVendorId);
    isp::Tool tool(*host, op, std::move(settings));
    isp::QtSerialBackend serialPorts(*host);
    tool.serial.attach(serialPorts);
#ifndef _WIN32
    std::unique_ptr<isp::TcpClient> permissionServer =
        windowed ? std::unique_ptr<isp::TcpClient>(std::make_unique<isp::QtTcpClient>())
                 : std::make_unique<isp::PosixTcpClient>(*host);
#else
    std::unique_ptr<isp::TcpClient> permissionServer = std::make_unique<isp::QtTcpClient>();
#endif
    tool.tcpClient = permissionServer.get();
    tool.hidLink.attach(hidDevices.get());
    tool.legacyVersions = std::move(legacy);
    const isp::EmbeddedResources resources({{"PELIX7", isp::builtinPelix7()}});
    tool.resources = &resources;
    tool.executablePath = exe;
    tool.args = line.positional;
    tool.options.CBnorvant2expanders.checked = line.fileServer;
    if (line.listPorts)
        return isp::ListPortsCommand(serialPorts, *hidDevices, tool.settings, line.reportPath, std::cout, std::cerr);
    if (line.info) return isp::InformationCommand(tool, std::cout, std::cerr);
    return window ? window->run(tool, line.reportPath) : terminal.run(tool, line.reportPath);
}
