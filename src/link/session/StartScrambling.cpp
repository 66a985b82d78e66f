/*
 * Brings both ends of a serial boot-loader link to one scrambler state. StartScrambling turns away
 * links without scrambling, then repeats agreeState until an acknowledgement, a timeout or the
 * last attempt. SendCommand builds its scrambler from run.scrambleOn and run.scrambleState, so the
 * flag must stay off until the agreement is over.
 */
#include "link/session/StartScrambling.h"

#include <array>

#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/session/LinkSession.h"
#include "link/session/MappedType.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/SendFrame.h"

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
bool agreeState(LinkSession& session, bool pauseAfterResync) {
    LinkRunState& run = session.run;
    run.scrambleOn = false;
    for (int i = 0; i < kResyncs; ++i) {
        SendFrame(session, kResync, 0);
        // The three pauses add 375 ms to each attempt for device types marked slowListener.
        if (pauseAfterResync) session.host.sleepMs(kResyncPauseMs);
    }
    // The start value is added to the previous state, not assigned. A resulting state of
    // 0x12345678 goes out as C4 78 56 34 12.
    run.scrambleState += session.settings.link.scramblerStart;
    const std::uint32_t s = run.scrambleState;
    const std::array<std::uint8_t, 5> command = {kAgreeCommand, static_cast<std::uint8_t>(s),
                                                 static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16),
                                                 static_cast<std::uint8_t>(s >> 24)};
    SendCommand(session, command, 0);
    run.timeoutMs = kAckCountdownMs;
    do {
        Pump(session, Wake::countdownBelow(kWaitEndsBelowMs));
        std::uint8_t b = 0;
        // The first byte to arrive decides: anything but 2B fails the attempt at once. Silence
        // fails it after about 1000 ms, when the countdown from 1200 falls below 200.
        if (ReceiveByte(session, b)) return b == kAck;
    } while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs);
    return false;
}

} // namespace

bool ScramblesLink(const LinkSession& session) {
    return !IsUsbDevice(session) && !deviceTraits(MappedType(session, session.run.deviceType)).plainLink;
}

void StartScrambling(LinkSession& session) {
    LinkRunState& run = session.run;
    if (!ScramblesLink(session)) {
        run.scrambleOn = false;
        return;
    }
    const bool pause = deviceTraits(MappedType(session, run.deviceType)).slowListener;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (agreeState(session, pause) || run.timedOut) break;
    run.scrambleOn = true;
}

} // namespace isp
