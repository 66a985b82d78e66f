/*
 * Enters bus cards and testers, two families that share one dispatcher. The device table decides
 * the family; for a card, a row of the local table then picks the settings constants and the line
 * speeds, while a tester needs only its phrase. Both entries report through run.timedOut, which is
 * turned into the outcome at the end.
 */
#include "programming/CardTesterEntry.h"

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "programming/BusCardEntry.h"
#include "programming/LineSpeed.h"
#include "programming/TesterEntry.h"

namespace isp {
namespace {

using Constant = EntryConstants::Bytes EntryConstants::*;

/// A module's commands and speeds, for its type and every type the device table enters as it.
struct CardRow {
    std::uint16_t type;
    Constant command;
    Constant reply;
    Constant secondCommand; ///< nullptr: one command pair
    Constant secondReply;
    std::uint16_t runDivisor;
    std::uint16_t restartDivisor;
};

// Type 15 is the row with two pairs: its second pair is asked first at each address, then the pair
// it shares with type 14.
constexpr CardRow kCards[] = {
    {14, &EntryConstants::cardCommand14, &EntryConstants::cardReply14, nullptr, nullptr, bps(57600), bps(19200)},
    {15, &EntryConstants::cardCommand14, &EntryConstants::cardReply14, &EntryConstants::cardCommand15,
     &EntryConstants::cardReply15, bps(57600), bps(19200)},
    {16, &EntryConstants::cardCommand16, &EntryConstants::cardReply16, nullptr, nullptr, bps(28800), bps(9600)},
    {20, &EntryConstants::cardCommand20, &EntryConstants::cardReply20, nullptr, nullptr, bps(57600), bps(19200)},
    {59, &EntryConstants::cardCommand59, &EntryConstants::cardReply59, nullptr, nullptr, bps(115200),
     bps(115200)},
};

const CardRow* cardRowOf(std::uint16_t entryType) {
    if (deviceTraits(entryType).entry != EntryFamily::BusCard) return nullptr;
    // Rows are keyed by the type a device is entered as, so related types share one. A bus card
    // type without a row yields nullptr and is treated as no card at all.
    const std::uint16_t type = enteredAs(entryType);
    for (const CardRow& row : kCards)
        if (row.type == type) return &row;
    return nullptr;
}

bool isTester(std::uint16_t entryType) { return deviceTraits(entryType).entry == EntryFamily::Tester; }

// A null member pointer becomes an empty span, which BusCardEntry takes as "no second pair".
// Otherwise the span views the settings, which must outlive its use.
std::span<const std::uint8_t> valueOf(const Tool& tool, Constant constant) {
    if (constant == nullptr) return {};
    return tool.settings.entry.*constant;
}

} // namespace

bool IsCardOrTesterType(std::uint16_t entryType) {
    return cardRowOf(entryType) != nullptr || isTester(entryType);
}

std::string_view CardOrTesterEntryName(std::uint16_t entryType) {
    if (cardRowOf(entryType) != nullptr) return "BusCardEntry";
    return isTester(entryType) ? "TesterEntry" : std::string_view{};
}

EntryOutcome CardOrTesterEntry(Tool& tool) {
    const std::uint16_t type = MappedType(tool, tool.run.deviceType);
    if (const CardRow* row = cardRowOf(type)) {
        const CardCommands commands{valueOf(tool, row->command), valueOf(tool, row->reply),
                                    valueOf(tool, row->secondCommand), valueOf(tool, row->secondReply)};
        BusCardEntry(tool, commands, row->runDivisor, row->restartDivisor);
    } else if (isTester(type)) {
        TesterEntry(tool, tool.settings.entry.phrase17);
    } else {
        return EntryOutcome::EndRun;
    }
    // Entered does not prove that a card answered: BusCardEntry leaves timedOut clear after a
    // missing prompt.
    return tool.run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
}

} // namespace isp
