#include "programming/ReadDeviceRecord.h"

#include <algorithm>
#include <array>

#include "app/Tool.h"
#include "firmware/InfoRecord.h"
#include "link/Checksums.h"
#include "link/DeviceAnswerLimit.h"
#include "link/SendAndCollect.h"
#include "programming/TimingCommand.h"
#include "programming/VersionText.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 1> kRecordRequest = {'W'};
// The check of the block at 0xFF80: on the legacy boot loaders the fingerprint block.
constexpr std::array<std::uint8_t, 3> kLastBlockCheck = {'L', 0x80, 0xFF};
constexpr std::uint8_t kRecordSumStart = 13;
constexpr std::uint32_t kReplyWaitMs = 1000;
constexpr std::uint16_t kDrainMs = 60;
constexpr std::uint16_t kTimingCount = 5;

bool legacyLayout(const FirmwareImage& image) {
    return image.kind == EntryKind::Sized && (image.layout == 65'536 || image.layout == 32'768);
}

/// "W" until the 64 record bytes come with their sum. With `timing` the legacy boot loaders
/// are given their timing constant first. An automatic run gives up after the device answer
/// limit; false then, as after a stop.
bool readRecord(Tool& tool, bool timing) {
    RunState& run = tool.run;
    DeviceAnswerLimit limit(tool, "No valid answer to the version record request \"W\"");
    for (;;) {
        tool.serial.RSclear(kDrainMs);
        if (timing) {
            TimingCommand(tool, kTimingCount);
            if (run.timedOut) return false;
        }
        const auto reply = SendAndCollect(tool, kRecordRequest, true, kRecordSize + 1, false, kReplyWaitMs);
        if (run.timedOut) return false;
        const bool whole = reply.size() == kRecordSize + 1;
        if (!whole || byteSum(std::span(reply).first<kRecordSize>(), kRecordSumStart) != reply[kRecordSize]) {
            if (limit.exhausted()) return false;
            continue;
        }
        const auto record = std::span(reply).first<kRecordSize>();
        run.deviceRecord.assign(record.begin(), record.end());
        const RecordResult parsed = parseInfoRecord(record);
        run.hardwareRecord = parsed.versionRecord;
        run.hardwareType = parsed.deviceType;
        run.hardwareLanguage = parsed.language;
        return true;
    }
}

/// The check of the last block until it comes with its complements; its two registers are
/// the fingerprint of the device's version. Limited in an automatic run as the record is.
bool identifyByLastBlock(Tool& tool) {
    RunState& run = tool.run;
    DeviceAnswerLimit limit(tool, "No valid answer to the fingerprint check \"L\" 80 FF");
    for (;;) {
        TimingCommand(tool, kTimingCount);
        if (run.timedOut) return false;
        const auto r = SendAndCollect(tool, kLastBlockCheck, true, 4, false, kReplyWaitMs);
        if (run.timedOut) return false;
        if (r.size() != 4 || (static_cast<std::uint8_t>(~r[2]) != r[0] && static_cast<std::uint8_t>(~r[3]) != r[1])) {
            if (limit.exhausted()) return false;
            continue;
        }
        const auto fingerprint = static_cast<std::uint16_t>(r[0] << 8 | r[1]);
        bool clock24 = true;
        run.hardwareRecord = legacyVersionRecord(tool.legacyVersions, fingerprint, clock24);
        run.hardwareLanguage = 0xFF;
        run.deviceClock24 = clock24;
        return true;
    }
}

} // namespace

bool ReadDeviceRecord(Tool& tool) {
    const FirmwareImage& image = tool.firmware.image;
    const bool legacy = legacyLayout(image);
    if (!legacy || tool.run.ispVersion >= "106") {
        if (!readRecord(tool, legacy)) return false;
    }
    // Only the legacy boot loaders answer the fingerprint check; a newer device whose record
    // is not valid keeps it, and the module's type stands in for it.
    if (legacy && MarkOf(tool.run.hardwareRecord) != VersionMark::Valid) return identifyByLastBlock(tool);
    return true;
}

} // namespace isp
