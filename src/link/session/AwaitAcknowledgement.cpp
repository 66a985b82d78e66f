/*
 * Sends a command and listens for "+" after it, for up to four tries. Each try arms
 * `run.timeoutMs` and pumps until the acknowledgement arrives or the countdown drops under 200 ms.
 * `run.timedOut` works across tries: once the countdown has run right out or a stop is requested,
 * no further try starts. Bytes other than "+" collect in one string over all the tries.
 */
#include "link/session/AwaitAcknowledgement.h"

#include "link/TextOperations.h"
#include "link/session/AckTimeout.h"
#include "link/session/LinkSession.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/StartScrambling.h"
#include "platform/Hex.h"

namespace isp {
namespace {

constexpr std::uint8_t kAck = 0x2B;
// Ending a try above zero leaves `timedOut` clear, which is what lets the next try start.
constexpr std::uint32_t kWaitEndsBelowMs = 200;
constexpr int kDrainReads = 65'536;

/// One try: sends and waits for "+"; every other byte that arrives is listed in `replies`.
bool tryOnce(LinkSession& session, std::span<const std::uint8_t> payload, bool longCommand, std::uint8_t level,
             std::string& replies) {
    LinkRunState& run = session.run;
    SendCommand(session, payload, level);
    const std::uint32_t total = AckTimeout(session, longCommand);
    run.timeoutMs = total;
    Wake wake = Wake::countdownBelow(kWaitEndsBelowMs);
    // For a total of 5000 ms this wakes the pass at least every 51 ms, so the progress display
    // keeps moving while the device is silent.
    if (longCommand) wake = wake.orAfter(progressStepMs(total));
    do {
        if (longCommand) session.console.AMprogress(static_cast<std::int32_t>(total - run.timeoutMs),
                                                    static_cast<std::int32_t>(total), 1);
        Pump(session, wake);
        std::uint8_t b = 0;
        if (ReceiveByte(session, b)) {
            // The list is shown only when no acknowledgement came.
            if (b == kAck) return true;
            AppendShort(replies, " 0x" + HexByte(b));
        }
    } while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs);
    return false;
}

} // namespace

AckResult AwaitAcknowledgement(LinkSession& session, std::span<const std::uint8_t> payload, bool longCommand,
                               std::uint8_t level) {
    AckResult result;
    result.replies = "Errors:";
    // A `timedOut` already set on entry means that nothing is sent at all.
    for (int tries = 0; tries < kAcknowledgementTries && !session.run.timedOut; ++tries) {
        if (tries > 0) StartScrambling(session);
        if (tryOnce(session, payload, longCommand, level, result.replies)) {
            result.outcome = AckOutcome::Acknowledged;
            return result;
        }
    }
    // requestStop sets `timedOut` as well, so only `stopRequested` tells a stop from a countdown
    // that ran out.
    result.outcome = session.run.stopRequested ? AckOutcome::Stopped : AckOutcome::Failed;
    return result;
}

void DropLateReplies(LinkSession& session) {
    std::uint8_t dropped = 0;
    // The fixed count ends the loop even if the device keeps sending; a read that finds nothing
    // does not end it early.
    for (int i = 0; i < kDrainReads; ++i) ReceiveByte(session, dropped);
}

} // namespace isp
