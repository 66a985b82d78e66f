#include "programming/EntryTypeSets.h"

#include "app/Tool.h"
#include "link/FrameKind.h"
#include "programming/TypeSet.h"

namespace isp {
namespace {

// Type 199 joins them through its mapping: as 30199 it is entered by request.
constexpr TypeSet kRestartOnly = {
    28,  38,  {68, 75}, {80, 85}, 88,  97,  101, 102, 109, {114, 118}, 123, 134, 151,
    159, 160, 162,      163,      176, 179, 189, 190, {193, 217}, 220, {223, 226}, 228, {233, 238},
};

constexpr TypeSet kSpeedDescent = {3, 8};
constexpr TypeSet kCheckedRequest = {7};
constexpr TypeSet kThreePhrases = {19, 56, 104};
constexpr TypeSet kRotatingRequests = {135, 140};
constexpr TypeSet kRepeatedRequest = {240, 254, 255};
constexpr TypeSet kReplyPolling = {{166, 168}, 179};
constexpr TypeSet kCountedPolling = {208, {210, 214}, 228, {233, 238}};
constexpr TypeSet kSealedWake = {{146, 148}, 152, 153, {169, 175}, 209, 215, 216, 220, 223, 224, {241, 248}};
constexpr TypeSet kUsbPresencePoll = {39, 100};
constexpr TypeSet kUsbWake = {41, 105, 141, 142, 165, 262};
constexpr TypeSet kNetworkModule = {131, 144, 154, 191};
constexpr TypeSet kUsbInLoader = {138, 159, 189};

} // namespace

bool IsSpeedDescentType(std::uint16_t entryType) { return kSpeedDescent.contains(entryType); }
bool IsCheckedRequestType(std::uint16_t entryType) { return kCheckedRequest.contains(entryType); }
bool IsThreePhrasesType(std::uint16_t entryType) { return kThreePhrases.contains(entryType); }
bool IsRotatingRequestsType(std::uint16_t entryType) { return kRotatingRequests.contains(entryType); }
bool IsRepeatedRequestType(std::uint16_t entryType) { return kRepeatedRequest.contains(entryType); }
bool IsReplyPollingType(std::uint16_t entryType) { return kReplyPolling.contains(entryType); }
bool IsCountedPollingType(std::uint16_t entryType) { return kCountedPolling.contains(entryType); }
bool IsSealedWakeType(std::uint16_t entryType) { return kSealedWake.contains(entryType); }
bool IsUsbPresencePollType(std::uint16_t entryType) { return kUsbPresencePoll.contains(entryType); }
bool IsUsbWakeType(std::uint16_t entryType) { return kUsbWake.contains(entryType); }
bool IsNetworkModuleType(std::uint16_t entryType) { return kNetworkModule.contains(entryType); }
bool IsUsbInLoaderType(std::uint16_t entryType) { return kUsbInLoader.contains(entryType); }

bool IsRestartOnlyEntryType(std::uint16_t entryType) { return kRestartOnly.contains(entryType); }

bool IsRestartOnly(const Tool& tool, std::uint16_t deviceType) {
    return IsRestartOnlyEntryType(MappedType(tool, deviceType));
}

} // namespace isp
