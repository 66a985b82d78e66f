/*
 * Finds out that an ISP module is running by asking "Y" over and over until three equal replies of
 * the expected length come in a row. One entry serves the tester and the panels on its bus and
 * resets them whenever a reply has the wrong length; the other serves the keypad, sends no reset
 * and can be limited to a number of polls. Both feed their replies to the same run counter and
 * look at the time-out flag around each exchange, since a stop shows up there.
 */
#include "programming/entry/ReplyPollingEntry.h"

#include <array>
#include <vector>

#include "link/FrameKind.h"
#include "link/session/DeviceAnswerLimit.h"
#include "link/session/MappedType.h"
#include "link/session/Pump.h"
#include "link/session/SendAndCollect.h"
#include "programming/entry/TesterEntry.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 1> kAsk = {'Y'};
constexpr unsigned kEqualNeeded = 3;

// The tester itself; the others of the family are the panels on its bus.
constexpr std::uint16_t kTester = 179;
constexpr std::size_t kPanelReply = 9;  // "L" replies of the panels' ISP module
constexpr std::size_t kTesterReply = 7; // "W"
constexpr std::uint32_t kTesterWaitMs = 500;

constexpr std::size_t kKeypadReply = 11; // "V"
constexpr std::uint32_t kKeypadWaitMs = 400;
constexpr std::uint16_t kRunDivisor = 1; // 115200 bit/s
constexpr unsigned kSecondPassPolls = 150;

/// Equal replies in a row; one of the wrong length starts the count again.
class ReplyRun {
public:
    explicit ReplyRun(std::size_t length) : length_(length) {}

    /// The count of equal replies in a row, `reply` included.
    unsigned take(const std::vector<std::uint8_t>& reply) {
        // A reply of the wrong length also returns 1, not 0, but can never get further, as it
        // starts the count again each time. With length 7, the replies A, A, B, B, B give 1, 2, 1,
        // 2, 3; an empty reply between two equal ones breaks the run.
        if (reply.size() != length_ || reply != previous_) count_ = 0;
        previous_ = reply;
        return ++count_;
    }

private:
    std::size_t length_;
    std::vector<std::uint8_t> previous_;
    unsigned count_ = 0;
};

EntryOutcome entered(Tool& tool) {
    tool.console.AMstatus("ok", 4, AttrNormal);
    return EntryOutcome::Entered;
}

} // namespace

EntryOutcome ReplyPollingEntry(Tool& tool) {
    RunState& run = tool.run;
    const bool tester = MappedType(tool, run.deviceType) == kTester;
    const std::size_t length = tester ? kTesterReply : kPanelReply;
    ReplyRun replies(length);
    // Made once, outside the loop, so that it spans the polls and resets together instead of
    // starting afresh with each.
    DeviceAnswerLimit limit(tool, "No steady answer of the ISP module to \"Y\"", ResultClass::NoBootLoader);
    for (;;) {
        Pump(tool, Wake::atOnce());
        if (run.timedOut) return EntryOutcome::TimedOut;
        // The tester's module listens to boot-loader commands, the panels' to their frames.
        const auto reply = SendAndCollect(tool, kAsk, tester, length, false, kTesterWaitMs);
        if (run.timedOut) return EntryOutcome::TimedOut;
        // The reset may itself set the time-out flag; that is noticed at the top of the next
        // round, because a reply of this length cannot complete the run below.
        if (reply.size() != length) {
            if (tester) ResetTester(tool);
            else ResetTesterBus(tool);
        }
        if (replies.take(reply) >= kEqualNeeded) return entered(tool);
        if (limit.exhausted()) return EntryOutcome::TimedOut;
    }
}

EntryOutcome CountedPollingEntry(Tool& tool) {
    RunState& run = tool.run;
    tool.console.AMadd(run.pass.secondPass ? "Waiting for end of programming"
                                           : "Power off and next power on the device");
    tool.serial.RSinit(kRunDivisor, 'N');
    // Zero means no limit on polls; the first pass is then bounded by the answer limit created
    // below, if there is one.
    const unsigned limit = run.pass.secondPass ? kSecondPassPolls : 0;
    auto unlimited = limit == 0 ? LimitOnceEntered(tool, "No steady answer of the keypad's ISP module to \"Y\"")
                                : std::nullopt;
    ReplyRun replies(kKeypadReply);
    for (unsigned poll = 0;; ++poll) {
        Pump(tool, Wake::atOnce());
        if (run.timedOut) return EntryOutcome::TimedOut;
        const auto reply = SendAndCollect(tool, kAsk, false, kKeypadReply, false, kKeypadWaitMs);
        if (run.timedOut) return EntryOutcome::TimedOut;
        if (replies.take(reply) >= kEqualNeeded) return entered(tool);
        if (unlimited && unlimited->exhausted()) return EntryOutcome::TimedOut;
        if (limit == 0) continue;
        tool.console.AMprogress(static_cast<std::int32_t>(poll), static_cast<std::int32_t>(limit - 1), 1);
        // In the second pass poll runs from 0 to 149, so the progress ends at 149 of 149. The flag
        // is set by hand because running out of polls is not a countdown and would otherwise leave
        // it clear.
        if (poll + 1 >= limit) {
            run.timedOut = true;
            return EntryOutcome::TimedOut;
        }
    }
}

} // namespace isp
