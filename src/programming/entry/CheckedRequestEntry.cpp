/*
 * Wakes a boot loader with a fixed request, checks its fixed reply and sends back an answer closed
 * by a check byte, then waits for the prompt. A missing reply ends the run before the answer goes
 * out, whereas a missing prompt is reported as a time-out.
 */
#include "programming/entry/CheckedRequestEntry.h"

#include <algorithm>
#include <deque>

#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"
#include "programming/speed/SpeedWord.h"

namespace isp {
namespace {

constexpr std::uint16_t kWord = 0xFFB2;
constexpr std::uint32_t kReplyLimitMs = 1200;

/// Whether the firmware's fixed reply came within the limit; bytes before it are line noise.
bool replyCame(Tool& tool, const EntryConstants::Bytes& reply) {
    RunState& run = tool.run;
    std::deque<std::uint8_t> last;
    run.timeoutMs = kReplyLimitMs;
    while (!run.timedOut) {
        Pump(tool, Wake::onEvent());
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) {
            // The window never outgrows the reply, so the reply is found at any offset in the
            // noise. `std::equal` compares lengths too, so a window still filling up does not
            // match.
            last.push_back(b);
            if (last.size() > reply.size()) last.pop_front();
            if (std::equal(last.begin(), last.end(), reply.begin(), reply.end())) return true;
        }
    }
    return false;
}

std::vector<std::uint8_t> answer(Tool& tool) {
    const EntryConstants& e = tool.settings.entry;
    std::vector<std::uint8_t> bytes = WithSpeedWord(tool, e.answerPrefix7, kWord);
    // The span reads exactly 8 bytes, so prefix and speed word together must supply at least that
    // many.
    bytes.push_back(CheckedAnswerByte(std::span<const std::uint8_t, 8>(bytes.data(), 8), e.checkSeed7, e.checkAddend7));
    return bytes;
}

} // namespace

std::uint8_t CheckedAnswerByte(std::span<const std::uint8_t, 8> head, std::uint8_t seed, std::uint8_t addend) {
    std::uint8_t c = seed;
    // `i` runs from 7 down to 1, which leaves `head[0]` out of the check. The rotation turns 0x81
    // into 0x03 before the addend and the byte are added.
    for (std::size_t i = 8; i-- > 1;)
        c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c << 1 | c >> 7) + addend + head[i]);
    return c;
}

EntryOutcome CheckedRequestEntry(Tool& tool) {
    RunState& run = tool.run;
    if (run.entry.restartEntry) {
        tool.serial.RSinit(bps(9600), 'N');
    } else {
        tool.serial.RSinit(bps(4800), 'N');
        tool.serial.RSclear(100);
        SendFrame(tool, tool.settings.entry.request7, 0);
        if (!replyCame(tool, tool.settings.entry.reply7)) return EntryOutcome::EndRun;
        SendFrame(tool, answer(tool), 0);
    }
    WaitForPrompt(tool, CommonPromptLimit(tool));
    return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
}

} // namespace isp
