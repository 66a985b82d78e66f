#include "programming/memory/AwaitSelfFinish.h"

#include <string>
#include <string_view>
#include <vector>

#include "devices/DeviceTable.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/WaitMs.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"
#include "programming/usb/UsbPresencePollEntry.h"

namespace isp {
namespace {

using Watch = FinishWatch;

constexpr std::uint32_t kPortPollMs = 250;
constexpr unsigned kPresentPollsBeforeOpening = 4;
constexpr unsigned kDoneCount = 6;
constexpr unsigned kSeen = 255;
constexpr std::uint32_t kAfterReturnMs = 500;
constexpr std::uint32_t kStatusPollMs = 3000;
constexpr unsigned kStatusMatch = 3;

/// What the network modules report while they update their parts: the text and its status.
struct PartReport {
    std::string_view text;
    std::string_view status;
};
constexpr PartReport kPartReports[] = {
    {"OK:ETH", "ETH updated"}, {"OK:VG", "VG updated"}, {"OK:DUNOR", "DUNOR updated"}};

/// A module's status reply: "W", its version ("d.dd") and its type's low byte, 7 bytes in all.
bool isModuleStatus(const std::vector<std::uint8_t>& reply, std::uint16_t type) {
    return reply.size() == 7 && reply[0] == 'W' && reply[2] == '.' && reply[5] == static_cast<std::uint8_t>(type);
}

/// Shows each part a network module reports updated; keeps what may still be the start of one.
void showPartReports(Tool& tool, std::string& text) {
    std::uint8_t b = 0;
    while (ReceiveByte(tool, b)) text.push_back(static_cast<char>(b));
    for (const PartReport& report : kPartReports) {
        const std::size_t at = text.find(report.text);
        if (at == std::string::npos) continue;
        tool.console.AMstatus(report.status, 0, AttrNormal);
        tool.console.AMadd("");
        text.erase(0, at + report.text.size());
    }
    constexpr std::size_t kLongestReport = 8;
    if (text.size() > kLongestReport) text.erase(0, text.size() - kLongestReport);
}

/// Keeps the last three bytes seen.
void keepLast3(std::string& tail, std::uint8_t byte) {
    tail.push_back(static_cast<char>(byte));
    if (tail.size() > 3) tail.erase(0, 1);
}

} // namespace

SelfFinish AwaitSelfFinish(Tool& tool) {
    RunState& run = tool.run;
    const std::uint16_t type = run.deviceType;
    const DeviceTraits& traits = deviceTraits(type);
    tool.console.AMadd("Waiting for end of programming");

    // The families that report on the serial line listen at a speed of their own.
    if (traits.finishBaud != 0) tool.serial.RSinit(bps(traits.finishBaud), 'N');

    const std::uint32_t limit = traits.finishLimitMs;
    tool.marks.progressTotal = limit;
    run.timeoutMs = limit;

    const Watch watch = traits.finishWatch;
    if (watch == Watch::ReadyKeepEntry) run.entry.restartEntry = false;
    if (watch == Watch::ReadyRestartEntry) run.entry.restartEntry = true;

    HidLink& hid = tool.hidLink;
    unsigned count = 0;
    std::string tail;
    std::uint32_t lastPoll = run.timeoutMs + kPortPollMs;
    std::uint32_t lastStatusPoll = run.timeoutMs;
    std::vector<std::uint8_t> lastStatus;
    bool awaitingReturn = false;
    while (count < kDoneCount) {
        tool.console.AMprogress(static_cast<std::int32_t>(limit - run.timeoutMs), static_cast<std::int32_t>(limit), 1);
        // Besides its events, the watch has polls that fall due on the countdown.
        Wake wake = limit != 0 ? Wake::after(progressStepMs(limit)) : Wake::onEvent();
        if (watch == Watch::ModuleStatus && lastStatusPoll >= kStatusPollMs)
            wake = wake.orCountdownBelow(lastStatusPoll - kStatusPollMs);
        if (watch == Watch::Port && lastPoll >= kPortPollMs) wake = wake.orCountdownBelow(lastPoll - kPortPollMs + 1);
        Pump(tool, wake);
        std::uint8_t byte = 0;
        switch (watch) {
        case Watch::NetworkReturn:
            showPartReports(tool, tail);
            [[fallthrough]];
        case Watch::UsbReturn:
            if (!hid.selected() && !awaitingReturn) {
                // Its leaving the bus is the restart it was expected to make, not a stop.
                awaitingReturn = true;
                hid.AwaitingHidReturn = true;
                run.timedOut = false;
                run.stopRequested = false;
            } else if (hid.selected() && awaitingReturn) {
                WaitMs(tool, kAfterReturnMs, false);
                count = kSeen;
            }
            break;
        case Watch::ModuleStatus: {
            if (lastStatusPoll - run.timeoutMs <= kStatusPollMs) break;
            lastStatusPoll = run.timeoutMs;
            std::vector<std::uint8_t> reply = PollModuleStatus(tool);
            if (!isModuleStatus(reply, type)) {
                count = 0;
            } else {
                // Two equal answers in a row: one alone may be the old firmware's last word.
                count = reply == lastStatus ? count + kStatusMatch : kStatusMatch;
            }
            lastStatus = std::move(reply);
            break;
        }
        case Watch::RunText:
            while (tool.serial.RSread(byte)) {
                keepLast3(tail, byte);
                if (tail == "run") count = kSeen;
            }
            break;
        case Watch::Prompt:
            if (tool.serial.RSread(byte) && byte == '?') count = kSeen;
            break;
        case Watch::ReadyKeepEntry:
        case Watch::ReadyRestartEntry:
            while (ReceiveByte(tool, byte)) {
                keepLast3(tail, byte);
                if (tail == "rdy") {
                    run.pass.promptPowerCycle = false;
                    count = kSeen;
                }
            }
            break;
        case Watch::Port:
            if (lastPoll - run.timeoutMs < kPortPollMs) break;
            lastPoll = run.timeoutMs;
            if (!tool.serial.PortExists(tool.serial.SelectedPort)) {
                count = 0;
            } else if (count < kPresentPollsBeforeOpening) {
                ++count;
            } else {
                count = tool.serial.RSinit(1, 'N') ? count + 1 : 0;
            }
            break;
        }
        if (run.timedOut) {
            hid.AwaitingHidReturn = false;
            return SelfFinish::Stopped;
        }
    }
    hid.AwaitingHidReturn = false;
    tool.console.AMstatus("ok", 4, AttrNormal);
    return SelfFinish::Done;
}

} // namespace isp
