/*
 * Erases, blank-checks, writes and verifies the device's memory against the working image, and
 * repeats the sequence when the blank check or the verification fails. One object serves one call:
 * it picks the layout plan and the device traits once, and the steps build their commands from
 * both. The option registers are checked first, then come scrambler, unlock, erase, blank check,
 * write, comparison and closing command. A stop travels through the shared run state as timedOut,
 * which the steps turn into an early return. The attempt count also lives there and is not reset
 * here.
 */
#include "programming/memory/MemoryCycle.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "devices/DeviceTable.h"
#include "link/session/DeviceAnswerLimit.h"
#include "link/session/FlushLink.h"
#include "link/session/KeepAlive.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/StartScrambling.h"
#include "programming/checks/OptionRegisters.h"
#include "programming/memory/Compare_uP.h"
#include "programming/memory/LayoutPlan.h"
#include "programming/memory/PartTable.h"
#include "programming/run/CommandWithAck.h"
#include "programming/run/Controls.h"
#include "programming/run/ReportStep.h"
#include "programming/run/Tool.h"
#include "programming/speed/TimingCommand.h"

namespace isp {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMaxAttempts = 3;
constexpr std::uint32_t kBlockSize = 128;

// Boot-loader commands. The newer modules (version "500" on) moved erase and write.
constexpr std::string_view kNewModule = "500";
constexpr std::uint8_t kEraseOld = 0x6B;
constexpr std::uint8_t kEraseNew = 0x8B;
constexpr std::uint8_t kWriteOld = 0x23;
constexpr std::uint8_t kWriteNew = 0x83;
constexpr std::uint8_t kBlankCheck = 0x95;
constexpr std::uint8_t kCommit = '2';

// What the device sends while it checks its memory is blank.
constexpr std::uint8_t kBlankProgress = '.';
constexpr std::uint8_t kBlankDone = '+';
constexpr std::uint8_t kBlankFailed = '-';
constexpr std::int32_t kBlankTotal = 8192;
constexpr std::uint16_t kDefaultBlankStep = 64;
// Indexed by processor: 8192 / 128 makes 64 dots for the first, 8192 / 2 makes 4096 for the
// second.
constexpr std::uint16_t kDualBlankStep[2] = {128, 2};
constexpr std::uint32_t kBlankWaitMs = 2200;
constexpr std::uint32_t kSlowBlankWaitMs = 6000;
// Waits end when the countdown falls below this value, not at zero, so whoever arms a countdown
// adds it to the time wanted.
constexpr std::uint32_t kWaitEndsBelowMs = 200;

constexpr std::uint32_t kAfterUnlockSleepMs = 175;
constexpr std::uint32_t kAfterCloseSleepMs = 800;

// Type 262 alone unlocks with keys of its own.
constexpr std::uint16_t kType262 = 262;

/// One processor's share of erase and blank check: its title and forwarding level.
struct Processor {
    std::string eraseTitle;
    std::string blankTitle;
    std::uint8_t level;
};

/// What the write sends: blocks `first` to `count` - 1 from `dataOffset`, at `at`.
struct WritePlan {
    std::uint32_t dataOffset = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    AddressPlan at;
    // Stays true for block and part-table images, which therefore send their FF blocks too; only a
    // sized layout can turn it off.
    bool everyBlock = true;
};

// Holds references into the Tool, so it must not outlive it. The steps are not independent:
// unlock() shows the caption erase() works under, and close() prints the verdict of the comparison
// run() made before it.
class MemoryCycle {
public:
    // The initialisers depend on member order: image_ must be bound before plan_ and type_ set
    // before traits_. Whether there are two processors follows from ispType, while all other
    // traits come from deviceType.
    explicit MemoryCycle(Tool& tool)
        : tool_(tool), run_(tool.run), marks_(tool.marks), image_(tool.firmware.image),
          plan_(image_.kind == EntryKind::Sized ? findLayoutPlan(image_.layout) : nullptr),
          type_(run_.deviceType), traits_(deviceTraits(type_)),
          dual_(deviceTraits(run_.device.ispType).dualProcessor) {}

    CycleOutcome run() {
        bool verifyFailed = false;
        for (;;) {
            run_.entry.programmingStarted = true;
            KeepAliveStop(tool_);
            // Counted before the work starts: from 0, the entries counted 1, 2 and 3 run and the
            // fourth returns Failed. The count is kept in the run state, so a cycle entered again
            // after ReEntry goes on from the value it finds.
            if (++run_.entry.cycleAttempts > kMaxAttempts) {
                if (verifyFailed) tool_.console.AMadd("");
                return CycleOutcome::Failed;
            }
            // Cleared for each attempt, so the extra console line above appears only when the last
            // attempt failed in verification and not in the blank check.
            verifyFailed = false;

            // An operator watching a self-finishing update may still stop it; automatic runs lock.
            AllDisable(tool_, (!traits_.selfFinishing || run_.autoMode) && !traits_.keepsWindowEnabled);
            const std::uint8_t options = CheckOptionRegisters(tool_, true);
            // A stop takes precedence over whatever result the option check returned.
            if (run_.timedOut) return CycleOutcome::Stopped;
            if (options == kOptionsDiffer) return CycleOutcome::Failed;
            if (options == kOptionsReprogram) return CycleOutcome::ReEntry;
            if (options == kOptionsRestart) return CycleOutcome::RestartEntry;

            StartScrambling(tool_);
            // Unlocking sits inside this branch, so a type without an erase gets no unlock keys
            // from this cycle either.
            if (!traits_.noErase) {
                if (!unlock() || !erase()) return CycleOutcome::Stopped;
                const Attempt blank = blankCheck();
                if (blank == Attempt::Stopped) return CycleOutcome::Stopped;
                // A failed blank check starts again from the option registers, so the memory is
                // unlocked and erased anew before anything is written.
                if (blank == Attempt::Failed) continue;
            }
            if (!write()) return CycleOutcome::Stopped;
            if (!traits_.noVerify && !Compare_uP(tool_, "Verifying", true, 0, false)) {
                // Compare_uP returns false for a stop as well as for a difference; without this
                // test a stop would be shown as ERROR and start another attempt.
                if (run_.timedOut) return CycleOutcome::Stopped;
                tool_.console.AMstatus("ERROR", 4, AttrBoldRed);
                verifyFailed = true;
                continue;
            }
            if (!close()) return CycleOutcome::Stopped;
            if (traits_.selfFinishing) run_.entry.moduleUpdatePending = true;
            // Reached only after the closing step succeeded, so a failed or stopped cycle does not
            // set these marks.
            run_.pass.somethingWritten = true;
            marks_.verified = true;
            return CycleOutcome::Done;
        }
    }

private:
    enum class Attempt { Passed, Failed, Stopped };

    /// Sends with CommandWithAck; false when a stop or the operator's "no" ended it.
    bool command(const Bytes& payload, bool longCommand = false, std::uint8_t level = 0) {
        CommandWithAck(tool_, payload, longCommand, level);
        return !run_.timedOut;
    }

    // Compared as text, character by character: "499" counts as old, "500" and "510" as new.
    bool newModule() const { return run_.device.ispVersion >= kNewModule; }

    // The position in the list is also the index into kDualBlankStep, so the order matters. A
    // single processor gets captions without a count and level 0.
    std::vector<Processor> processors() const {
        if (!dual_) return {{"Erasing", "Blank checking", 0}};
        return {{"Erasing 1/2", "Blank checking 1/2", 0}, {"Erasing 2/2", "Blank checking 2/2", 1}};
    }

    void title(const std::string& text) {
        if (dual_) tool_.console.AMadd(text);
        else ReportStep(tool_, text);
    }

    void ok() { tool_.console.AMstatus("ok", 4, AttrNormal); }

    // The first match wins: type 262, then a family that always takes the common keys, then the
    // layout's own choice. A family marked Never loses only the common keys; other keys its layout
    // names still apply.
    UnlockKeys unlockKeys() const {
        if (type_ == kType262) return UnlockKeys::Type262;
        if (traits_.commonUnlock == CommonUnlock::Always) return UnlockKeys::Common;
        const UnlockKeys keys = plan_ != nullptr ? plan_->unlock : UnlockKeys::None;
        return keys == UnlockKeys::Common && traits_.commonUnlock == CommonUnlock::Never ? UnlockKeys::None : keys;
    }

    /// The two keys of the unlock, or none.
    std::pair<const Bytes*, const Bytes*> keys() {
        // The pointers refer to the settings and are either both set or both null, so unlock()
        // needs to test only the first.
        const UnlockConstants& k = tool_.settings.unlock;
        switch (unlockKeys()) {
        case UnlockKeys::None: break;
        case UnlockKeys::Type262: return {&k.type262First, &k.type262Second};
        case UnlockKeys::Common: return {&k.commonFirst, &k.commonSecond};
        case UnlockKeys::Layout63424: return {&k.layout63424First, &k.layout63424Second};
        case UnlockKeys::Flash:
            // The option registers of these devices take the same keys, once a pass.
            run_.pass.flashKeysWritten = true;
            return {&k.flashFirst, &k.flashSecond};
        case UnlockKeys::Layout524288: return {&k.layout524288First, &k.layout524288Second};
        }
        return {nullptr, nullptr};
    }

    bool unlock() {
        title(processors().front().eraseTitle);
        const auto [first, second] = keys();
        // The second key is sent only if the first went through without a stop.
        if (first != nullptr && (!command(*first) || !command(*second))) return false;
        if (traits_.flashOpenClose) {
            if (!command(tool_.settings.unlock.types49And92)) return false;
            tool_.host.sleepMs(kAfterUnlockSleepMs);
        }
        return true;
    }

    // The suffix goes before the part list. It is tested against 0 because 0 is a valid suffix
    // byte and -1 means none: a new module with suffix 0 and no part list gets 8B 00.
    Bytes eraseCommand() const {
        Bytes erase{newModule() ? kEraseNew : kEraseOld};
        if (plan_ != nullptr && plan_->commandSuffix >= 0) erase.push_back(static_cast<std::uint8_t>(plan_->commandSuffix));
        if (image_.kind == EntryKind::PartTable) {
            const Bytes list = partEraseList(image_, run_.partIndex);
            erase.insert(erase.end(), list.begin(), list.end());
        }
        return erase;
    }

    bool erase() {
        const std::uint8_t passes = plan_ != nullptr ? plan_->erasePasses : 1;
        const Bytes erase = eraseCommand();
        bool firstProcessor = true;
        for (const Processor& p : processors()) {
            // The first caption is already on the console from unlock(); only the second processor
            // needs one here.
            if (!firstProcessor) tool_.console.AMadd(p.eraseTitle);
            firstProcessor = false;
            for (std::uint8_t pass = 0; pass < passes; ++pass) {
                // Sent before every pass, not once per processor; with two erase passes, the
                // timing and erase commands alternate.
                TimingCommand(tool_, 16000);
                if (run_.timedOut || !command(erase, true, p.level)) return false;
            }
            ok();
        }
        return true;
    }

    // A plan's step beats the dual-processor values only with blankStepFirst set; otherwise it
    // serves single-processor devices alone. The result is never 0, which blankCheck() relies on
    // when it divides by it.
    std::uint16_t blankStep(std::uint8_t processor) const {
        if (plan_ != nullptr && plan_->blankStep != 0 && plan_->blankStepFirst) return plan_->blankStep;
        if (dual_) return kDualBlankStep[processor];
        if (plan_ != nullptr && plan_->blankStep != 0) return plan_->blankStep;
        return kDefaultBlankStep;
    }

    /// Waits for one byte of the blank check, `toCome` of them (the closing one included)
    /// still expected; false when none came in time.
    bool blankReply(std::uint8_t& byte, std::uint32_t toCome) {
        const bool slow = traits_.slowBlankCheck;
        const std::uint32_t wait = slow ? kSlowBlankWaitMs : kBlankWaitMs;
        // Armed afresh for each byte. The normal case starts at 2400 and gives up below 200, which
        // leaves the intended 2200 ms; the slow one runs from 6200 and leaves 6000.
        run_.timeoutMs = wait + kWaitEndsBelowMs;
        Wake wake = Wake::countdownBelow(kWaitEndsBelowMs).needingBytes(toCome);
        if (slow) wake = wake.orAfter(progressStepMs(wait));
        // Dots that came together are taken at once: a pass for each would cost thousands.
        if (ReceiveByte(tool_, byte)) return true;
        do {
            if (slow) tool_.console.AMprogress(static_cast<std::int32_t>(wait + kWaitEndsBelowMs - run_.timeoutMs),
                                               static_cast<std::int32_t>(wait), 1);
            Pump(tool_, wake);
            if (ReceiveByte(tool_, byte)) return true;
        } while (!run_.timedOut && run_.timeoutMs >= kWaitEndsBelowMs);
        // The result does not tell a stop from silence; the caller looks at timedOut for that.
        return false;
    }

    Attempt blankCheck() {
        const auto all = processors();
        title(all.front().blankTitle);
        TimingCommand(tool_, 5);
        if (run_.timedOut) return Attempt::Stopped;
        for (std::uint8_t index = 0; index < all.size(); ++index) {
            const Processor& p = all[index];
            if (index > 0) tool_.console.AMadd(p.blankTitle);
            tool_.console.AMprogress(0, kBlankTotal, 1);
            Bytes request{kBlankCheck};
            if (plan_ != nullptr && plan_->commandSuffix >= 0) request.push_back(static_cast<std::uint8_t>(plan_->commandSuffix));
            SendCommand(tool_, request, p.level);
            const std::uint16_t step = blankStep(index);
            std::uint32_t counter = 0;
            // Each byte re-arms the wait, so a device that reports progress past its counter's
            // end, or sends anything else after a dot, would hold an automatic run for ever.
            DeviceAnswerLimit limit(tool_, "The blank check did not end");
            do {
                std::uint8_t byte = 0;
                // The device reports its progress in as many dots as the counter has steps; one
                // that sends fewer has its last byte read at most one hold-off late.
                constexpr auto kTotal = static_cast<std::uint32_t>(kBlankTotal);
                // With a step of 64 a fresh count expects 128 dots, and the closing byte makes
                // 129. After 100 dots the counter is 6400, so 28 dots and the closing byte remain.
                // Past the total it is 0, which avoids an unsigned wrap.
                const std::uint32_t dotsToCome = counter < kTotal ? (kTotal - counter) / step : 0;
                const bool got = blankReply(byte, dotsToCome + 1);
                if (run_.timedOut) return Attempt::Stopped;
                if (!got || byte == kBlankFailed) {
                    // The line is drained before the next attempt so that late dots are not taken
                    // for its replies. A stop can end the drain, hence the second look at
                    // timedOut.
                    FlushLink(tool_);
                    return run_.timedOut ? Attempt::Stopped : Attempt::Failed;
                }
                if (byte == kBlankProgress) counter += step;
                else if (byte == kBlankDone) counter = 0;
                // Only dots within the expected range renew the limit. With a step of 64, the
                // 128th dot brings 8192 and still counts; the 129th brings 8256 and falls through
                // to the exhaustion test.
                if (byte == kBlankProgress && counter < kTotal + step) limit.answered();
                else if (counter != 0 && limit.exhausted()) return Attempt::Stopped;
                // Clamped because surplus dots can carry the counter beyond the bar's end.
                tool_.console.AMprogress(static_cast<std::int32_t>(std::min<std::uint32_t>(counter, kBlankTotal)),
                                         kBlankTotal, 1);
            } while (counter != 0);
            ok();
        }
        return Attempt::Passed;
    }

    WritePlan writePlan() const {
        WritePlan w;
        switch (image_.kind) {
        case EntryKind::Sized:
            // Without a plan the count stays 0, so the write loop sends no block.
            if (plan_ == nullptr) return w;
            w.first = startsAtBlock24(type_) ? 24 : plan_->written.first;
            w.count = plan_->written.count;
            w.at = plan_->writeAt;
            w.everyBlock = plan_->everyBlock || traits_.writeEveryBlock;
            return w;
        case EntryKind::Block:
            // The last 72 bytes are not block data. A stored length of 1096 gives 1024 / 128 = 8
            // blocks; one below 72 is held at 0 instead of wrapping to a huge count.
            w.count = static_cast<std::uint32_t>(std::max(image_.storedLength - 72, 0)) / kBlockSize;
            return w;
        case EntryKind::PartTable: {
            const PartBlocks part = partBlocks(tool_, run_.partIndex);
            w.dataOffset = part.dataOffset;
            w.count = part.count;
            return w;
        }
        }
        return w;
    }

    bool write() {
        ReportStep(tool_, traits_.selfFinishing ? "Writing to memory" : "Programming");
        TimingCommand(tool_, 65);
        if (run_.timedOut) return false;
        const WritePlan w = writePlan();
        const std::uint8_t op = newModule() ? kWriteNew : kWriteOld;
        Bytes command;
        for (std::uint32_t k = w.first; k < w.count; ++k) {
            // The data offset moves only the place read in the image; the device address comes
            // from k alone, through the address plan.
            const std::size_t start = w.dataOffset + std::size_t{kBlockSize} * k;
            // The buffer is reused and cut back to the opcode for each block. With a three-byte
            // address the command is 1 + 3 + 128 = 132 bytes.
            command.assign(1, op);
            w.at.append(command, k);
            bool erased = true;
            for (std::size_t i = 0; i < kBlockSize; ++i) {
                const std::uint8_t b = image_.byteAt(start + i);
                erased = erased && b == 0xFF;
                command.push_back(b);
            }
            // An erased block already reads FF: sending it would only cost line time.
            if (w.everyBlock || !erased) {
                // The local buffer hides the method of the same name, so the call needs this->.
                if (!this->command(command, false, w.at.level(k))) return false;
                run_.request.bytesWritten += kBlockSize;
            }
            // Skipped blocks advance the bar as well, though bytesWritten counts only those sent.
            tool_.console.AMprogress(static_cast<std::int32_t>(k), static_cast<std::int32_t>(w.count - 1), 1);
        }
        if (traits_.flashOpenClose) {
            SendCommand(tool_, tool_.settings.closing.types49And92, 0);
            tool_.host.sleepMs(kAfterCloseSleepMs);
        }
        ok();
        return true;
    }

    bool close() {
        // Types that start at block 24 get no commit, even when their layout asks for one.
        if (plan_ != nullptr && plan_->closingCommit && !startsAtBlock24(type_) && !command(Bytes{kCommit}))
            return false;
        // The comparison ran with its report turned off, so this is the ok shown for it, held back
        // until the commit has gone through.
        ok();
        const ClosingConstants& c = tool_.settings.closing;
        switch (plan_ != nullptr ? plan_->closing : ClosingKeys::None) {
        case ClosingKeys::None: return true;
        case ClosingKeys::Layout105671: return command(c.layout105671);
        case ClosingKeys::LargeFlash: return command(c.largeFlash);
        }
        return true;
    }

    Tool& tool_;
    RunState& run_;
    RunMarks& marks_;
    const FirmwareImage& image_;
    // Null for images that are not sized and for a length with no layout, so each use tests it
    // first.
    const LayoutPlan* plan_;
    std::uint16_t type_;
    const DeviceTraits& traits_;
    bool dual_;
};

} // namespace

CycleOutcome RunMemoryCycle(Tool& tool) { return MemoryCycle(tool).run(); }

} // namespace isp
