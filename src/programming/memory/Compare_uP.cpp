#include "programming/memory/Compare_uP.h"

#include <array>
#include <string>
#include <vector>

#include "devices/DeviceTable.h"
#include "link/session/DeviceAnswerLimit.h"
#include "link/session/FlushLink.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/StartScrambling.h"
#include "programming/checks/BlockChecks.h"
#include "programming/memory/LayoutPlan.h"
#include "programming/memory/PartTable.h"
#include "programming/run/ReportStep.h"
#include "programming/run/Tool.h"
#include "programming/speed/TimingCommand.h"

namespace isp {
namespace {

using Check = std::array<std::uint8_t, 4>;

constexpr int kAttempts = 5;
constexpr unsigned kMismatchLimit = 3;
constexpr std::uint32_t kBlockSize = 128;
constexpr std::uint32_t kReplyCountdownMs = 1200;
constexpr std::uint32_t kWaitEndsBelowMs = 200;
constexpr std::uint8_t kAskL = 'L';
constexpr std::uint8_t kAskC = 'C';
constexpr std::uint8_t kAskWholeImage = 'I';
// Block and part-table images keep their 4-byte tag right after the blocks (L - 72).
constexpr std::size_t kTagFromEnd = 72;

// The driver writes a fresh random key into the end of this block before every run, so a
// device can never hold the same block.
constexpr std::uint32_t kRandomBlock = 127;

enum class Reply { Equal, Different, Invalid, Stopped };

/// What one pass over the blocks found.
enum class Pass { Done, Stopped, StartOver };

class Comparison {
public:
    Comparison(Tool& tool, bool verify, std::uint8_t level, DeviceAnswerLimit& limit)
        : tool_(tool), run_(tool.run), image_(tool.firmware.image), verify_(verify), level_(level), limit_(limit) {}

    /// Step 3 onwards: every block (or the whole image) until the end or three differences.
    Pass run() {
        std::uint32_t n = 1;
        std::uint32_t b = 0;
        const LayoutPlan* plan = nullptr;
        if (image_.kind == EntryKind::Sized) {
            plan = findLayoutPlan(image_.layout);
            if (plan == nullptr) {
                // A sized image always has a plan; without one nothing can be shown equal.
                mismatch = true;
                return Pass::Done;
            }
            n = verify_ ? plan->checked.verify : plan->checked.compare;
            b = startsAtBlock24(run_.deviceType) ? 24 : plan->checked.first;
        }
        mismatches_ = 0;
        while (b + 1 <= n && mismatches_ < kMismatchLimit) {
            if (plan != nullptr && !verify_ && b >= plan->check.skipFrom && b < plan->check.skipTo) b = plan->check.skipTo;
            mismatch = false;
            Reply reply = Reply::Invalid;
            for (int attempt = 0; attempt < kAttempts && reply == Reply::Invalid; ++attempt) {
                reply = plan != nullptr ? askBlock(*plan, b) : askWholeImage();
                if (reply == Reply::Stopped) return Pass::Stopped;
                if (reply == Reply::Invalid && !recover()) return Pass::Stopped;
                tool_.console.AMprogress(static_cast<std::int32_t>(b), static_cast<std::int32_t>(n - 1), 1);
            }
            if (reply == Reply::Invalid) return recover() ? Pass::StartOver : Pass::Stopped;
            limit_.answered();
            mismatch = reply == Reply::Different;
            if (mismatch) {
                ++mismatches_;
            } else {
                mismatches_ = 0;
                ++b;
            }
        }
        return Pass::Done;
    }

    bool mismatch = false;

private:
    /// Drains the line and agrees the scrambler again; false when a stop ended the drain.
    bool recover() {
        FlushLink(tool_);
        if (run_.timedOut) return false;
        StartScrambling(tool_);
        return true;
    }

    std::uint8_t letter(const LayoutPlan& plan, std::uint32_t b) const {
        switch (plan.letter) {
        case LetterRule::AlwaysL: return kAskL;
        case LetterRule::CFromBlock: return verify_ || b >= plan.cFrom ? kAskC : kAskL;
        case LetterRule::ByFamily: break;
        }
        return verify_ && deviceTraits(run_.deviceType).selfFinishing ? kAskC : kAskL;
    }

    Check expected(const LayoutPlan& plan, std::uint32_t b) const {
        std::array<std::uint8_t, kBlockSize> block{};
        const std::size_t start = std::size_t{kBlockSize} * b;
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = image_.byteAt(start + i);
        const CheckPlan& check = plan.check;
        if (check.method == CheckMethod::Computed || b >= check.computedFrom || (verify_ && check.verifyComputed)) {
            const std::uint32_t v = computedBlockCheck(static_cast<std::uint32_t>(start + check.seedOffset), block);
            return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                    static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        }
        if (check.method == CheckMethod::Pair) return pairBlockCheck(block);
        // The table keeps each value low byte first; the device sends it high byte first.
        const std::size_t at = findSizedLayout(plan.layout)->checkTable + std::size_t{4} * b;
        return {image_.byteAt(at + 3), image_.byteAt(at + 2), image_.byteAt(at + 1), image_.byteAt(at)};
    }

    /// Waits for one reply byte within the countdown, `toCome` bytes of the reply (this one
    /// included) still missing; false when a stop ended the wait.
    bool awaitByte(std::uint8_t& byte, std::uint32_t toCome) {
        // Bytes of a reply that came together are taken at once: a pump first would wait for
        // an event that is not coming, and thousands of block checks would pay for it. While
        // the request is still on the line no answer can be there: a look would be a system
        // call for nothing.
        const bool requestLeft = tool_.serial.sendingEndsUs() <= tool_.host.tickUs();
        bool got = requestLeft && ReceiveByte(tool_, byte);
        while (!got && !run_.timedOut && run_.timeoutMs >= kWaitEndsBelowMs) {
            Pump(tool_, Wake::countdownBelow(kWaitEndsBelowMs).needingBytes(toCome));
            got = ReceiveByte(tool_, byte);
        }
        return !run_.timedOut;
    }

    Reply askBlock(const LayoutPlan& plan, std::uint32_t b) {
        std::vector<std::uint8_t> request{letter(plan, b)};
        plan.checkAt.append(request, b);
        SendCommand(tool_, request, plan.checkAt.level(b));
        const Check want = expected(plan, b);
        Check r{};
        run_.timeoutMs = kReplyCountdownMs;
        for (std::size_t i = 0; i < r.size(); ++i)
            if (!awaitByte(r[i], static_cast<std::uint32_t>(r.size() - i))) return Reply::Stopped;
        bool valid = run_.timeoutMs >= kWaitEndsBelowMs;
        if (plan.check.method == CheckMethod::Pair)
            valid = valid && static_cast<std::uint8_t>(r[0] + r[2]) == 0xFF && static_cast<std::uint8_t>(r[1] + r[3]) == 0xFF;
        if (!valid) return Reply::Invalid;
        if (!verify_ && b == kRandomBlock && deviceTraits(run_.deviceType).randomKey) return Reply::Equal;
        return r == want ? Reply::Equal : Reply::Different;
    }

    std::uint32_t wholeImageWaitMs() const {
        if (!deviceTraits(run_.deviceType).testerBus) return 3200;
        switch (run_.partIndex) {
        case 1: return 3000;
        case 2: return 2000;
        default: return 6000;
        }
    }

    Reply askWholeImage() {
        const std::uint8_t request[] = {kAskWholeImage};
        SendCommand(tool_, request, level_);
        const std::uint32_t wait = wholeImageWaitMs();
        // The panels on a tester bus report each part's check value through a reply of their own.
        const bool parted = deviceTraits(run_.deviceType).testerBus;
        Check r{};
        std::size_t count = 0;
        run_.timeoutMs = wait;
        const Wake wake = Wake::countdownBelow(kWaitEndsBelowMs).orAfter(progressStepMs(wait - 400));
        do {
            tool_.console.AMprogress(static_cast<std::int32_t>(wait - run_.timeoutMs),
                                     static_cast<std::int32_t>(wait - 400), 1);
            Pump(tool_, wake);
            if (run_.timedOut) return Reply::Stopped;
            std::uint8_t byte = 0;
            if (!ReceiveByte(tool_, byte)) continue;
            r[count++] = byte;
            if (!parted) continue;
            // Only the reply to this request counts; after it one difference ends the comparison.
            if (LastReplyCode(tool_) != kAskWholeImage) count = 0;
            else if (count == r.size() && run_.partIndex != 1) mismatches_ = kMismatchLimit - 1;
        } while (count < r.size() && run_.timeoutMs >= kWaitEndsBelowMs);
        if (count < r.size()) return Reply::Invalid;
        return r == wholeImageCheck() ? Reply::Equal : Reply::Different;
    }

    Check wholeImageCheck() const {
        if (image_.kind == EntryKind::PartTable) {
            const auto value = partCheckValue(image_, run_.partIndex);
            return {value[0], value[1], value[2], value[3]};
        }
        const auto tag = static_cast<std::size_t>(image_.storedLength) - kTagFromEnd;
        return {image_.byteAt(tag), image_.byteAt(tag + 1), image_.byteAt(tag + 2), image_.byteAt(tag + 3)};
    }

    Tool& tool_;
    RunState& run_;
    const FirmwareImage& image_;
    bool verify_;
    std::uint8_t level_;
    DeviceAnswerLimit& limit_;
    unsigned mismatches_ = 0;
};

} // namespace

bool Compare_uP(Tool& tool, std::string_view caption, bool verifyMode, std::uint8_t level, bool report) {
    RunState& run = tool.run;
    const FirmwareImage& image = tool.firmware.image;
    // Each start over follows five attempts without a valid reply: the limit counts from the
    // last valid one, so a long comparison that goes on answering is never cut short.
    DeviceAnswerLimit limit(tool, "No valid answer to the block checks of \"" + std::string(caption) + "\"");
    Comparison comparison(tool, verifyMode, level, limit);
    for (;;) {
        ReportStep(tool, caption);
        TimingCommand(tool, 5);
        if (run.timedOut) return false;
        if (image.kind == EntryKind::PartTable && !verifyMode &&
            run.device.deviceRecord != partRecord(image, run.partIndex)) {
            // The device holds another firmware: nothing to ask.
            comparison.mismatch = true;
            break;
        }
        const Pass pass = comparison.run();
        if (pass == Pass::Stopped || (pass == Pass::StartOver && limit.exhausted())) return false;
        if (pass == Pass::Done) break;
    }
    if (report) tool.console.AMstatus(comparison.mismatch ? "new" : "the same", 4, 0);
    return !comparison.mismatch;
}

} // namespace isp
