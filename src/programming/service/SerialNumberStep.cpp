#include "programming/service/SerialNumberStep.h"

#include <algorithm>
#include <array>
#include <vector>

#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "platform/Hex.h"
#include "programming/run/FirmwareLoader.h"
#include "programming/run/Tool.h"
#include "programming/service/PermissionExchange.h"
#include "programming/service/SerialAuthorisation.h"
#include "programming/service/SerialNumberReply.h"
#include "programming/service/SerialNumberRequest.h"
#include "programming/speed/LineSpeed.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 4> kAsk = {0xFF, '#', '?', '\r'};
constexpr std::string_view kWritten = "#+\r";
constexpr std::uint16_t kDivisor = bps(4800);
constexpr unsigned kTries = 7;
constexpr std::uint32_t kSettleMs = 60;
constexpr std::uint32_t kReplyLimitMs = 800;
// Two replies agreeing on the number and its check: one alone may be a garbled line.
constexpr std::size_t kAgreeingBytes = 14;

std::vector<std::uint8_t> ask(Tool& tool) {
    RunState& run = tool.run;
    tool.serial.RSinit(kDivisor, 'N');
    tool.serial.RSclear(kSettleMs);
    SendFrame(tool, kAsk, 0);
    std::vector<std::uint8_t> reply;
    run.timeoutMs = kReplyLimitMs;
    while (!run.timedOut && reply.size() < kSerialNumberReplyLength) {
        Pump(tool, Wake::onEvent());
        std::uint8_t b = 0;
        while (reply.size() < kSerialNumberReplyLength && ReceiveByte(tool, b)) reply.push_back(b);
    }
    return reply;
}

bool agree(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return a.size() >= kAgreeingBytes && b.size() >= kAgreeingBytes &&
           std::equal(a.begin(), a.begin() + kAgreeingBytes, b.begin());
}

/// The number as two agreeing replies gave it; nothing after seven tries or a stop.
std::optional<SerialNumberReply> readNumber(Tool& tool) {
    RunState& run = tool.run;
    std::vector<std::uint8_t> previous;
    for (unsigned t = 0; t < kTries; ++t) {
        std::vector<std::uint8_t> reply = ask(tool);
        if (run.stopRequested) return std::nullopt;
        // A reply cut short by its countdown is no reply; the next try starts afresh.
        const bool inTime = !run.timedOut;
        run.timedOut = false;
        if (inTime && agree(reply, previous)) {
            if (auto read = ParseSerialNumberReply(reply)) return read;
        }
        previous = std::move(reply);
    }
    return std::nullopt;
}

/// The number the operator types for the device; nothing when the box was cancelled.
std::optional<std::uint32_t> askNumber(Tool& tool, const SerialNumberReply& read) {
    const bool valid = IsValidSerialNumber(read);
    const InputRequest request{"Serial number",
                               valid ? "Enter new serial number:"
                                     : "Serial number in device is invalid. Enter new serial number:",
                               std::to_string(read.n)};
    for (;;) {
        const auto typed = tool.op.input(request);
        if (!typed) return std::nullopt;
        if (const std::uint32_t n = ParseSerialNumber(*typed); n != 0) return n;
    }
}

/// The number a write request on the command line asks for, once the station and the
/// permission server allow it: 0 for none (the request is ignored), nothing when the run
/// ends here (a stop, a cancelled input box).
std::optional<std::uint32_t> requestedNumber(Tool& tool, const SerialNumberReply& read) {
    const SerialNumberRequest request = SerialNumberRequestOf(tool.args);
    if (request.kind == SerialNumberRequest::Kind::None || !serviceModeEnabled(tool.settings)) return 0;
    if (!PermissionCheck(tool)) {
        if (tool.run.timedOut) return std::nullopt;
        return 0;
    }
    if (request.kind == SerialNumberRequest::Kind::Given) return request.number;
    return askNumber(tool, read);
}

/// Sends the new number with its complement and the authorisation value, and waits for the
/// device to take it. One try: a device that did not take it is read no further.
bool writeNumber(Tool& tool, std::uint32_t number, std::uint32_t authorisation) {
    RunState& run = tool.run;
    tool.console.AMadd("Writing serial number");
    const std::string text = "#!" + HexOf(number, 6) + HexOf(number ^ 0xFFFFFF, 6) + HexOf(authorisation, 8) + "\r";
    const std::vector<std::uint8_t> frame(text.begin(), text.end());
    SendFrame(tool, frame, 0);
    std::string reply;
    run.timeoutMs = kReplyLimitMs;
    while (!run.timedOut && !reply.ends_with(kWritten)) {
        Pump(tool, Wake::onEvent());
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) reply.push_back(static_cast<char>(b));
    }
    if (!reply.ends_with(kWritten)) {
        if (run.stopRequested) return false;
        run.timedOut = false; // a missing answer is no stop
        tool.console.AMstatus("?", 4, AttrNormal);
        return false;
    }
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

} // namespace

bool SerialNumberStep(Tool& tool) {
    for (bool firstPass = true;; firstPass = false) {
        tool.console.AMadd("Reading serial number");
        const std::optional<SerialNumberReply> read = readNumber(tool);
        if (!read) {
            if (!tool.run.stopRequested) tool.console.AMstatus("?", 4, AttrNormal);
            return false;
        }
        tool.console.AMstatus("ok", 4, AttrNormal);
        // The value is a secret between the device and the station: it goes on the line only.
        const std::uint32_t authorisation = SerialAuthorisation(read->k, tool.settings.serialNumber);
        std::uint32_t number = 0;
        if (firstPass) {
            const auto requested = requestedNumber(tool, *read);
            if (!requested) return false;
            number = *requested;
        }
        if (number == 0) {
            const bool valid = IsValidSerialNumber(*read);
            tool.console.AMstatus("SN = " + SerialNumberText(*read), 0, valid ? AttrBoldBlue : AttrBoldRed);
            return true;
        }
        if (!writeNumber(tool, number, authorisation)) return false;
    }
}

} // namespace isp
