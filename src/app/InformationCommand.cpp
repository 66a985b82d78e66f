#include "app/InformationCommand.h"

#include <ostream>

#include "app/InformationText.h"
#include "app/Startup.h"
#include "app/Tool.h"
#include "firmware/FirmwareTexts.h"

namespace isp {

std::string InformationTextForTerminal(const Tool& tool) {
    std::string text = InformationText(tool.firmware.list, tool.firmware.image);
    std::erase(text, '\r');
    return text;
}

int InformationCommand(Tool& tool, std::ostream& out, std::ostream& err) {
    const bool loaded = startUp(tool);
    // A fatal error of the scan has been shown already; what was loaded may be incomplete.
    if (tool.terminateRequested) return static_cast<int>(ResultClass::NoFirmware);
    if (!loaded) {
        err << texts::kNoFirmwareLoaded << std::endl;
        return static_cast<int>(tool.run.exitCode & 0xFFu);
    }
    out << InformationTextForTerminal(tool) << std::flush;
    return 0;
}

} // namespace isp
