/*
 * Runs the boot loader entry of a device by looking its type up in a constant table and calling
 * the routine named there with the row's arguments. The run's device type goes through
 * `MappedType` and then `enteredAs`, so several types can share one row. Phrases are fetched from
 * the tool's settings at the call, while speeds and flags are fixed in the table. The routines
 * hand nothing back directly: the outcome is taken from `run.timedOut` once they return.
 */
#include "programming/RoutineEntry.h"

#include <span>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "programming/GsmEntry.h"
#include "programming/LineSpeed.h"
#include "programming/MultiSpeedEntry.h"
#include "programming/ScrambledStart.h"
#include "programming/WaitForPrompt.h"

namespace isp {
namespace {

using Constant = EntryConstants::Bytes EntryConstants::*;

enum class Routine : std::uint8_t {
    Gsm,
    MultiSpeed,
    PowerCycleAnnouncement, ///< the operator power-cycles; the boot loader announces itself
};

/// A routine with its arguments, for its type and every type the device table enters as it.
struct Row {
    // Compared with the result of `enteredAs`, so a row is found only under the type that function
    // yields.
    std::uint16_t type;
    Routine routine;
    Constant phrase = nullptr; ///< nullptr: the routine sends no phrase
    bool speedByteMode = false;
    // Gsm rows leave this 0, because `GsmEntry` is not passed it.
    std::uint16_t restartDivisor = 0;
    // A view, not a copy: the attempts need static storage, as the arrays below have.
    std::span<const SpeedAttempt> attempts = {};
};

constexpr SpeedAttempt k4800DB[] = {{bps(4800), 'N', {0xDB, 0x00}}};
constexpr SpeedAttempt k38400C0[] = {{bps(38400), 'N', {0xC0, 0x00}}};
constexpr SpeedAttempt k115200Of35[] = {{bps(115200), 'N', {0x9A, 0x0E}}};
constexpr SpeedAttempt k115200Of103[] = {{bps(115200), 'N', {0x9A, 0x0F}}};
constexpr SpeedAttempt k115200Of127[] = {{bps(115200), 'N', {0x9A, 0x10}}};
constexpr SpeedAttempt kOf49[] = {{bps(4800), 'N', {0xDB, 0x00}}, {bps(19200), 'N', {0xC9, 0x00}}};
constexpr SpeedAttempt k9600FF[] = {{bps(9600), 'N', {0xFF, 0xB2}}};
constexpr SpeedAttempt kOf92[] = {{bps(19200), 'E', {0xC9, 0x00}}, {bps(4800), 'E', {0xDB, 0x00}}};

// Rows are filled by position, so MultiSpeed rows spell out `false` merely to reach the divisor.
// Types 35, 103 and 127 share a phrase but differ in their attempts; 102 reuses the attempts of 35
// without a phrase.
constexpr Row kRows[] = {
    {12, Routine::Gsm, &EntryConstants::phrase12},
    {29, Routine::Gsm, &EntryConstants::phrase29, true},
    {21, Routine::MultiSpeed, &EntryConstants::phrase21, false, bps(4800), k4800DB},
    {22, Routine::MultiSpeed, &EntryConstants::phrase22, false, bps(4800), k38400C0},
    {35, Routine::MultiSpeed, &EntryConstants::phrase35, false, bps(115200), k115200Of35},
    {103, Routine::MultiSpeed, &EntryConstants::phrase35, false, bps(115200), k115200Of103},
    {127, Routine::MultiSpeed, &EntryConstants::phrase35, false, bps(115200), k115200Of127},
    {102, Routine::MultiSpeed, nullptr, false, bps(115200), k115200Of35},
    {49, Routine::MultiSpeed, &EntryConstants::phrase49, false, bps(4800), kOf49},
    {52, Routine::MultiSpeed, &EntryConstants::phrase52, false, bps(4800), k4800DB},
    {65, Routine::MultiSpeed, &EntryConstants::phrase65, false, bps(19200), k9600FF},
    {92, Routine::MultiSpeed, &EntryConstants::phrase92, false, bps(4800), kOf92},
    {51, Routine::PowerCycleAnnouncement, nullptr, false, bps(19200)},
};

constexpr std::uint16_t kAnnouncementDivisor = bps(57600);

const Row* rowOf(std::uint16_t entryType) {
    const std::uint16_t type = enteredAs(entryType);
    // The first match wins, so a second row for the same type would have no effect.
    for (const Row& row : kRows)
        if (row.type == type) return &row;
    return nullptr;
}

std::span<const std::uint8_t> phraseOf(const Tool& tool, const Row& row) {
    if (row.phrase == nullptr) return {};
    return tool.settings.entry.*row.phrase;
}

/// Under restart entry the boot loader prompts at the restart speed; otherwise it announces
/// itself once the operator has switched the device off and on.
void powerCycleAnnouncement(Tool& tool, std::uint16_t restartDivisor) {
    if (tool.run.restartEntry) {
        tool.serial.RSinit(restartDivisor, 'N');
        WaitForPrompt(tool, 0);
        return;
    }
    // The row's divisor plays no part here: type 51 uses 19200 under restart entry, but 57600 on
    // this path.
    ScrambledStart(tool, kAnnouncementDivisor, kAnnouncementDivisor, false, false, 0, false);
}

} // namespace

// Answers from the device table, not from `kRows`. A type of this family without a row passes
// here, yet gets an empty name and `EndRun`.
bool IsRoutineEntryType(std::uint16_t entryType) { return deviceTraits(entryType).entry == EntryFamily::Routine; }

std::string_view RoutineEntryName(std::uint16_t entryType) {
    const Row* row = rowOf(entryType);
    if (row == nullptr) return {};
    switch (row->routine) {
    case Routine::Gsm: return "GsmEntry";
    case Routine::MultiSpeed: return "MultiSpeedEntry";
    case Routine::PowerCycleAnnouncement: return "power-cycle announcement";
    }
    return {};
}

EntryOutcome RoutineEntry(Tool& tool) {
    const Row* row = rowOf(MappedType(tool, tool.run.deviceType));
    if (row == nullptr) return EntryOutcome::EndRun;
    switch (row->routine) {
    case Routine::Gsm: GsmEntry(tool, phraseOf(tool, *row), row->speedByteMode); break;
    case Routine::MultiSpeed: MultiSpeedEntry(tool, phraseOf(tool, *row), row->restartDivisor, row->attempts); break;
    case Routine::PowerCycleAnnouncement: powerCycleAnnouncement(tool, row->restartDivisor); break;
    }
    // A routine that returns with `timedOut` clear counts as having entered.
    return tool.run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
}

} // namespace isp
