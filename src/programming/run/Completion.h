#pragma once

namespace isp {

class Tool;

/// Where the run goes after a part is done.
enum class CompletionOutcome {
    NextPart,           ///< `run.partIndex` names the next part: back to the ISP module version step
    SecondPass,         ///< `run.pass.secondPass` is set: back to the re-entry point, which waits for the device
    ForcedRestartEntry, ///< `run.pass.forceRestartEntry` is set: back to the re-entry point (ISP module first)
    Finished,           ///< FinishRun has run: the pass is over
    Stopped,            ///< a stop ended the run; the exit code is unchanged
};

/// Ends one part of the image and, after the last, the pass: moves to the next part (or skips
/// the remaining ones after an "N"), restarts the device out of its boot loader, starts the
/// second pass of a self-finishing update, shows the success line, offers the default settings
/// and ends with FinishRun.
/// Entered after the memory cycle and wherever the version policy decided not to write.
CompletionOutcome CompletePart(Tool& tool);

/// The end of a pass: the serial number of the types that carry one (a number that cannot be
/// read ends the run here, the exit code as it stands), the success line where it waits for
/// the end, the exit code
/// (6 after a write, 5 kept for "the same", with the option letter in the second byte), the
/// countdown cleared and, in automatic runs, `run.request.exitAfterRun`.
void FinishRun(Tool& tool);

} // namespace isp
