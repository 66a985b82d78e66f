/*
 * Sends one command and repeats it until the device acknowledges it or the run times out.
 * CommandWithAck runs cycles of tries; tryOnce does one send and one wait, pumping events between
 * reads. The bytes that arrive are gathered across a cycle's tries for the operator's question.
 * Control passes between the layers through the shared run state: its countdown, its timedOut flag
 * and its stop request.
 */
#include "link/CommandWithAck.h"

#include <algorithm>
#include <string>

#include "app/Confirm.h"
#include "app/Tool.h"
#include "link/AckTimeout.h"
#include "link/DeviceAnswerLimit.h"
#include "link/Hex.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"
#include "link/SendCommand.h"
#include "link/StartScrambling.h"

namespace isp {
namespace {

constexpr std::uint8_t kAck = 0x2B;
constexpr int kTries = 4;
// A wait ends when the countdown falls below this, so a time-out of 1200 leaves about 1000 ms for
// the answer.
constexpr std::uint32_t kWaitEndsBelowMs = 200;
// Whatever a confused device still sends must not be read as the next command's answer.
constexpr int kDrainReads = 65'536;
// Texts of the system are short strings.
constexpr std::size_t kMaxText = 255;

void appendCut(std::string& text, std::string_view more) {
    // The inner min keeps the subtraction from wrapping: a text of 250 takes 5 more characters,
    // one of 255 or longer takes none.
    text.append(more.substr(0, kMaxText - std::min(kMaxText, text.size())));
}

/// One try: sends and waits for "+"; every byte that arrives is listed in `replies`.
bool tryOnce(Tool& tool, std::span<const std::uint8_t> payload, bool longCommand, std::uint8_t level,
             std::string& replies) {
    RunState& run = tool.run;
    SendCommand(tool, payload, level);
    const std::uint32_t total = AckTimeout(tool, longCommand);
    // The countdown is set after the send, so the wait gets its full time.
    run.timeoutMs = total;
    Wake wake = Wake::countdownBelow(kWaitEndsBelowMs);
    // Long commands also wake at each progress step, so the bar moves while the device is silent.
    if (longCommand) wake = wake.orAfter(progressStepMs(total));
    do {
        if (longCommand) tool.console.AMprogress(static_cast<std::int32_t>(total - run.timeoutMs),
                                                 static_cast<std::int32_t>(total), 1);
        Pump(tool, wake);
        std::uint8_t b = 0;
        if (ReceiveByte(tool, b)) {
            appendCut(replies, " 0x" + HexByte(b));
            // Other bytes are only listed; they neither end the wait nor restart the countdown.
            if (b == kAck) return true;
        }
    } while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs);
    return false;
}

} // namespace

std::string TryAgainQuestion(std::uint32_t layout, const std::string& replies) {
    std::string question = "Error - try again ?";
    if (ListsReplyBytes(layout)) appendCut(question, "\n\n" + replies);
    return question;
}

void CommandWithAck(Tool& tool, std::span<const std::uint8_t> payload, bool longCommand, std::uint8_t level) {
    RunState& run = tool.run;
    for (;;) {
        std::string replies = "Errors:";
        bool acknowledged = false;
        for (int tries = 0; tries < kTries && !acknowledged && !run.timedOut; ++tries) {
            // The first try keeps the present scrambling; only retries start it anew.
            if (tries > 0) StartScrambling(tool);
            acknowledged = tryOnce(tool, payload, longCommand, level, replies);
        }
        if (acknowledged) return;
        if (!run.stopRequested && run.autoMode) {
            // Nobody is there to answer the question: the run ends as failed, saying why.
            const std::string command = payload.empty() ? std::string() : " " + HexByte(payload[0]);
            const std::string missing =
                "No acknowledgement \"+\" of command" + command + " in " + std::to_string(kTries) + " tries";
            // The failure class depends on whether the boot loader had been entered.
            DeviceAnswerLimit(tool, missing, run.ispEntered ? ResultClass::UpdateFailed : ResultClass::NoBootLoader)
                .giveUp();
        } else if (!run.stopRequested &&
                   !Confirm(tool, TryAgainQuestion(tool.firmware.image.layout, replies), 1, run.promptMemory[0])) {
            run.requestStop();
        }
        std::uint8_t dropped = 0;
        // This runs after a yes, a no or a stop alike, before the commands are sent again.
        for (int i = 0; i < kDrainReads; ++i) ReceiveByte(tool, dropped);
        if (run.timedOut) return;
    }
}

} // namespace isp
