#include "programming/RestoreDefaults.h"

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/WaitMs.h"
#include "programming/RestoreDefaultsHex.h"
#include "programming/VersionText.h"

namespace isp {
namespace {

// From this minor version on (the two digits after the point) the firmware takes the restore.
constexpr std::string_view kFirstMinor = "09";
constexpr std::size_t kMinorAt = 2;
constexpr std::size_t kCodeLength = 4;
constexpr std::uint32_t kAfterRestoreMs = 250;

constexpr std::string_view kCaption = "Restoring default settings";
constexpr std::string_view kPrompt = "Restore default settings ?  If yes, enter the following text (4 chars): ";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool takesRestore(const Tool& tool) {
    const std::string text = RecordText(tool.firmware.image.versionRecord);
    if (text.size() < kMinorAt + 2) return false;
    const std::string minor = text.substr(kMinorAt, 2);
    // An unknown version ("?.??") is no version from which the restore is known to work.
    return isDigit(minor[0]) && isDigit(minor[1]) && minor >= kFirstMinor;
}

/// True when the operator typed the code; false when the input box was cancelled.
bool operatorConfirms(Tool& tool) {
    const std::string code = DefaultsCode(tool.host);
    const InputRequest request{std::string(kCaption), std::string(kPrompt) + code + ".", "", true};
    while (!tool.run.stopRequested) {
        const auto typed = tool.op.input(request);
        if (!typed) return false;
        if (*typed == code) return true;
    }
    return false;
}

} // namespace

std::string DefaultsCode(Host& host) {
    std::string code;
    while (code.size() < kCodeLength) {
        const char c = static_cast<char>('a' + host.random(26));
        if (code.find(c) == std::string::npos) code.push_back(c);
    }
    return code;
}

void RestoreDefaults(Tool& tool) {
    RunState& run = tool.run;
    // Their firmware keeps settings an update may leave unreadable.
    if (!deviceTraits(run.deviceType).restoreDefaults || !takesRestore(tool)) return;
    if (!run.restoreDefaultsAuto && (run.autoMode || !operatorConfirms(tool))) return;
    tool.console.AMadd(kCaption);
    if (RestoreDefaultsHex(tool)) tool.console.AMstatus("ok", 4, AttrNormal);
    else tool.console.AMstatus("ERROR", 0, AttrBoldRed);
    WaitMs(tool, kAfterRestoreMs, false);
    run.restoreDefaultsAuto = false;
}

} // namespace isp
