#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "app/Confirm.h"
#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/CommandWithAck.h"
#include "link/PacketCheck.h"
#include "link/SendAndCollect.h"
#include "link/WaitMs.h"
#include "programming/OptionGroups.h"
#include "programming/OptionRegisters.h"

namespace isp {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kReplyWaitMs = 1000;
constexpr int kReadAttempts = 3;
constexpr std::uint8_t kAck = '+';
constexpr std::uint8_t kProtectionMark = 0xAA;
constexpr std::size_t kOptionBytes = 7;

/// What one group's check decided: go on with the next group, or answer now.
using Verdict = std::optional<std::uint8_t>;
constexpr Verdict kGoOn = std::nullopt;

/// One call of CheckOptionRegisters.
class OptionCheck {
public:
    OptionCheck(Tool& tool, bool mayWrite) : tool_(tool), run_(tool.run), mayWrite_(mayWrite) {}

    std::uint8_t run() {
        const OptionRegisterCheck check = deviceTraits(run_.deviceType).optionRegisters;
        if (check == OptionRegisterCheck::None) return kOptionsNotChecked;
        Verdict verdict = kGoOn;
        switch (OptionGroupOf(tool_.firmware.image)) {
        case OptionGroup::A: verdict = groupA(false); break;
        case OptionGroup::APrime: verdict = groupA(true); break;
        case OptionGroup::B: verdict = groupB(); break;
        case OptionGroup::C: verdict = groupC(); break;
        case OptionGroup::D:
            if (check == OptionRegisterCheck::AllButGroupD) return kOptionsNotChecked;
            verdict = groupD();
            break;
        case OptionGroup::None: return kOptionsNotChecked;
        }
        if (verdict) return *verdict;
        if (!error_) status("ok", AttrNormal);
        return kOptionsChecked;
    }

private:
    void status(std::string_view text, std::uint8_t attribute) { tool_.console.AMstatus(text, 4, attribute); }
    /// The status of a device that was just unprotected, then an empty line for what follows.
    void protectedLine(std::string_view next = "") {
        status("protected", AttrNormal);
        tool_.console.AMadd(next);
    }

    /// A device that still reads the same after it acknowledged the change: the check ends
    /// rather than repeat the change for ever, and the run ends as failed.
    std::uint8_t stuck() {
        status("ERROR", AttrBoldRed);
        return kOptionsDiffer;
    }

    /// Sends a command and tells whether the run may go on.
    bool command(std::span<const std::uint8_t> bytes) {
        CommandWithAck(tool_, bytes, false, 0);
        return !run_.timedOut;
    }

    /// Asks with `request` until a reply of `length` bytes that `valid` accepts came; nothing
    /// after three attempts or on a stop.
    template <typename Valid>
    std::optional<Bytes> read(std::uint8_t request, std::size_t length, Valid valid) {
        const std::array<std::uint8_t, 1> payload = {request};
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            Bytes reply = SendAndCollect(tool_, payload, true, length, false, kReplyWaitMs);
            if (run_.timedOut) return std::nullopt;
            if (reply.size() == length && valid(reply)) return reply;
        }
        return std::nullopt;
    }

    // Group A and A′: option bytes (A: each followed by its complement) after a protection
    // byte, closed by the two check registers.
    Verdict groupA(bool prime) {
        tool_.console.AMadd("Option registers");
        const auto& keys = tool_.settings.optionRegisters;
        if (mayWrite_) {
            if (!command(prime ? keys.groupAPrimeFirst : keys.groupAFirst)) return kOptionsDiffer;
            if (!command(prime ? keys.groupAPrimeSecond : keys.groupASecond)) return kOptionsDiffer;
        }
        if (run_.deviceType == 161) { // type 161 alone: its registers are written, not read back
            status("?", AttrNormal);
            return kOptionsNotChecked;
        }
        const FirmwareImage& image = tool_.firmware.image;
        // The image ends with the option bytes it expects, just before its check value.
        const std::size_t end = static_cast<std::size_t>(image.storedLength) - 4;
        std::array<std::uint8_t, kOptionBytes> expected{};
        for (std::size_t i = 0; i < kOptionBytes; ++i) expected[i] = image.byteAt(end - kOptionBytes + i);
        const std::size_t compared = image.storedLength == 6'475 || image.storedLength == 8'523 ? 5 : kOptionBytes;
        const std::size_t length = prime ? 10 : 17;
        bool unprotected = false;
        bool written = false;
        for (;;) {
            const auto reply = read('5', length, checkRegistersHold);
            if (!reply) return kOptionsDiffer;
            const Bytes& r = *reply;
            // The unprotect command writes the protection byte: 00 opens A′, AA opens A.
            if (prime == (r[0] == kProtectionMark)) {
                if (!mayWrite_) return kOptionsDiffer;
                if (unprotected) return stuck();
                const std::array<std::uint8_t, 2> unprotect = {'4', prime ? std::uint8_t{0x00} : kProtectionMark};
                if (!command(unprotect)) return kOptionsDiffer;
                unprotected = true;
                protectedLine();
                continue;
            }
            if (holds(r, expected, compared, prime)) return kGoOn;
            if (!mayWrite_) return kOptionsDiffer;
            if (!unprotected) {
                status("ERROR", AttrBoldRed);
                error_ = true;
                return kGoOn;
            }
            if (written) return stuck();
            written = true;
            const std::uint8_t deviceFirst = r[1];
            Bytes write = {'3'};
            for (std::uint8_t b : expected) {
                write.push_back(b);
                if (!prime) write.push_back(static_cast<std::uint8_t>(~b));
            }
            if (!command(write)) return kOptionsDiffer;
            status("written", AttrNormal);
            tool_.console.AMadd("");
            // A value written over a higher one takes effect only after the device is erased.
            if (deviceFirst <= expected[0]) continue;
            Confirm(tool_, "Programming must restart in order to unprotect device.", 0, run_.promptMemory[9]);
            return kOptionsReprogram;
        }
    }

    static bool checkRegistersHold(const Bytes& r) {
        PacketCheck check{0x9B, 0x45};
        check.add(std::span(r).first(r.size() - 2));
        return check.r1 == r[r.size() - 2] && check.r2 == r[r.size() - 1];
    }

    static bool holds(const Bytes& r, const std::array<std::uint8_t, kOptionBytes>& expected, std::size_t compared,
                      bool prime) {
        for (std::size_t i = 0; i < compared; ++i) {
            if (prime) {
                if (r[1 + i] != expected[i]) return false;
            } else if (r[1 + 2 * i] != expected[i] || r[2 + 2 * i] != static_cast<std::uint8_t>(~expected[i])) {
                return false;
            }
        }
        return true;
    }

    // Group B: three protection bytes; modules below "200" send only the first and the last.
    Verdict groupB() {
        tool_.console.AMadd("Option registers");
        const bool oldModule = run_.ispVersion < "200";
        const Bytes expected = {0x01, 0xF8, tool_.firmware.image.storedLength == 54'980 ? std::uint8_t{0xF8}
                                                                                          : std::uint8_t{0xFC}};
        for (bool written = false;; written = true) {
            auto reply = read(oldModule ? 0xB1 : 0xA0, oldModule ? 2 : 3, [](const Bytes&) { return true; });
            if (!reply) return kOptionsDiffer;
            Bytes& r = *reply;
            if (oldModule) r.insert(r.begin() + 1, 0xF8);
            if (r == expected) return kGoOn;
            if (!mayWrite_) return kOptionsDiffer;
            if (written) return stuck();
            if (!tool_.marks.flashKeysWritten) {
                if (!command(tool_.settings.unlock.flashFirst) || !command(tool_.settings.unlock.flashSecond))
                    return kOptionsDiffer;
                tool_.marks.flashKeysWritten = true;
            }
            if (r[0] != expected[0] && !command(std::array<std::uint8_t, 1>{oldModule ? std::uint8_t{0xB2} : std::uint8_t{0xA1}}))
                return kOptionsDiffer;
            if (r[1] != expected[1] && !command(std::array<std::uint8_t, 1>{0xA2})) return kOptionsDiffer;
            if (r[2] != expected[2] && !command(std::array<std::uint8_t, 1>{oldModule ? std::uint8_t{0xB3} : std::uint8_t{0xA3}}))
                return kOptionsDiffer;
            protectedLine();
        }
    }

    // Group C: a 6-byte protection block, rewritten with the flash keys of group B.
    Verdict groupC() {
        tool_.console.AMadd("Option registers");
        static constexpr std::array<std::uint8_t, 6> kExpected = {0xD9, 0x02, 0xFF, 0xFF, 0xFF, 0xFC};
        const auto reply = read(0xB0, kExpected.size(), [](const Bytes&) { return true; });
        if (!reply) return kOptionsDiffer;
        if (std::ranges::equal(*reply, kExpected)) return kGoOn;
        if (!mayWrite_) return kOptionsDiffer;
        if (!command(groupCWrite())) return kOptionsDiffer;
        protectedLine("Restarting");
        run_.restartEntry = true;
        return kOptionsRestart;
    }

    /// B1, the two flash keys with their bytes reversed, the two again, BB, 00 00 00 03 D9.
    Bytes groupCWrite() const {
        const auto& unlock = tool_.settings.unlock;
        Bytes keys;
        for (const Bytes* key : {&unlock.flashFirst, &unlock.flashSecond})
            for (std::size_t i = key->size(); i > 1; --i) keys.push_back((*key)[i - 1]); // the key follows its command byte
        Bytes write = {0xB1};
        write.insert(write.end(), keys.begin(), keys.end());
        write.insert(write.end(), keys.begin(), keys.end());
        write.insert(write.end(), {0xBB, 0x00, 0x00, 0x00, 0x03, 0xD9});
        return write;
    }

    // Group D: unprotected when A4 is answered "+".
    Verdict groupD() {
        tool_.console.AMadd("Option registers");
        static constexpr std::array<std::uint8_t, 1> kAsk = {0xA4};
        for (bool unprotected = false;; unprotected = true) {
            for (int attempt = 0; attempt < 9; ++attempt) { // three rounds of three
                const Bytes reply = SendAndCollect(tool_, kAsk, true, 1, false, kReplyWaitMs);
                if (run_.timedOut) return kOptionsDiffer;
                if (reply.empty()) continue;
                if (reply[0] == kAck) return kGoOn;
                WaitMs(tool_, 125, true);
                if (run_.timedOut) return kOptionsDiffer;
            }
            if (!mayWrite_) return kOptionsDiffer;
            if (unprotected) return stuck();
            if (!command(tool_.settings.optionRegisters.groupDUnprotect)) return kOptionsDiffer;
            protectedLine();
        }
    }

    Tool& tool_;
    RunState& run_;
    bool mayWrite_;
    bool error_ = false;
};

} // namespace

std::uint8_t CheckOptionRegisters(Tool& tool, bool mayWrite) { return OptionCheck(tool, mayWrite).run(); }

} // namespace isp
