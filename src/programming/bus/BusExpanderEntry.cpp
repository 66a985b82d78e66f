/*
 * Opens the bus port and picks the expander for the next pass, with `marks.busIndex` keeping the
 * place between calls; an index past the last position asks for a new scan.
 */
#include "programming/bus/BusExpanderEntry.h"

#include "devices/DeviceTable.h"
#include "programming/bus/IdentifyExpanders.h"
#include "programming/bus/UpdateExpanderGroup.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::uint16_t kBusDivisor = 3; // 38,400 bit/s
constexpr std::uint16_t kPositions = 1024;

} // namespace

bool IsBusExpanderType(std::uint16_t entryType) { return deviceTraits(entryType).busExpander; }

EntryOutcome BusExpanderEntry(Tool& tool) {
    RunState& run = tool.run;
    if (!tool.serial.RSinit(kBusDivisor, 'N')) return EntryOutcome::EndRun;
    if (tool.marks.busIndex >= kPositions) {
        IdentifyExpanders(tool);
        if (run.timedOut) return EntryOutcome::TimedOut;
        tool.marks.busIndex = 0;
    }
    if (IsGroupUpdatedType(run.deviceType)) {
        UpdateExpanderGroup(tool);
        return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::BusRunOver;
    }
    // The index stays on the chosen position, so another call without advancing it picks the same
    // address again. With none left it ends at 1024, which makes a later call scan anew.
    for (; tool.marks.busIndex < kPositions; ++tool.marks.busIndex) {
        if (tool.expanders.chosen(tool.marks.busIndex)) {
            run.busAddress = tool.marks.busIndex;
            return EntryOutcome::Entered;
        }
    }
    return EntryOutcome::BusRunOver;
}

} // namespace isp
