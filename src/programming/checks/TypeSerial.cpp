/*
 * Makes a new eight-byte serial or recovers the one in the device's record, and writes a serial
 * into the loaded image. WriteTypeSerial changes the image data in memory, so it has to run before
 * those bytes are sent to a device.
 */
#include "programming/checks/TypeSerial.h"

#include "platform/Hex.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::size_t kSerialAt = 65'400;
constexpr std::size_t kRecordTail = 56; // bytes 57 to 64 of the record

// Positions count from 1, and one past the end of the tag gives 0.
std::uint8_t tagByte(const RunState& run, std::size_t number) {
    return number <= run.randomTag.size() ? static_cast<std::uint8_t>(run.randomTag[number - 1]) : 0;
}

} // namespace

TypeSerial NewTypeSerial(Tool& tool) {
    const std::uint32_t tick = tool.host.tickMs();
    const RunState& run = tool.run;
    // Only the low 16 bits of the tick count are used, high byte first: 0x00012345 gives 23 45.
    return {static_cast<std::uint8_t>(tick >> 8), static_cast<std::uint8_t>(tick), tagByte(run, 1), tagByte(run, 8),
            tagByte(run, 3), static_cast<std::uint8_t>(tool.host.random(256)),
            static_cast<std::uint8_t>(tool.host.random(256)), static_cast<std::uint8_t>(tool.host.random(256))};
}

TypeSerial DeviceTypeSerial(const Tool& tool) {
    TypeSerial serial{};
    const std::string& record = tool.run.device.deviceRecord;
    // A record shorter than 64 bytes leaves the missing bytes zero: with 60 bytes, the last four.
    for (std::size_t i = 0; i < serial.size() && kRecordTail + i < record.size(); ++i)
        serial[i] = static_cast<std::uint8_t>(record[kRecordTail + i]);
    return serial;
}

void WriteTypeSerial(Tool& tool, const TypeSerial& serial) {
    auto& data = tool.firmware.image.data;
    std::string shown;
    for (std::size_t i = 0; i < serial.size(); ++i) {
        if (kSerialAt + i < data.size()) data[kSerialAt + i] = serial[i];
        shown += (i == 0 ? "" : "-") + HexByte(serial[i]);
    }
    tool.console.AMadd("SN");
    tool.console.AMstatus(shown, 0, AttrNormal);
}

} // namespace isp
