#include "app/Startup.h"

#include <charconv>

#include "app/Tool.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/LibraryScan.h"

namespace isp {

bool parsePortNumber(std::string_view text, int& value) {
    value = 0;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool whole = !text.empty() && ec == std::errc() && end == text.data() + text.size();
    return whole && value >= 1 && value <= 256;
}

bool startUp(Tool& tool) {
    auto& run = tool.run;
    run.exitCode = static_cast<std::uint32_t>(ResultClass::NothingAttempted);
    run.autoMode = run.fullAuto = run.restoreDefaultsAuto = run.comNumberValid = false;
    if (!tool.args.empty()) run.comNumberValid = parsePortNumber(tool.args[0], run.comNumber);

    ReadFiles(tool);
    run.chosenFirmware = 0;
    run.firmwareIndex = 1;
    OpenFile(tool, "", 0, 0);
    const bool loaded = !run.firmwarePath.empty();
    if (!loaded) run.exitCode = static_cast<std::uint32_t>(ResultClass::NoFirmware);
    return loaded;
}

} // namespace isp
