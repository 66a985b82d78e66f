/*
 * Picks the boot-loader entry procedure for a device by walking a table that pairs a type
 * predicate with a function. IsEntrySupported and EnterBootLoader both map the device type first
 * and search the same table, so the check and the real entry agree. A type no predicate accepts
 * ends the run with a console message.
 */
#include "programming/EnterBootLoader.h"

#include <string>

#include "app/Tool.h"
#include "link/FrameKind.h"
#include "programming/CardTesterEntry.h"
#include "programming/CheckedRequestEntry.h"
#include "programming/CommonBurstEntry.h"
#include "programming/EntryTypeSets.h"
#include "programming/RepeatedRequestEntry.h"
#include "programming/RotatingRequestsEntry.h"
#include "programming/RoutineEntry.h"
#include "programming/SealedWakeEntry.h"
#include "programming/SingleRequestEntry.h"
#include "programming/SpeedDescentEntry.h"
#include "programming/ThreePhrasesEntry.h"

namespace isp {
namespace {

// One table row; `contains` is given the mapped type, while `enter` gets only the tool and reads
// the run's state from there.
struct Family {
    bool (*contains)(std::uint16_t entryType);
    EntryOutcome (*enter)(Tool&);
};

// The families this build enters; the USB, bus and reply-polling families are not among them yet.
constexpr Family kFamilies[] = {
    {IsSingleRequestType, SingleRequestEntry},
    {IsCommonBurstType, CommonBurstEntry},
    {IsRoutineEntryType, RoutineEntry},
    {IsSpeedDescentType, SpeedDescentEntry},
    {IsCheckedRequestType, CheckedRequestEntry},
    {IsThreePhrasesType, ThreePhrasesEntry},
    {IsRotatingRequestsType, RotatingRequestsEntry},
    {IsRepeatedRequestType, RepeatedRequestEntry},
    {IsCardOrTesterType, CardOrTesterEntry},
    {IsSealedWakeType, SealedWakeEntry},
};

// The first row that accepts the type wins, so row order matters if two predicates overlap; null
// means none did.
const Family* familyOf(std::uint16_t entryType) {
    for (const Family& f : kFamilies)
        if (f.contains(entryType)) return &f;
    return nullptr;
}

EntryOutcome notSupported(Tool& tool, std::uint16_t deviceType) {
    tool.console.AMadd("Devices of type " + std::to_string(deviceType) + " need another build of this program");
    tool.console.AMstatus("not supported", 0, AttrBoldRed);
    return EntryOutcome::EndRun;
}

} // namespace

bool IsEntrySupported(const Tool& tool, std::uint16_t deviceType) {
    return familyOf(MappedType(tool, deviceType)) != nullptr;
}

EntryOutcome EnterBootLoader(Tool& tool) {
    const Family* family = familyOf(MappedType(tool, tool.run.deviceType));
    // The message names the device's own type, not the mapped one used for the search.
    return family != nullptr ? family->enter(tool) : notSupported(tool, tool.run.deviceType);
}

} // namespace isp
