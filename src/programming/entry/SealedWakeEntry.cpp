/*
 * Wakes a device with a sealed challenge and reply, then hands over to the scrambled start. The
 * wake-up goes out at 19200 bit/s, and the device's sealed answer is sealed again and returned to
 * it. The scrambled start then reopens the port at 115200 to await the announcement. Under restart
 * entry only this last step is done.
 */
#include "programming/entry/SealedWakeEntry.h"

#include <array>

#include "link/session/WakeSequence.h"
#include "programming/entry/ScrambledStart.h"
#include "programming/entry/SealedExchange.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"

namespace isp {
namespace {

constexpr std::uint16_t kWakeDivisor = bps(19200);
constexpr std::uint16_t kLoaderDivisor = bps(115200);
constexpr std::uint16_t kDrainMs = 125;
constexpr std::uint32_t kSettleMs = 125;
constexpr std::uint32_t kAnnouncementLimitMs = 6000;
constexpr std::array<std::uint8_t, 5> kWake = {0xFF, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t kAnswerMark = 0xFF;

EntryOutcome announced(Tool& tool, std::uint32_t limitMs) {
    ScrambledStart(tool, kLoaderDivisor, kLoaderDivisor, false, false, limitMs, false);
    return tool.run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
}

EntryOutcome notAnswered(Tool& tool) {
    tool.console.AMstatus("no answer", 0, AttrBoldRed);
    tool.console.AMadd("The device did not answer the sealed wake-up: check the device type and that");
    tool.console.AMadd("the keys in the [sealed] section of the settings are those of the device");
    // Receiving gives up with time still on the countdown, so the flag may be clear here and is
    // set to match the outcome.
    tool.run.timedOut = true;
    return EntryOutcome::TimedOut;
}

} // namespace

EntryOutcome SealedWakeEntry(Tool& tool) {
    RunState& run = tool.run;
    if (run.entry.restartEntry) return announced(tool, run.pass.secondPass ? kAnnouncementLimitMs : 0);

    tool.serial.RSinit(kWakeDivisor, 'N');
    tool.serial.RSclear(kDrainMs);
    WakeSequence(tool);
    SendSealed(tool, kWake);
    const std::vector<std::uint8_t> answer = ReceiveSealed(tool);
    // Checked before the answer, since a stop also leaves it empty and would be reported as a
    // device with wrong keys.
    if (run.stopRequested) return EntryOutcome::TimedOut;
    // The length is tested first: front() must not be called on the empty vector that stands for
    // no answer.
    if (answer.size() != kWake.size() || answer.front() != kAnswerMark) return notAnswered(tool);
    tool.host.sleepMs(kSettleMs);
    SendSealed(tool, answer);
    tool.host.sleepMs(kSettleMs);
    return announced(tool, kAnnouncementLimitMs);
}

} // namespace isp
