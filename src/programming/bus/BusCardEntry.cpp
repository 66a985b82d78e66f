#include "programming/bus/BusCardEntry.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "link/session/DeviceAnswerLimit.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"

namespace isp {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kBusDivisor = bps(4800);
constexpr std::uint8_t kAutomatic = 255;
constexpr std::uint8_t kCards = 16;
constexpr std::uint8_t kLastAddress = 15;
constexpr std::uint32_t kQuietAfterTextMs = 150;
constexpr std::uint32_t kSilenceMs = 600;
constexpr std::uint32_t kNotFoundCountdownMs = 1200;
constexpr std::uint8_t kHushMark = '!';

Bytes addressed(std::uint8_t card, std::span<const std::uint8_t> tail) {
    Bytes out;
    out.reserve(1 + tail.size());
    out.push_back(card);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

/// What one listen on the bus heard: the card's answer, or another text, or nothing.
struct Heard {
    bool answered = false;
    Bytes text;
};

/// Collects what the bus says until it is the answer of `card`, or the line went quiet 150 ms
/// after some text, or stayed silent 600 ms, or `limit` ended an automatic run. Bytes above
/// 15 cannot start a text: every text on the bus starts with a card address.
Heard listen(Tool& tool, std::uint8_t card, const CardCommands& commands, DeviceAnswerLimit& limit) {
    const Bytes answer = addressed(card, commands.reply);
    const Bytes secondAnswer = commands.secondCommand.empty() ? Bytes{} : addressed(card, commands.secondReply);
    Heard heard;
    std::uint32_t lastByteMs = tool.host.tickMs();
    std::uint32_t quietMs = 0;
    while (!tool.run.timedOut) {
        const std::uint32_t enoughMs = heard.text.empty() ? kSilenceMs : kQuietAfterTextMs;
        Pump(tool, Wake::after(quietMs < enoughMs ? enoughMs - quietMs : 0));
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) {
            if (heard.text.empty() && b > kLastAddress) continue;
            heard.text.push_back(b);
            lastByteMs = tool.host.tickMs();
            if (heard.text == answer || (!secondAnswer.empty() && heard.text == secondAnswer)) {
                heard.answered = true;
                return heard;
            }
        }
        quietMs = tool.host.tickMs() - lastByteMs;
        if (quietMs >= (heard.text.empty() ? kSilenceMs : kQuietAfterTextMs) || limit.exhausted()) break;
    }
    return heard;
}

/// The search of the card on the bus; its address when one answered.
std::optional<std::uint8_t> findCard(Tool& tool, const CardCommands& commands) {
    RunState& run = tool.run;
    const bool hasSecond = !commands.secondCommand.empty();
    const bool automatic = run.busAddress == kAutomatic;
    std::uint16_t card = run.busAddress;
    if (!automatic && card >= kCards) return std::nullopt;
    bool scanning = true;
    bool awaiting = false;
    bool toggle = false;
    bool lastSentFirst = false;
    run.timeoutMs = 0; // only a stop ends the search
    // A card at a fixed address that never answers, or another card that never stops talking,
    // would keep the search at one address for ever; each new address starts the limit again.
    DeviceAnswerLimit limit(tool, "No answer of the module on the bus at its card address", ResultClass::NoBootLoader);
    do {
        if (automatic && scanning) {
            if (card == kAutomatic) card = 0;
            else if (!hasSecond || lastSentFirst) ++card;
            // Past the last address there is nobody left to ask.
            if (card >= kCards) break;
            tool.console.AMstatus("#" + std::to_string(card), 4, AttrNormal);
            limit.answered();
        }
        const auto address = static_cast<std::uint8_t>(card);
        const Heard heard = listen(tool, address, commands, limit);
        scanning = false;
        if (heard.answered) return address;
        if (run.timedOut || limit.exhausted()) return std::nullopt;
        if (!heard.text.empty()) {
            // Another card is talking: tell it to stop before asking on.
            SendFrame(tool, Bytes{heard.text.front(), kHushMark}, 0);
        } else if (awaiting) {
            scanning = true;
            awaiting = false;
        } else {
            const bool second = hasSecond && !toggle;
            SendFrame(tool, addressed(address, second ? commands.secondCommand : commands.command), 0);
            lastSentFirst = !second;
            toggle = !toggle;
            awaiting = true;
        }
    } while (card < kCards && !run.timedOut);
    return std::nullopt;
}

} // namespace

void BusCardEntry(Tool& tool, const CardCommands& commands, std::uint16_t runDivisor, std::uint16_t restartDivisor) {
    RunState& run = tool.run;
    // After a power cycle the boot loader runs already: there is no card to ask.
    if (!run.entry.restartEntry) {
        tool.serial.RSinit(kBusDivisor, 'E');
        const std::optional<std::uint8_t> card = findCard(tool, commands);
        if (!card) {
            run.timeoutMs = kNotFoundCountdownMs;
            return;
        }
        run.busAddress = *card;
    }
    tool.serial.RSinit(run.entry.restartEntry ? restartDivisor : runDivisor, 'N');
    WaitForPrompt(tool, CommonPromptLimit(tool));
    // A card's boot loader may miss its prompt; its confirmation tells. A stop stays a stop.
    if (!run.stopRequested) run.timedOut = false;
}

} // namespace isp
