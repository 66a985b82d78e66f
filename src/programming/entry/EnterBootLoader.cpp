/*
 * Chooses the entry procedure for a device type and runs it. A table pairs a membership test with
 * an entry function for each family, and the support query, the procedure name and the entry
 * itself all search it in the same way, so their answers agree. Lookups use the mapped type, while
 * messages to the operator show the device's own type number.
 */
#include "programming/entry/EnterBootLoader.h"

#include <string>

#include "link/FrameKind.h"
#include "link/session/MappedType.h"
#include "programming/bus/BusExpanderEntry.h"
#include "programming/entry/CardTesterEntry.h"
#include "programming/entry/CheckedRequestEntry.h"
#include "programming/entry/CommonBurstEntry.h"
#include "programming/entry/EntryTypeSets.h"
#include "programming/entry/RepeatedRequestEntry.h"
#include "programming/entry/ReplyPollingEntry.h"
#include "programming/entry/RotatingRequestsEntry.h"
#include "programming/entry/RoutineEntry.h"
#include "programming/entry/SealedWakeEntry.h"
#include "programming/entry/SingleRequestEntry.h"
#include "programming/entry/SpeedDescentEntry.h"
#include "programming/entry/ThreePhrasesEntry.h"
#include "programming/run/Tool.h"
#include "programming/usb/NetworkModuleEntry.h"
#include "programming/usb/UsbPresencePollEntry.h"
#include "programming/usb/UsbWakeEntry.h"

namespace isp {
namespace {

// One row of the dispatch table. `contains` and `routineName` receive the mapped type, whereas
// `enter` gets the tool and has to work out the type for itself.
struct Family {
    std::string_view name;
    bool (*contains)(std::uint16_t entryType);
    EntryOutcome (*enter)(Tool&);
    /// Families that run one of several routines name it by type; nullptr: `name` for all.
    std::string_view (*routineName)(std::uint16_t entryType) = nullptr;
};

// Returns `EndRun` rather than a time-out, as nothing was sent and there was no device to wait
// for.
EntryOutcome notSupported(Tool& tool, std::uint16_t deviceType) {
    tool.console.AMadd("Devices of type " + std::to_string(deviceType) + " need another build of this program");
    tool.console.AMstatus("not supported", 0, AttrBoldRed);
    return EntryOutcome::EndRun;
}

/// 138, 159 and 189 over USB come up in their boot loader when the operator starts it; 159 on
/// a serial port is an expander on a panel's bus.
EntryOutcome alreadyInLoader(Tool& tool) {
    if (IsUsbDevice(tool)) return EntryOutcome::Entered;
    // The USB row claims 159 by its number alone, whatever port is in use, so the serial case has
    // to be passed on to the bus entry from here.
    if (IsBusExpanderType(tool.run.deviceType)) return BusExpanderEntry(tool);
    return notSupported(tool, tool.run.deviceType);
}

// The families this build enters. The USB rows come before the bus row: 159 is both.
constexpr Family kFamilies[] = {
    {"single request", IsSingleRequestType, SingleRequestEntry},
    {"common burst", IsCommonBurstType, CommonBurstEntry},
    {"device routine", IsRoutineEntryType, RoutineEntry, RoutineEntryName},
    {"speed descent", IsSpeedDescentType, SpeedDescentEntry},
    {"checked request", IsCheckedRequestType, CheckedRequestEntry},
    {"three phrases", IsThreePhrasesType, ThreePhrasesEntry},
    {"rotating requests", IsRotatingRequestsType, RotatingRequestsEntry},
    {"repeated request", IsRepeatedRequestType, RepeatedRequestEntry},
    {"card or tester", IsCardOrTesterType, CardOrTesterEntry, CardOrTesterEntryName},
    {"reply polling", IsReplyPollingType, ReplyPollingEntry},
    {"reply polling with counter", IsCountedPollingType, CountedPollingEntry},
    {"sealed wake", IsSealedWakeType, SealedWakeEntry},
    {"USB presence poll", IsUsbPresencePollType, UsbPresencePollEntry},
    {"USB wake", IsUsbWakeType, UsbWakeEntry},
    {"USB network module", IsNetworkModuleType, NetworkModuleEntry},
    {"USB boot loader", IsUsbInLoaderType, alreadyInLoader},
    {"bus expanders", IsBusExpanderType, BusExpanderEntry},
};

// The first matching row wins, so a type that two families accept belongs to the upper one. A null
// result means the type is unsupported, and callers must test for it before using the row.
const Family* familyOf(std::uint16_t entryType) {
    for (const Family& f : kFamilies)
        if (f.contains(entryType)) return &f;
    return nullptr;
}

} // namespace

bool IsEntrySupported(const Tool& tool, std::uint16_t deviceType) {
    return familyOf(MappedType(tool, deviceType)) != nullptr;
}

// An unsupported type gives an empty name. Where a row has a `routineName`, that function's result
// is used and the row's own `name` is not.
std::string_view EntryProcedureName(const Tool& tool, std::uint16_t deviceType) {
    const std::uint16_t entryType = MappedType(tool, deviceType);
    const Family* family = familyOf(entryType);
    if (family == nullptr) return {};
    return family->routineName != nullptr ? family->routineName(entryType) : family->name;
}

EntryOutcome EnterBootLoader(Tool& tool) {
    const Family* family = familyOf(MappedType(tool, tool.run.deviceType));
    if (family == nullptr) return notSupported(tool, tool.run.deviceType);
    // Recorded before the entry starts, so the procedure's name is known even when the entry times
    // out or ends the run.
    tool.marks.entryProcedure = EntryProcedureName(tool, tool.run.deviceType);
    return family->enter(tool);
}

} // namespace isp
