#include "programming/checks/ReadIspVersion.h"

#include <array>
#include <cctype>

#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/session/MappedType.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/SendFrame.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr unsigned kDefaultNeeded = 3;
constexpr unsigned kDefaultRequests = 9;
constexpr std::uint16_t kDrainBeforeMs = 60;
constexpr std::uint32_t kReplyCountdownMs = 600;
constexpr std::uint32_t kWaitEndsBelowMs = 200;
constexpr std::array<std::uint8_t, 1> kRequest = {'Y'};
constexpr std::size_t kMaxText = 255;

// The A4 that keeps the expanders of a switched bus in ISP mode, after a request that brought nothing.
constexpr std::array<std::uint8_t, 1> kNudge = {0xA4};
constexpr std::uint16_t kNudgeDrainMs = 120;

/// The old modules answer "103" and 94 without any check.
constexpr std::string_view kOldModuleReply = "103\x94";

/// The reply length that the first byte announces, and whether the last byte is a sum.
struct ReplyForm {
    char first;
    std::size_t length;
    bool summed;
};
constexpr ReplyForm kForms[] = {{'v', 6, true}, {'W', 7, true}, {'Y', 8, true}, {'L', 9, true}, {'V', 11, false}};

enum class Verdict { Incomplete, Accepted, Rejected };

bool versionDigits(const std::string& t) {
    auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(t[i])) != 0; };
    return digit(1) && t[2] == '.' && digit(3) && digit(4);
}

/// Judges the text gathered so far; an accepted text may be rewritten as the callers use it.
Verdict classify(std::string& text) {
    if (text == kOldModuleReply) {
        text[0] = '-';
        return Verdict::Accepted;
    }
    for (const ReplyForm& form : kForms) {
        if (text[0] != form.first) continue;
        if (text.size() < form.length) return Verdict::Incomplete;
        if (text.size() > form.length) return Verdict::Rejected;
        if (form.summed) {
            std::uint8_t sum = 0;
            for (std::size_t i = 0; i + 1 < text.size(); ++i) sum = static_cast<std::uint8_t>(sum + text[i]);
            if (sum != static_cast<std::uint8_t>(text.back())) return Verdict::Rejected;
        }
        if (!versionDigits(text)) return Verdict::Rejected;
        if (form.first == 'V') {
            // Bytes 8..11 are two bytes and their complements; the callers see them as 0 0 FF FF.
            const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i - 1]); };
            if (static_cast<std::uint8_t>(~b(8)) != b(10) || static_cast<std::uint8_t>(~b(9)) != b(11))
                return Verdict::Rejected;
            text.replace(7, 4, std::string("\x00\x00\xFF\xFF", 4));
        }
        return Verdict::Accepted;
    }
    // Any other start is never classified: the request waits out its countdown.
    return Verdict::Incomplete;
}

/// One request; the accepted reply, or an empty text.
std::string requestOnce(Tool& tool, std::uint8_t transmitOption) {
    RunState& run = tool.run;
    tool.serial.RSclear(kDrainBeforeMs);
    SendCommand(tool, kRequest, transmitOption);
    run.timeoutMs = kReplyCountdownMs;
    std::string text;
    while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs) {
        Pump(tool, Wake::countdownBelow(kWaitEndsBelowMs));
        std::uint8_t b = 0;
        while (text.size() < kMaxText && ReceiveByte(tool, b)) {
            text.push_back(static_cast<char>(b));
            switch (classify(text)) {
            case Verdict::Incomplete: break;
            case Verdict::Accepted: return text;
            case Verdict::Rejected: return {};
            }
        }
    }
    return {};
}

void fillCodes(IspVersionReply& out) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(out.text[i - 1]); };
    switch (out.text[0]) {
    case 'W': out.hardwareCode = b(6); break;
    case 'L': out.variant = b(8); [[fallthrough]];
    case 'V':
    case 'Y': out.hardwareCode = static_cast<std::uint16_t>(b(6) * 256 + b(7)); break;
    default: break;
    }
    // Later modules of type 131 report 156.
    if (out.hardwareCode == 156) {
        out.hardwareCode = 131;
        out.remapped = true;
    }
}

} // namespace

bool ReadIspVersion(Tool& tool, IspVersionReply& out, std::uint8_t transmitOption, unsigned neededEqual,
                    unsigned maxRequests) {
    out = IspVersionReply{};
    const bool given = neededEqual != 0 && maxRequests != 0;
    const unsigned needed = given ? neededEqual : kDefaultNeeded;
    const unsigned requests = given ? maxRequests : kDefaultRequests;
    const bool nudged = deviceTraits(MappedType(tool, tool.run.deviceType)).switchedIntoIsp;

    std::string previous;
    unsigned equal = 0;
    for (unsigned sent = 0; sent < requests && !tool.run.timedOut; ++sent) {
        std::string reply = requestOnce(tool, transmitOption);
        if (reply.empty()) {
            if (nudged) {
                SendFrame(tool, kNudge, 0);
                tool.serial.RSclear(kNudgeDrainMs);
            }
            continue;
        }
        equal = reply == previous ? equal + 1 : 1;
        previous = std::move(reply);
        if (equal >= needed) {
            out.text = previous;
            fillCodes(out);
            return true;
        }
    }
    return false;
}

} // namespace isp
