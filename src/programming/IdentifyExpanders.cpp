#include "programming/IdentifyExpanders.h"

#include <algorithm>
#include <array>

#include "app/Confirm.h"
#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "firmware/InfoRecord.h"
#include "link/SendAndCollect.h"
#include "link/SendFrame.h"
#include "programming/ExpanderList.h"
#include "programming/ExpanderScan.h"

namespace isp {
namespace {

constexpr std::uint16_t kPlainGroup = 1024;

/// The broadcast switch into ISP mode: ten times, each pause 60 ms shorter.
constexpr unsigned kSwitches = 10;
constexpr std::uint16_t kFirstSwitchPauseMs = 860;
constexpr std::uint16_t kSwitchPauseStepMs = 60;
/// While versions are read, every fifth expander is reminded to stay in ISP mode.
constexpr unsigned kReminderEvery = 5;
constexpr std::uint16_t kReminderPauseMs = 100;
/// The late ones: the bus restarted twice, then each switched alone, pauses shrinking.
constexpr std::uint16_t kRestartPauseMs = 2400;
constexpr std::uint16_t kLateSwitchPausesMs[] = {600, 500, 400, 300, 200};

constexpr unsigned kVersionRequests = 9;
constexpr unsigned kAgreeingReplies = 3;
constexpr std::size_t kVersionLength = 11;
constexpr std::uint32_t kReplyWaitMs = 500;
constexpr std::size_t kDetailsLength = 12;
constexpr std::size_t kRecordReplyLength = 65;
constexpr std::size_t kTagLength = 4;
constexpr std::uint32_t kTagWaitMs = 6000;

using Reply = std::vector<std::uint8_t>;

bool send(Tool& tool, std::uint8_t command) {
    const std::uint8_t frame[] = {command};
    SendFrame(tool, frame, 0);
    return !tool.run.timedOut;
}

/// A pause that discards what the bus says meanwhile; Stop ends it at once.
bool pause(Tool& tool, std::uint16_t ms) {
    const RunState& run = tool.run;
    tool.serial.RSclear(ms, [&run] { return run.timedOut; });
    return !run.timedOut;
}

bool switchBusIntoIsp(Tool& tool) {
    RunState& run = tool.run;
    tool.console.AMadd("Starting ISP mode");
    for (unsigned i = 0; i < kSwitches; ++i) {
        run.busAddress = run.groupAddress;
        if (!send(tool, bus::kSwitchToIsp) || !pause(tool, static_cast<std::uint16_t>(kFirstSwitchPauseMs - kSwitchPauseStepMs * i)))
            return false;
        tool.console.AMprogress(static_cast<std::int32_t>(i), kSwitches - 1, 1);
    }
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

/// "V", ".", and a value followed by its complement; the value is the expander's own
/// business and set to 0 (complement FF) so that replies compare.
bool normalisedVersion(Reply& r) {
    if (r.size() != kVersionLength || r[0] != 'V' || r[2] != '.') return false;
    if (r[7] != static_cast<std::uint8_t>(~r[9]) || r[8] != static_cast<std::uint8_t>(~r[10])) return false;
    r[7] = r[8] = 0;
    r[9] = r[10] = 0xFF;
    return true;
}

Reply collect(Tool& tool, std::uint8_t command, std::size_t length, std::uint32_t waitMs, bool silenceOnlyRetries = false) {
    const std::uint8_t frame[] = {command};
    return SendAndCollect(tool, frame, false, length, true, waitMs, silenceOnlyRetries);
}

/// The type (three identical version replies in a row, else a conflict), then the record and
/// for the group-updated families the tag. Expanders sharing the address answer together and
/// their free values garble the reply: such an answer is one of the replies that do not
/// agree, not a silence to ask through. False after a stop.
bool readSlot(Tool& tool, ExpanderSlot& slot) {
    RunState& run = tool.run;
    Reply previous;
    unsigned agreeing = 0;
    for (unsigned i = 0; i < kVersionRequests && agreeing < kAgreeingReplies; ++i) {
        Reply r = collect(tool, bus::kVersion, kVersionLength, kReplyWaitMs, true);
        if (run.timedOut) return false;
        if (!normalisedVersion(r)) {
            agreeing = 0;
            continue;
        }
        agreeing = agreeing > 0 && r == previous ? agreeing + 1 : 1;
        previous = std::move(r);
    }
    if (agreeing < kAgreeingReplies) {
        slot.type = ExpanderSlot::kConflict;
        return true;
    }
    slot.type = static_cast<std::uint16_t>(previous[5] << 8 | previous[6]);
    collect(tool, bus::kDetails, kDetailsLength, kReplyWaitMs);
    if (run.timedOut) return false;
    const Reply record = collect(tool, bus::kRecord, kRecordReplyLength, kReplyWaitMs);
    if (run.timedOut) return false;
    if (record.size() >= kRecordSize) {
        const RecordResult parsed = parseInfoRecord(std::span<const std::uint8_t, kRecordSize>(record.data(), kRecordSize));
        slot.info = parsed.versionRecord;
        slot.language = parsed.language;
    }
    if (deviceTraits(slot.type).groupUpdated) {
        const Reply tag = collect(tool, bus::kTag, kTagLength, kTagWaitMs);
        if (run.timedOut) return false;
        slot.tag.assign(tag.begin(), tag.end());
    }
    return true;
}

bool findExpanders(Tool& tool) {
    RunState& run = tool.run;
    ExpanderTable& table = tool.expanders;
    const std::uint16_t type = run.deviceType;
    std::array<std::uint16_t, ExpanderTable::kAddresses> types{};
    if (deviceTraits(type).rangeScanned) return RangeScanAll(tool);
    if (!deviceTraits(type).switchedIntoIsp) {
        if (!MaskScan(tool, "Identification", types, bus::kMaskQuestion)) return false;
    } else {
        if (!MaskScan(tool, "Identification 1/2", table.firstPass, bus::kMaskQuestion) || !switchBusIntoIsp(tool) ||
            !MaskScan(tool, "Identification 2/2", types, bus::kMaskQuestionIsp))
            return false;
        for (std::size_t a = 0; a < ExpanderTable::kAddresses; ++a) {
            if (table.firstPass[a] != ExpanderSlot::kAbsent && types[a] == ExpanderSlot::kAbsent) {
                types[a] = ExpanderSlot::kUnidentified;
                table.lateEntry.set(a);
            }
        }
    }
    for (std::size_t a = 0; a < ExpanderTable::kAddresses; ++a) table.entries[a].type = types[a];
    return true;
}

/// Reads every present slot: first those that switched with the bus, then the late ones,
/// each switched alone after the bus was restarted.
bool readVersions(Tool& tool, std::int32_t present) {
    RunState& run = tool.run;
    ExpanderTable& table = tool.expanders;
    tool.console.AMadd("Reading versions");
    std::int32_t done = 0;
    for (const bool late : {false, true}) {
        bool first = true;
        for (std::size_t a = 0; a < ExpanderTable::kAddresses; ++a) {
            if (table.entries[a].type == ExpanderSlot::kAbsent || table.lateEntry.test(a) != late) continue;
            if (!late && done % kReminderEvery == kReminderEvery - 1) {
                // Still addressed to the one before: it keeps the bus's expanders in ISP mode.
                if (!send(tool, bus::kSwitchToIsp) || !pause(tool, kReminderPauseMs)) return false;
            }
            if (late && first) {
                run.busAddress = run.groupAddress;
                for (int i = 0; i < 2; ++i)
                    if (!send(tool, bus::kRestart) || !pause(tool, kRestartPauseMs)) return false;
            }
            first = false;
            run.busAddress = static_cast<std::uint16_t>(a);
            if (late)
                for (const std::uint16_t ms : kLateSwitchPausesMs)
                    if (!send(tool, bus::kSwitchToIsp) || !pause(tool, ms)) return false;
            if (!readSlot(tool, table.entries[a])) return false;
            tool.console.AMprogress(++done, present, 1);
        }
    }
    tool.console.AMprogress(100, 100, 1);
    return true;
}

} // namespace

bool IsGroupUpdatedType(std::uint16_t type) { return deviceTraits(type).groupUpdated; }

void IdentifyExpanders(Tool& tool) {
    RunState& run = tool.run;
    ExpanderTable& table = tool.expanders;
    run.groupAddress = kPlainGroup;
    run.busAddress = kPlainGroup;
    table = ExpanderTable{};
    if (!findExpanders(tool)) return;

    const auto present = static_cast<std::int32_t>(std::count_if(
        table.entries.begin(), table.entries.end(), [](const ExpanderSlot& s) { return s.type != ExpanderSlot::kAbsent; }));
    tool.marks.busDevicesFound = static_cast<std::uint16_t>(present);
    if (present == 0) {
        std::uint8_t never = 0;
        Confirm(tool, "No one was found.", 0, never);
        run.timedOut = true;
        run.stopRequested = true;
        return;
    }
    if (!readVersions(tool, present)) return;
    BuildExpanderList(tool);
    ChooseExpanders(tool);
}

} // namespace isp
