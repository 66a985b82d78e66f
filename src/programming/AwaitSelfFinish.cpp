/*
 * Waits until a device that completes its programming by itself shows that it is done, drawing
 * progress meanwhile. Tables keyed by the device type give the line speed, the time limit and the
 * sign to watch for. The loop then pumps events and looks for that sign once per pass, gathering
 * evidence in one counter: a decisive sign fills it at once, weaker ones add up and fall back to
 * zero when contradicted. `run.timeoutMs` is the time left, and both the progress shown and the
 * polling intervals are measured from it.
 */
#include "programming/AwaitSelfFinish.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/Tool.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"
#include "link/WaitMs.h"
#include "programming/UsbPresencePollEntry.h"
#include "programming/TypeSet.h"

namespace isp {
namespace {

struct SpeedRow {
    TypeSet types;
    std::uint16_t divisor;
};

/// Line speeds of the families that report on the serial line; a later row wins.
constexpr SpeedRow kSpeeds[] = {
    {{{26}, {102}, {119, 125}, {136}, {137}, {146, 148}, {150}, {152}, {153}, {157}, {158}, {160}, {162}, {163},
      {169, 175}, {178}, {209}, {215}, {216}, {218, 220}, {223}, {224}, {227}, {239}, {241, 248}},
     1},
    {{{28}, {38}, {176}}, 24},
    {{{29}, {30}, {34}, {37}, {42}, {99}, {135}, {140}}, 6},
    {{{240}}, 2},
};

struct LimitRow {
    TypeSet types;
    std::uint32_t ms;
};

/// Time limits; a later row wins, the first takes every type.
constexpr LimitRow kLimits[] = {
    {{{0, 0xFFFF}}, 75000},
    {{{28}, {38}, {176}}, 15000},
    {{{29}, {30}, {37}, {42}}, 45000},
    {{{26}, {34}, {39}, {41}, {99}, {100}, {105}, {137}, {146, 148}, {152}, {153}, {157}, {158}, {169, 175}, {178},
      {209}, {215}, {216}, {218, 220}, {223}, {224}, {241, 248}},
     32000},
    {{{160}, {162}, {163}}, 50000},
    {{{165}}, 120000},
    {{{131}, {144}, {154}, {191}}, 90000},
};

/// How a family shows it is back.
enum class Watch { RunText, Prompt, UsbReturn, NetworkReturn, ModuleStatus, ReadyKeepEntry, ReadyRestartEntry, Port };

struct WatchRow {
    TypeSet types;
    Watch watch;
};

// The first matching row wins here, unlike in the two tables above. A type in no row, such as 27,
// is watched through its serial port.
constexpr WatchRow kWatches[] = {
    {{{102}, {119, 125}, {136}, {150}, {239}}, Watch::RunText},
    {{{29}, {30}, {37}, {42}, {135}, {140}, {227}, {240}}, Watch::Prompt},
    {{{41}, {105}, {165}}, Watch::UsbReturn},
    {{{131}, {144}, {154}, {191}}, Watch::NetworkReturn},
    {{{39}, {100}}, Watch::ModuleStatus},
    {{{28}, {38}, {176}}, Watch::ReadyKeepEntry},
    {{{26}, {34}, {99}, {137}, {146, 148}, {152}, {153}, {157}, {158}, {160}, {162}, {163}, {169, 175}, {178},
      {209}, {215}, {216}, {218, 220}, {223}, {224}, {241, 248}},
     Watch::ReadyRestartEntry},
};

constexpr std::uint32_t kPortPollMs = 250;
// Polls that must find the port present before it is opened. With kDoneCount at 6, four sightings
// and then two successful openings in a row are needed.
constexpr unsigned kPresentPollsBeforeOpening = 4;
constexpr unsigned kDoneCount = 6;
// Any value from kDoneCount up ends the loop; this one marks a sign that needs no confirmation.
constexpr unsigned kSeen = 255;
constexpr std::uint32_t kAfterReturnMs = 500;
constexpr std::uint32_t kStatusPollMs = 3000;
// Half of kDoneCount, so one good reply gives 3 and an equal one after it gives 6.
constexpr unsigned kStatusMatch = 3;

/// What the network modules report while they update their parts: the text and its status.
struct PartReport {
    std::string_view text;
    std::string_view status;
};
constexpr PartReport kPartReports[] = {
    {"OK:ETH", "ETH updated"}, {"OK:VG", "VG updated"}, {"OK:DUNOR", "DUNOR updated"}};

Watch watchOf(std::uint16_t type) {
    for (const WatchRow& row : kWatches)
        if (row.types.contains(type)) return row.watch;
    return Watch::Port;
}

/// A module's status reply: "W", its version ("d.dd") and its type's low byte, 7 bytes in all.
bool isModuleStatus(const std::vector<std::uint8_t>& reply, std::uint16_t type) {
    // Byte 1 and bytes 3 to 6 hold other values than those tested, except for the type at 5; the
    // size test comes first because the indexing relies on it.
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
        // Drops the report with everything before it, so that it is not shown again on the next
        // pass.
        text.erase(0, at + report.text.size());
    }
    // The length of "OK:DUNOR". A report may arrive split, "OK:D" in one pass and "UNOR" in the
    // next, so the end of the text is kept while its growth stays bounded.
    constexpr std::size_t kLongestReport = 8;
    if (text.size() > kLongestReport) text.erase(0, text.size() - kLongestReport);
}

/// Keeps the last three bytes seen.
void keepLast3(std::string& tail, std::uint8_t byte) {
    tail.push_back(static_cast<char>(byte));
    // The window slides by one byte, so a word is recognised whatever came before it: "xru"
    // followed by 'n' becomes "run".
    if (tail.size() > 3) tail.erase(0, 1);
}

} // namespace

SelfFinish AwaitSelfFinish(Tool& tool) {
    RunState& run = tool.run;
    const std::uint16_t type = run.deviceType;
    tool.console.AMadd("Waiting for end of programming");

    std::uint16_t divisor = 0;
    for (const SpeedRow& row : kSpeeds)
        if (row.types.contains(type)) divisor = row.divisor;
    // A divisor of 0 means no row matched, as for type 131, and the serial line is left as it is.
    if (divisor != 0) tool.serial.RSinit(divisor, 'N');

    std::uint32_t limit = 0;
    for (const LimitRow& row : kLimits)
        if (row.types.contains(type)) limit = row.ms;
    tool.marks.progressTotal = limit;
    run.timeoutMs = limit;

    const Watch watch = watchOf(type);
    // Only the two "rdy" watches decide `restartEntry`; the other families leave it as the run had
    // it.
    if (watch == Watch::ReadyKeepEntry) run.restartEntry = false;
    if (watch == Watch::ReadyRestartEntry) run.restartEntry = true;

    HidLink& hid = tool.hidLink;
    unsigned count = 0;
    std::string tail;
    // Set one interval ahead, so the first port poll is due in the first pass. The status poll
    // below starts from the present count and so waits its full interval first.
    std::uint32_t lastPoll = run.timeoutMs + kPortPollMs;
    std::uint32_t lastStatusPoll = run.timeoutMs;
    std::vector<std::uint8_t> lastStatus;
    bool awaitingReturn = false;
    while (count < kDoneCount) {
        tool.console.AMprogress(static_cast<std::int32_t>(limit - run.timeoutMs), static_cast<std::int32_t>(limit), 1);
        // Besides its events, the watch has polls that fall due on the countdown.
        Wake wake = limit != 0 ? Wake::after(progressStepMs(limit)) : Wake::onEvent();
        // The comparison keeps the unsigned subtraction from wrapping near the end of the
        // countdown.
        if (watch == Watch::ModuleStatus && lastStatusPoll >= kStatusPollMs)
            wake = wake.orCountdownBelow(lastStatusPoll - kStatusPollMs);
        // The added 1 matches the test in the Port case, which polls at exactly 250 ms: after a
        // poll at 75000 the wake is due below 74751, that is at 74750. The status poll needs more
        // than its interval, so it has no such 1.
        if (watch == Watch::Port && lastPoll >= kPortPollMs) wake = wake.orCountdownBelow(lastPoll - kPortPollMs + 1);
        Pump(tool, wake);
        std::uint8_t byte = 0;
        switch (watch) {
        case Watch::NetworkReturn:
            // For this watch `tail` holds unfinished report text, not the last three bytes.
            showPartReports(tool, tail);
            [[fallthrough]];
        case Watch::UsbReturn:
            // The device must first be seen gone and then selected again. One that has not left
            // yet is not taken for one that has returned.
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
                // A missing or malformed reply breaks the row of equal answers, so the count
                // starts again.
                count = 0;
            } else {
                // Two equal answers in a row: one alone may be the old firmware's last word.
                count = reply == lastStatus ? count + kStatusMatch : kStatusMatch;
            }
            // Stored even when the reply was no good, so the next one is compared with its direct
            // predecessor. A changed version therefore brings the count back to 3.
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
                    run.promptPowerCycle = false;
                    count = kSeen;
                }
            }
            break;
        case Watch::Port:
            if (lastPoll - run.timeoutMs < kPortPollMs) break;
            lastPoll = run.timeoutMs;
            if (!tool.serial.PortExists(tool.serial.SelectedPort)) {
                // A port that disappears discards all earlier sightings, since the device may
                // still be restarting.
                count = 0;
            } else if (count < kPresentPollsBeforeOpening) {
                ++count;
            } else {
                // A failed opening also starts over, so the four presence polls must be passed
                // again before the next attempt.
                count = tool.serial.RSinit(1, 'N') ? count + 1 : 0;
            }
            break;
        }
        // Tested after the watch, so a time-out or stop flagged in the same pass wins over a sign
        // just seen. Both ways out clear `AwaitingHidReturn`, which would otherwise outlast this
        // wait.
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
