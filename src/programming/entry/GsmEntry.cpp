/*
 * Tries a modem board at several line speeds until its boot loader prompts. An attempt opens the
 * port, sends the preamble and the phrase with a speed setting, and waits for the prompt; the
 * first prompt or a time-out flagged by the run ends the series. Restart entry skips all sending
 * and just listens.
 */
#include "programming/entry/GsmEntry.h"

#include <vector>

#include "link/session/SendFrame.h"
#include "link/session/WakeSequence.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"

namespace isp {
namespace {

struct Attempt {
    std::uint8_t factor; ///< the speed byte; also how slowly it is sent and how long the boot loader takes
    std::uint16_t word;
    std::uint16_t divisor;
};

// The boards' firmware listens at one of three speeds; the slower factors give their
// modems time to pass the setting on.
constexpr Attempt kAttempts[] = {
    {0, 0x8699, bps(19200)}, {3, 0x8631, bps(9600)},  {3, 0x8699, bps(4800)},
    {0, 0x8699, bps(19200)}, {12, 0x8631, bps(9600)}, {12, 0x8699, bps(4800)},
};

constexpr std::uint16_t kAnswerDivisor = bps(19200);
constexpr std::uint16_t kSettleMs = 60;
constexpr std::uint32_t kWordLimitMs = 1200;
constexpr std::uint32_t kWaitEndsBelowMs = 100;

void request(Tool& tool, std::span<const std::uint8_t> phrase, bool speedByteMode, const Attempt& a) {
    std::vector<std::uint8_t> bytes(phrase.begin(), phrase.end());
    std::uint16_t pauseMs = 0;
    if (speedByteMode) {
        bytes.push_back(a.factor);
        // Factor 12 gives a pause of 240 ms, factor 3 gives 60 ms and factor 0 none.
        pauseMs = static_cast<std::uint16_t>(a.factor * 20);
    } else {
        // Low byte first: 0x8699 is sent as 99 86.
        bytes.push_back(static_cast<std::uint8_t>(a.word));
        bytes.push_back(static_cast<std::uint8_t>(a.word >> 8));
        tool.run.speedWord = a.word;
    }
    SendFrame(tool, bytes, pauseMs);
}

} // namespace

void GsmEntry(Tool& tool, std::span<const std::uint8_t> phrase, bool speedByteMode) {
    RunState& run = tool.run;
    if (run.entry.restartEntry) {
        tool.serial.RSinit(kAnswerDivisor, 'N');
        ReceivePrompt(tool, 0);
        return;
    }
    for (const Attempt& a : kAttempts) {
        tool.serial.RSinit(a.divisor, 'N');
        tool.serial.RSclear(kSettleMs);
        WakeSequence(tool);
        request(tool, phrase, speedByteMode, a);
        std::uint32_t limit = kWordLimitMs;
        if (speedByteMode) {
            // The limit grows with the factor: 500 ms for 0, 950 ms for 3 and 2300 ms for 12.
            limit = a.factor * 150u + 500u;
            // Attempts with factor 0 were sent at 19200 bit/s already, so the port needs no
            // reopening to hear the answer.
            if (a.factor != 0) {
                tool.serial.RSclear(kSettleMs);
                tool.serial.RSinit(kAnswerDivisor, 'N');
            }
        }
        if (ReceivePrompt(tool, limit, kWaitEndsBelowMs).prompted || run.timedOut) return;
    }
    run.timedOut = true;
}

} // namespace isp
