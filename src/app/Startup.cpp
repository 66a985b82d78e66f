/*
 * Turns the command line into the program's first state and, where a port is given, its first run.
 * startUp must come first: it reads the port argument, scans for firmware and tries to load number
 * 1. Its result goes to startCommandLineRun, which locks the controls when no firmware is there,
 * or else enables them and starts a run on the given port. Both work on the run state held in
 * Tool.
 */
#include "app/Startup.h"

#include <charconv>

#include "app/Controls.h"
#include "app/RunRequest.h"
#include "app/Tool.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/LibraryScan.h"

namespace isp {
namespace {

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

bool parsePortNumber(std::string_view text, int& value) {
    value = 0;
    // from_chars takes no leading plus, so "+7" is cut to "7"; a lone "+" leaves nothing and is
    // refused below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" stops at the x and fails; "300" parses whole, so value is left at 300 although the
    // result is false.
    const bool whole = !text.empty() && ec == std::errc() && end == text.data() + text.size();
    return whole && value >= 1 && value <= 256;
}

bool isDevicePath(std::string_view text) { return text.size() > 1 && text.front() == '/'; }

bool startUp(Tool& tool) {
    auto& run = tool.run;
    run.exitCode = static_cast<std::uint32_t>(ResultClass::NothingAttempted);
    run.autoMode = run.fullAuto = run.restoreDefaultsAuto = run.comNumberValid = false;
    if (!tool.args.empty())
        run.comNumberValid = parsePortNumber(tool.args[0], run.comNumber) || isDevicePath(tool.args[0]);

    ReadFiles(tool);
    run.chosenFirmware = 0;
    run.firmwareIndex = 1;
    OpenFile(tool, "", 0, 0);
    const bool loaded = !run.firmwarePath.empty();
    if (!loaded) run.exitCode = static_cast<std::uint32_t>(ResultClass::NoFirmware);
    return loaded;
}

void startCommandLineRun(Tool& tool, bool firmwareLoaded) {
    RunState& run = tool.run;
    const std::string keyword = tool.args.size() >= 2 ? upperCase(tool.args[1]) : std::string();
    const bool fullAutoKeyword = keyword == "FULLAUTO" || keyword == "FULLAUTODEFAULT";
    if (!firmwareLoaded) {
        // Nothing can run and nothing can be stopped: the window may be closed at once.
        AllDisable(tool, true);
        run.exitCode = static_cast<std::uint32_t>(ResultClass::NoFirmware);
        // Whatever the port, a keyword says nobody is there to close the window.
        if (tool.args.size() >= 2) tool.terminateRequested = true;
        return;
    }
    AllEnable(tool, false);
    if (run.comNumberValid) {
        if (tool.args.size() >= 2) {
            run.autoMode = true;
            // FULLAUTODEFAULT sets both flags, FULLAUTO and AUTODEFAULT one each, and another word
            // neither, though autoMode is still on.
            run.restoreDefaultsAuto = keyword == "AUTODEFAULT" || keyword == "FULLAUTODEFAULT";
            run.fullAuto = fullAutoKeyword;
        }
        tool.serial.SelectedPort = isDevicePath(tool.args[0]) ? tool.args[0] : "COM" + std::to_string(run.comNumber);
        IprogramClick(tool);
    }
    if (tool.serial.PortCount() > 0) tool.serial.checkButton(0);
    tool.serial.SelectedPort.clear();
}

} // namespace isp
