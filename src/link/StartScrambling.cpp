#include "link/StartScrambling.h"

#include <array>
#include <span>

#include "app/Tool.h"
#include "link/FrameKind.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"
#include "link/SendCommand.h"
#include "link/SendFrame.h"

namespace isp {
namespace {

struct TypeRange {
    std::uint16_t first;
    std::uint16_t last;
};

// Families whose boot loaders talk in the clear.
constexpr TypeRange kUnscrambled[] = {
    {28, 28},   {38, 38},   {109, 109}, {159, 159}, {166, 168}, {176, 176}, {179, 179}, {189, 190},
    {193, 217}, {220, 220}, {223, 226}, {228, 228}, {233, 238}, {241, 241}, {243, 243}, {245, 245},
    {247, 247},
};

// Families whose boot loaders need a pause after each sequence.
constexpr TypeRange kPausedResync[] = {{94, 95}, {129, 129}};

constexpr std::array<std::uint8_t, 5> kResync = {0x00, 0x00, 0x01, 0x00, 0xBA};
constexpr std::uint8_t kAgreeCommand = 0xC4;
constexpr std::uint8_t kAck = 0x2B;
constexpr int kAttempts = 4;
constexpr int kResyncs = 3;
constexpr std::uint32_t kResyncPauseMs = 125;
constexpr std::uint32_t kAckCountdownMs = 1200;
constexpr std::uint32_t kWaitEndsBelowMs = 200;

bool inRanges(std::uint16_t type, std::span<const TypeRange> ranges) {
    for (const TypeRange& r : ranges)
        if (type >= r.first && type <= r.last) return true;
    return false;
}

/// One attempt; true when the boot loader acknowledged the new state.
bool agreeState(Tool& tool, bool pauseAfterResync) {
    RunState& run = tool.run;
    run.scrambleOn = false;
    for (int i = 0; i < kResyncs; ++i) {
        SendFrame(tool, kResync, 0);
        if (pauseAfterResync) tool.host.sleepMs(kResyncPauseMs);
    }
    run.scrambleState += tool.settings.link.scramblerStart;
    const std::uint32_t s = run.scrambleState;
    const std::array<std::uint8_t, 5> command = {kAgreeCommand, static_cast<std::uint8_t>(s),
                                                 static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16),
                                                 static_cast<std::uint8_t>(s >> 24)};
    SendCommand(tool, command, 0);
    run.timeoutMs = kAckCountdownMs;
    do {
        Pump(tool, Wake::countdownBelow(kWaitEndsBelowMs));
        std::uint8_t b = 0;
        if (ReceiveByte(tool, b)) return b == kAck;
    } while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs);
    return false;
}

} // namespace

bool ScramblesLink(const Tool& tool) {
    return !IsUsbDevice(tool) && !inRanges(MappedType(tool, tool.run.deviceType), kUnscrambled);
}

void StartScrambling(Tool& tool) {
    RunState& run = tool.run;
    if (!ScramblesLink(tool)) {
        run.scrambleOn = false;
        return;
    }
    const bool pause = inRanges(MappedType(tool, run.deviceType), kPausedResync);
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (agreeState(tool, pause) || run.timedOut) break;
    run.scrambleOn = true;
}

} // namespace isp
