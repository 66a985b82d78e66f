/*
 * Chooses the expander a bus run turns to next. The position in run.busIndex lasts between calls:
 * past the table it calls for a fresh identification, inside it the search resumes there.
 * Group-updated types are handed over whole instead of one by one.
 */
#include "programming/BusExpanderEntry.h"

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "programming/IdentifyExpanders.h"
#include "programming/UpdateExpanderGroup.h"

namespace isp {
namespace {

constexpr std::uint16_t kBusDivisor = 3; // 38,400 bit/s
constexpr std::uint16_t kPositions = 1024;

} // namespace

bool IsBusExpanderType(std::uint16_t entryType) { return deviceTraits(entryType).busExpander; }

EntryOutcome BusExpanderEntry(Tool& tool) {
    RunState& run = tool.run;
    if (!tool.serial.RSinit(kBusDivisor, 'N')) return EntryOutcome::EndRun;
    if (run.busIndex >= kPositions) {
        IdentifyExpanders(tool);
        if (run.timedOut) return EntryOutcome::TimedOut;
        run.busIndex = 0;
    }
    if (IsGroupUpdatedType(run.deviceType)) {
        UpdateExpanderGroup(tool);
        return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::BusRunOver;
    }
    // The counter stays on the position returned, so it has to move on before the next call, or
    // the same expander is entered again.
    for (; run.busIndex < kPositions; ++run.busIndex) {
        if (tool.expanders.chosen(run.busIndex)) {
            run.busAddress = run.busIndex;
            return EntryOutcome::Entered;
        }
    }
    return EntryOutcome::BusRunOver;
}

} // namespace isp
