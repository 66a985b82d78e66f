#include "programming/service/RestoreDefaultsHex.h"

#include <array>
#include <string>
#include <string_view>

#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"

namespace isp {
namespace {

// The firmware's settings commands: "$", a hexadecimal code, CR LF.
constexpr std::string_view kOpen = "$029D\r\n";
constexpr std::string_view kOpened = "$8295\r\n";
constexpr std::string_view kRestore = "$0FFF009D\r\n";
constexpr std::string_view kRestoredStart = "$8F";
constexpr std::string_view kLineEnd = "\r\n";

// The firmware runs at one of these speeds; which one depends on the board.
constexpr std::array<std::uint16_t, 3> kDivisors = {bps(19200), bps(9600), bps(4800)};
constexpr unsigned kAttempts = 42;
constexpr unsigned kRestoreRequests = 3;
constexpr std::uint32_t kSettleMs = 100;
constexpr std::uint32_t kOpenedLimitMs = 1200;
constexpr std::uint32_t kRestoredLimitMs = 12000; ///< writing the defaults takes the firmware a while
constexpr std::uint32_t kWaitEndsBelowMs = 200;

void send(Tool& tool, std::string_view text) {
    SendFrame(tool, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
}

/// Collects reply text, starting again at every "$", until `done` says so or the countdown
/// falls below its end; true when `done` said so.
template <typename Done>
bool collect(Tool& tool, std::uint32_t limitMs, Done done) {
    RunState& run = tool.run;
    std::string text;
    run.timeoutMs = limitMs;
    while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs) {
        Pump(tool, Wake::countdownBelow(kWaitEndsBelowMs));
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) {
            if (b == '$') text.clear();
            text.push_back(static_cast<char>(b));
            if (done(text)) return true;
        }
    }
    return false;
}

bool restore(Tool& tool) {
    RunState& run = tool.run;
    for (unsigned k = 0; k < kAttempts; ++k) {
        tool.console.AMprogress(static_cast<std::int32_t>(k), kAttempts - 1, 1);
        tool.serial.RSinit(kDivisors[k % kDivisors.size()], 'N');
        tool.serial.RSclear(kSettleMs);
        send(tool, kOpen);
        tool.serial.RSclear(0);
        const bool opened = collect(tool, kOpenedLimitMs, [](const std::string& t) { return t == kOpened; });
        if (run.timedOut) return false;
        if (!opened) continue;
        for (unsigned r = 0; r < kRestoreRequests; ++r) {
            send(tool, kRestore);
            const bool restored = collect(tool, kRestoredLimitMs, [](const std::string& t) {
                return t.starts_with(kRestoredStart) && t.ends_with(kLineEnd);
            });
            if (restored) return true;
            if (run.timedOut) return false;
        }
        // Three restores without the confirmation count as one failed attempt; the firmware
        // may take the next one, which opens the settings afresh.
    }
    return false;
}

} // namespace

bool RestoreDefaultsHex(Tool& tool) {
    const bool restored = restore(tool);
    tool.serial.RSdone();
    return restored;
}

} // namespace isp
