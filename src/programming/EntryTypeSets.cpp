/*
 * Tells which entry procedure a device type uses by looking at its row in the device table, so
 * moving a type to another family is a change to that table and not to this code. Each family test
 * compares the row's single `entry` value, so for one type at most one of them is true. The
 * restart-only flag is a field of its own, which the family tests ignore.
 */
#include "programming/EntryTypeSets.h"

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"

namespace isp {
namespace {

bool enteredBy(std::uint16_t entryType, EntryFamily family) { return deviceTraits(entryType).entry == family; }

} // namespace

bool IsSpeedDescentType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::SpeedDescent); }
bool IsCheckedRequestType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::CheckedRequest); }
bool IsThreePhrasesType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::ThreePhrases); }
bool IsRotatingRequestsType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::RotatingRequests); }
bool IsRepeatedRequestType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::RepeatedRequest); }
bool IsReplyPollingType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::ReplyPolling); }
bool IsCountedPollingType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::CountedPolling); }
bool IsSealedWakeType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::SealedWake); }
bool IsUsbPresencePollType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::UsbPresencePoll); }
bool IsUsbWakeType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::UsbWake); }
bool IsNetworkModuleType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::NetworkModule); }
bool IsUsbInLoaderType(std::uint16_t entryType) { return enteredBy(entryType, EntryFamily::UsbInLoader); }

bool IsRestartOnlyEntryType(std::uint16_t entryType) { return deviceTraits(entryType).restartOnly; }

// Maps the raw device type first, as the answer for 199 depends on whether the tool programs it
// directly.
bool IsRestartOnly(const Tool& tool, std::uint16_t deviceType) {
    return IsRestartOnlyEntryType(MappedType(tool, deviceType));
}

} // namespace isp
