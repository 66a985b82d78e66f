/*
 * Agrees a scrambler state with the boot loader, then switches scrambling on for the link. Each
 * attempt sends resync frames and a plain command carrying the new state, and waits for the
 * acknowledgement. StartScrambling repeats this up to four times, unless the device's link stays
 * plain.
 */
#include "link/StartScrambling.h"

#include <array>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"
#include "link/SendCommand.h"
#include "link/SendFrame.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 5> kResync = {0x00, 0x00, 0x01, 0x00, 0xBA};
constexpr std::uint8_t kAgreeCommand = 0xC4;
constexpr std::uint8_t kAck = 0x2B;
constexpr int kAttempts = 4;
constexpr int kResyncs = 3;
constexpr std::uint32_t kResyncPauseMs = 125;
constexpr std::uint32_t kAckCountdownMs = 1200;
constexpr std::uint32_t kWaitEndsBelowMs = 200;

/// One attempt; true when the boot loader acknowledged the new state.
bool agreeState(Tool& tool, bool pauseAfterResync) {
    RunState& run = tool.run;
    // SendCommand reads this switch; the command must go out plain because it carries the state
    // itself.
    run.scrambleOn = false;
    for (int i = 0; i < kResyncs; ++i) {
        SendFrame(tool, kResync, 0);
        if (pauseAfterResync) tool.host.sleepMs(kResyncPauseMs);
    }
    // Every attempt moves the state on, so a repeated command offers a new value rather than the
    // last one.
    run.scrambleState += tool.settings.link.scramblerStart;
    const std::uint32_t s = run.scrambleState;
    // The state goes low byte first: 0x12345678 is sent as C4 78 56 34 12.
    const std::array<std::uint8_t, 5> command = {kAgreeCommand, static_cast<std::uint8_t>(s),
                                                 static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16),
                                                 static_cast<std::uint8_t>(s >> 24)};
    SendCommand(tool, command, 0);
    // The wait ends below 200, which leaves about 1000 ms for the answer.
    run.timeoutMs = kAckCountdownMs;
    do {
        Pump(tool, Wake::countdownBelow(kWaitEndsBelowMs));
        std::uint8_t b = 0;
        // The first byte received decides: anything but 2B fails the attempt at once.
        if (ReceiveByte(tool, b)) return b == kAck;
    } while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs);
    return false;
}

} // namespace

bool ScramblesLink(const Tool& tool) {
    return !IsUsbDevice(tool) && !deviceTraits(MappedType(tool, tool.run.deviceType)).plainLink;
}

void StartScrambling(Tool& tool) {
    RunState& run = tool.run;
    if (!ScramblesLink(tool)) {
        run.scrambleOn = false;
        return;
    }
    const bool pause = deviceTraits(MappedType(tool, run.deviceType)).slowListener;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (agreeState(tool, pause) || run.timedOut) break;
    // agreeState switched this off for its plain exchange, so it is set only after the last
    // attempt.
    run.scrambleOn = true;
}

} // namespace isp
