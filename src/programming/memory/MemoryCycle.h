#pragma once

namespace isp {

class Tool;

/// How the memory cycle ended; the driver acts on it.
enum class CycleOutcome {
    Done,         ///< written (and verified where the type is verified): go on with CompletePart
    Stopped,      ///< a stop or an operator's "no" (`run.timedOut`): the run ends
    Failed,       ///< three attempts failed, or the option registers could not be set: the run ends as failed
    ReEntry,      ///< the option registers need the device programmed again: back to the re-entry point
    RestartEntry, ///< the device restarts after unprotecting: back to boot-loader entry with restart entry
};

/// Unlocks, erases, blank-checks, writes and verifies the device's memory from the loaded
/// image (for a part-table image, the part `run.partIndex`), then sends the closing commands
/// of its family. A failed blank check or verification starts the cycle again; the attempts
/// are counted in `run.entry.cycleAttempts` for the whole pass, and the third failure ends it.
/// On Done the marks `somethingWritten` and `verified` are set, and `run.entry.moduleUpdatePending`
/// for the types that finish the update themselves after a restart.
CycleOutcome RunMemoryCycle(Tool& tool);

} // namespace isp
