/*
 * Sends a command until the device acknowledges it or the run is stopped. Each round of
 * AwaitAcknowledgement that fails leads either to giving up in automatic mode or to a question for
 * the operator, whose yes sends the same command again.
 */
#include "programming/run/CommandWithAck.h"

#include <string>

#include "link/TextOperations.h"
#include "link/session/AckTimeout.h"
#include "link/session/AwaitAcknowledgement.h"
#include "link/session/DeviceAnswerLimit.h"
#include "platform/Hex.h"
#include "programming/run/Confirm.h"
#include "programming/run/Tool.h"

namespace isp {

std::string TryAgainQuestion(std::uint32_t layout, const std::string& replies) {
    std::string question = "Error - try again ?";
    if (ListsReplyBytes(layout)) AppendShort(question, "\n\n" + replies);
    return question;
}

// Returns normally in both cases, so callers must check run.timedOut before they go on.
void CommandWithAck(Tool& tool, std::span<const std::uint8_t> payload, bool longCommand, std::uint8_t level) {
    RunState& run = tool.run;
    for (;;) {
        const AckResult result = AwaitAcknowledgement(tool, payload, longCommand, level);
        if (result.outcome == AckOutcome::Acknowledged) return;
        if (result.outcome == AckOutcome::Failed && run.autoMode) {
            // Nobody is there to answer the question: the run ends as failed, saying why.
            const std::string command = payload.empty() ? std::string() : " " + HexByte(payload[0]);
            const std::string missing = "No acknowledgement \"+\" of command" + command + " in " +
                                        std::to_string(kAcknowledgementTries) + " tries";
            // The result class depends on whether the boot loader had been entered before the
            // command failed.
            DeviceAnswerLimit(tool, missing, run.ispEntered ? ResultClass::UpdateFailed : ResultClass::NoBootLoader)
                .giveUp();
        } else if (result.outcome == AckOutcome::Failed &&
                   !Confirm(tool, TryAgainQuestion(tool.firmware.image.layout, result.replies), ConfirmKind::YesNo,
                            PromptSlot::TryAgain)) {
            run.requestStop();
        }
        // Replies that arrive late are dropped before another round, or they could be taken for
        // the answer to the repeated command.
        DropLateReplies(tool);
        if (run.timedOut) return;
    }
}

} // namespace isp
