/*
 * Carries out the opening handshake with a boot loader that scrambles its link. The steps depend
 * on each other: the announcement is awaited, our state goes out under the fixed start state, the
 * device's answer supplies the next state, and eight question marks sent under it lead to the wait
 * for the prompt. The scrambler state in the run is shared with the sending and receiving code, so
 * the moments at which it is replaced matter. A step that fails returns early and leaves the later
 * ones undone.
 */
#include "programming/entry/ScrambledStart.h"

#include <array>
#include <string_view>

#include "link/session/DeviceAnswerLimit.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::uint8_t kAnnounceByte = '?';
constexpr std::size_t kAnnounceLength = 8;
constexpr std::uint32_t kAnswerCountdownMs = 1200;
constexpr std::uint32_t kPromptLimitMs = 1200;
constexpr std::uint32_t kSettleMinMs = 50; ///< a random 50..99 ms, so stations do not answer in step
constexpr std::uint32_t kSettleSpreadMs = 50;
constexpr std::array<std::uint8_t, 8> kQuestions = {'?', '?', '?', '?', '?', '?', '?', '?'};

/// Receives until the last eight bytes were all '?', within `limitMs` (0: none). False on
/// `run.timedOut`.
bool awaitAnnouncement(Tool& tool, std::uint32_t limitMs) {
    tool.run.timeoutMs = limitMs;
    auto unlimited =
        limitMs == 0 ? LimitOnceEntered(tool, "No announcement \"????????\" from the device's boot loader") : std::nullopt;
    std::size_t inRow = 0;
    while (!tool.run.timedOut) {
        Pump(tool, bound(Wake::onEvent(), unlimited));
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) {
            inRow = b == kAnnounceByte ? inRow + 1 : 0;
            if (inRow >= kAnnounceLength) return true;
        }
        if (unlimited && unlimited->exhausted()) return false;
    }
    return false;
}

/// Our part of the exchange: the tick's low byte, three bytes of our state, "????".
std::array<std::uint8_t, 8> greeting(Tool& tool) {
    // The signed type matters for the divisions below. A state of -1 gives the bytes FF, 00, 00,
    // whereas shifting would give FF, FF, FF. The state's top byte is not sent.
    const auto s = static_cast<std::int32_t>(tool.run.scrambleState);
    // Division rounds toward zero here, as the boot loaders expect for a negative state.
    return {static_cast<std::uint8_t>(tool.host.tickMs()), static_cast<std::uint8_t>(s),
            static_cast<std::uint8_t>(s / 256), static_cast<std::uint8_t>(s / 65536),
            '?', '?', '?', '?'};
}

/// Collects the device's 8-byte answer. False on `run.timedOut`.
bool collectAnswer(Tool& tool, std::array<std::uint8_t, 8>& answer) {
    tool.run.timeoutMs = kAnswerCountdownMs;
    // Kept across the pumps, so the answer may arrive in pieces; bytes after the eighth stay
    // unread.
    std::size_t n = 0;
    while (!tool.run.timedOut) {
        Pump(tool, Wake::onEvent());
        std::uint8_t b = 0;
        while (n < answer.size() && ReceiveByte(tool, b)) answer[n++] = b;
        if (n == answer.size()) return true;
    }
    return false;
}

} // namespace

void ScrambledStart(Tool& tool, std::uint16_t runDivisor, std::uint16_t announcementDivisor,
                    bool skipAnnouncement, bool promptWithoutLimit, std::uint32_t announcementLimitMs,
                    bool keepPort) {
    RunState& run = tool.run;
    if (skipAnnouncement) {
        // On this path the scrambler's state and switch are left as the caller had them.
        if (!keepPort) tool.serial.RSinit(runDivisor, 'N');
    } else {
        if (!keepPort) tool.serial.RSinit(announcementDivisor, 'N');
        if (!awaitAnnouncement(tool, announcementLimitMs)) return;
        tool.serial.RSclear(static_cast<std::uint16_t>(kSettleMinMs + tool.host.random(kSettleSpreadMs)));

        // Must be built before the next line replaces the state, because the greeting carries the
        // old one.
        const auto text = greeting(tool);
        run.scrambleState = tool.settings.entry.scrambledStartState;
        run.scrambleOn = true;
        SendCommand(tool, text, 0);

        std::array<std::uint8_t, 8> answer{};
        if (!collectAnswer(tool, answer)) return;
        // The state is in the answer's last four bytes, lowest first: 78 56 34 12 gives
        // 0x12345678. The first four are not used.
        run.scrambleState = static_cast<std::uint32_t>(answer[7]) << 24 | static_cast<std::uint32_t>(answer[6]) << 16 |
                            static_cast<std::uint32_t>(answer[5]) << 8 | answer[4];
        SendCommand(tool, kQuestions, 0);
    }
    WaitForPrompt(tool, promptWithoutLimit ? 0 : kPromptLimitMs);
}

} // namespace isp
