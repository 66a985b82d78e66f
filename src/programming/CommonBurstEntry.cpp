/*
 * Wakes a large family of boot loaders and then meets them in the way their type needs. Two tables
 * drive it: the matching wake-up steps run in table order, then a single meeting row sets the kind
 * of start, the speed and the time limit. Outside restart entry some types must first have a
 * challenge answered before the scrambled start. The steps and the meeting share the serial port,
 * so the speed one leaves behind can matter to the next, and run.timedOut carries a stop or an
 * expired limit to the final outcome.
 */
#include "programming/CommonBurstEntry.h"

#include <array>
#include <span>
#include <vector>

#include "app/Tool.h"
#include "link/FrameKind.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"
#include "link/SendFrame.h"
#include "link/WakeSequence.h"
#include "link/Wrapping.h"
#include "programming/ChallengeAnswer.h"
#include "programming/PlainStart.h"
#include "programming/LineSpeed.h"
#include "programming/ScrambledStart.h"
#include "programming/EntryTypes.h"

namespace isp {
namespace {

using Constant = EntryConstants::Bytes EntryConstants::*;

constexpr std::uint8_t kFF = 0xFF;

constexpr EntryTypes kFamily = {TypeSet{28,  38,  {53, 55}, {67, 85}, {88, 91},   {93, 95},   97,  101, 109,
                                        {111, 115}, {118, 122}, {124, 126}, 128, 129, {132, 134}, 136, 143,
                                        {149, 151}, 176, 239},
                                true};

// ---- Wake-up steps, in the order they run ----

/// Phrases and requests that differ by type.
struct TypeConstant {
    std::uint16_t type;
    Constant bytes;
};
constexpr TypeConstant kPhrases[] = {
    {67, &EntryConstants::phrase67},   {89, &EntryConstants::phrase89},   {90, &EntryConstants::phrase90},
    {93, &EntryConstants::phrase93},   {112, &EntryConstants::phrase112}, {126, &EntryConstants::phrase126},
    {132, &EntryConstants::phrase132}, {143, &EntryConstants::phrase143}, {149, &EntryConstants::phrase149},
    {30199, &EntryConstants::phrase199},
};

const EntryConstants::Bytes& phraseOf(const Tool& tool, std::uint16_t type) {
    for (const TypeConstant& p : kPhrases)
        if (p.type == type) return tool.settings.entry.*p.bytes;
    return tool.settings.entry.phrase199; // unreachable: the steps' type sets match the table
}

/// Sends outside the family's frame, as these boot loaders expect their first bytes.
void sendUnframed(Tool& tool, std::span<const std::uint8_t> bytes) {
    // SendFrame takes the framing from run.deviceType, so the type is zeroed for this one send. It
    // has to be put back before anything else is sent, or later frames would lose the family's
    // format.
    const std::uint16_t type = tool.run.deviceType;
    tool.run.deviceType = 0;
    SendFrame(tool, bytes, 0);
    tool.run.deviceType = type;
}

void sendFF(Tool& tool) { SendFrame(tool, std::span(&kFF, 1), 0); }

// Runs under restart entry too. Type 94 has its own request; 95 and 129 share command95.
void leadRequest(Tool& tool, std::uint16_t type) {
    tool.serial.RSinit(bps(115200), 'N');
    sendUnframed(tool, type == 94 ? tool.settings.entry.request94 : tool.settings.entry.command95);
    tool.host.sleepMs(125);
}

void ffBurst(Tool& tool, std::uint16_t type) {
    tool.serial.RSinit(type == 79 ? bps(115200) : bps(9600), 'N');
    // The last bytes are spaced out so the firmware's receiver notices the burst has ended.
    for (int n = 1; n <= 256; ++n) {
        // Bytes 1 to 241 go out without a pause, 242 to 254 are each followed by RSclear(50), and
        // the last two by RSclear(200).
        sendFF(tool);
        if (n >= 242) tool.serial.RSclear(n <= 254 ? 50 : 200);
    }
    SendFrame(tool, tool.settings.entry.burstRequest, 50);
    tool.serial.RSclear(2);
    tool.serial.RSclear(2);
}

void twoFFs(Tool& tool) {
    for (int i = 0; i < 2; ++i) {
        sendFF(tool);
        tool.serial.RSclear(60);
    }
}

void shortRequest(Tool& tool, std::uint16_t type) {
    // Only type 91 sets its speed here. Type 94 is already at 115200 from leadRequest, which
    // stands earlier in the step table; 113, 128 and 133 use the port as they find it.
    if (type == 91) tool.serial.RSinit(bps(9600), 'N');
    twoFFs(tool);
    SendFrame(tool, tool.settings.entry.request91, 200);
    tool.serial.RSclear(60);
}

void slowPhrase(Tool& tool, std::uint16_t type) {
    // 1200 bit/s serves the phrase alone: the meeting row of types 67 and 89 names 115200.
    tool.serial.RSinit(bps(1200), 'N');
    twoFFs(tool);
    SendFrame(tool, phraseOf(tool, type), 200);
    tool.serial.RSclear(60);
}

/// Type 199 programmed directly tries 19200 and 4800 bit/s, then a reset request.
void phraseOrReset(Tool& tool, std::uint16_t type) {
    // This function only reads the attempt counter. For kDirect199, attempt 0 sends the phrase at
    // 19200, attempt 1 at 4800, and from attempt 2 on the reset request goes out at 115200; other
    // types use 4800 at every attempt.
    const std::uint8_t attempt = tool.marks.entryAttempt;
    if (type == kDirect199 && attempt >= 2) {
        tool.serial.RSinit(bps(115200), 'N');
        tool.serial.RSclear(520);
        SendFrame(tool, tool.settings.entry.request199, 0);
        return;
    }
    tool.serial.RSinit(type == kDirect199 && attempt == 0 ? bps(19200) : bps(4800), 'N');
    WakeSequence(tool);
    SendFrame(tool, phraseOf(tool, type), 200);
    tool.serial.RSclear(40);
}

// Unlike the meeting rows, every matching step runs. Type 94 outside restart entry gets
// leadRequest and then shortRequest, so the order of the rows matters.
struct WakeStep {
    EntryTypes types;
    bool alsoUnderRestart;
    void (*run)(Tool&, std::uint16_t type);
};

constexpr WakeStep kWakeSteps[] = {
    {TypeSet{94, 95, 129}, true, leadRequest},
    {TypeSet{{76, 79}, 111, {119, 122}, 124, 125, 136, 150, 239}, false, ffBurst},
    {TypeSet{91, 94, 113, 128, 133}, false, shortRequest},
    {TypeSet{67, 89}, false, slowPhrase},
    {{TypeSet{90, 93, 112, 126, 132, 143, 149}, true}, false, phraseOrReset},
};

// ---- How the boot loader is met after the wake-up ----

enum class Start : std::uint8_t { Scrambled, Plain, Challenge };
enum class When : std::uint8_t { Always, OutsideRestart, UnderRestart };
/// FullAutoOnly: the limit under fullAuto, else none. Never: no limit. Attended: the limit
/// (on the open port where said) outside restart entry or under fullAuto; else no limit.
enum class Limit : std::uint8_t { FullAutoOnly, Never, Attended };

struct Meeting {
    EntryTypes types;
    When when;
    Start start;
    std::uint16_t divisor;
    Limit limit;
    // Used only where the limit rule grants a limit; rows with Never ignore it.
    std::uint32_t limitMs = 6000;
    // Read only for Attended rows, and only when the limit applies; the start then keeps the port
    // as the wake-up left it.
    bool onOpenPort = false;
};

// The first row that matches applies.
constexpr Meeting kMeetings[] = {
    {TypeSet{81, 82, 97}, When::Always, Start::Scrambled, bps(4800), Limit::FullAutoOnly},
    {TypeSet{109}, When::Always, Start::Plain, bps(4800), Limit::FullAutoOnly},
    {TypeSet{101}, When::Always, Start::Scrambled, bps(9600), Limit::FullAutoOnly},
    {TypeSet{114, 115}, When::Always, Start::Scrambled, bps(9600), Limit::Never},
    {TypeSet{91}, When::Always, Start::Scrambled, bps(9600), Limit::Attended, 6000, true},
    {TypeSet{94, 113, 128, 133}, When::Always, Start::Scrambled, bps(115200), Limit::Attended, 6000, true},
    {{TypeSet{}, true}, When::Always, Start::Scrambled, bps(4800), Limit::Attended, 1500},
    {TypeSet{93, 132}, When::Always, Start::Scrambled, bps(4800), Limit::Attended, 6000, true},
    {TypeSet{28, 38, 90, 112, 126, 143, 149, 176}, When::Always, Start::Scrambled, bps(4800), Limit::Attended},
    {TypeSet{67, {76, 80}, 88, 89, 111, {119, 122}, 124, 125, 136, 150, 239},
     When::Always, Start::Scrambled, bps(115200), Limit::Attended},
    {TypeSet{118, 134, 151}, When::UnderRestart, Start::Scrambled, bps(4800), Limit::Attended},
    {kFamily, When::UnderRestart, Start::Scrambled, bps(115200), Limit::Attended},
    {kFamily, When::OutsideRestart, Start::Challenge, bps(115200), Limit::Never},
};

const Meeting& meetingOf(std::uint16_t type, bool restart) {
    for (const Meeting& m : kMeetings) {
        // Type 151 shows the effect: under restart its own row gives a scrambled start at 4800,
        // while outside restart that row is not timely and the search falls through to the
        // challenge row.
        const bool timely = m.when == When::Always || (m.when == When::UnderRestart) == restart;
        if (timely && m.types.contains(type)) return m;
    }
    return kMeetings[std::size(kMeetings) - 1]; // unreachable: the last rows take the whole family
}

// The challenge families 95 and 129 take the answer one byte per command.
constexpr TypeSet kBytewiseAnswer = {95, 129};
constexpr std::uint32_t kBytewiseChallengeLimitMs = 25000;
constexpr std::uint32_t kAnswerAnnouncementMs = 1200;

void sendAnswer(Tool& tool, std::uint16_t type, const Challenge& answer) {
    if (!kBytewiseAnswer.contains(type)) {
        SendFrame(tool, answer, 0);
        return;
    }
    // Each byte in a short command of the family's frame: the prefix, the byte, a check.
    for (std::size_t i = 0; i < answer.size(); ++i) {
        // The pause separates the commands, so none precedes the first byte.
        if (i > 0) tool.host.sleepMs(60);
        std::vector<std::uint8_t> command = tool.settings.entry.challengePrefix;
        command.push_back(answer[i]);
        // The check is 112 plus the byte, modulo 256, rotated left by one bit: 0x10 gives 0x80 and
        // then 0x01. The 112 is fixed and does not follow a change of challengePrefix.
        command.push_back(rotateLeft<std::uint8_t>(wrapAdd<std::uint8_t>(112, answer[i]), 1));
        SendFrame(tool, command, 0);
    }
}

/// The boot loader sends "ISP", eight bytes and CR; it starts only for the right answer.
void answerChallenge(Tool& tool, std::uint16_t type) {
    RunState& run = tool.run;
    tool.serial.RSinit(bps(115200), 'N');
    tool.serial.RSclear(100);
    // Zero means no limit, so for the other types the wait ends only with a challenge or when
    // something else, such as a stop, sets timedOut.
    run.timeoutMs = kBytewiseAnswer.contains(type) ? kBytewiseChallengeLimitMs : 0;
    ChallengeCollector collector;
    std::optional<Challenge> challenge;
    while (!challenge && !run.timedOut) {
        // Each event may bring several bytes, so all are drained before the next wait. Reading
        // ends as soon as the challenge is complete, leaving later bytes for the start that
        // follows.
        Pump(tool, Wake::onEvent());
        std::uint8_t b = 0;
        while (!challenge && ReceiveByte(tool, b)) challenge = collector.feed(b);
    }
    if (!challenge) return;
    const Challenge answer = ChallengeAnswer(*challenge, tool.settings.entry.challengeState,
                                             tool.settings.entry.challengeAddend);
    tool.host.sleepMs(125);
    sendAnswer(tool, type, answer);
    // The port is kept open at the speed already set, since the boot loader may announce itself
    // right after the answer.
    ScrambledStart(tool, bps(115200), bps(115200), false, false, kAnswerAnnouncementMs, true);
}

void meet(Tool& tool, std::uint16_t type) {
    const RunState& run = tool.run;
    const Meeting& m = meetingOf(type, run.restartEntry);
    std::uint32_t limit = 0;
    bool keepPort = false;
    switch (m.limit) {
    case Limit::FullAutoOnly: limit = run.fullAuto ? m.limitMs : 0; break;
    case Limit::Never: break;
    case Limit::Attended:
        // Under restart entry without fullAuto the limit stays 0 and the port is not kept.
        if (!run.restartEntry || run.fullAuto) {
            limit = m.limitMs;
            keepPort = m.onOpenPort;
        }
        break;
    }
    switch (m.start) {
    case Start::Scrambled: ScrambledStart(tool, m.divisor, m.divisor, false, false, limit, keepPort); break;
    case Start::Plain: PlainStart(tool, m.divisor, m.divisor, false, false, limit, keepPort); break;
    case Start::Challenge: answerChallenge(tool, type); break;
    }
}

} // namespace

bool IsCommonBurstType(std::uint16_t entryType) { return kFamily.contains(entryType); }

EntryOutcome CommonBurstEntry(Tool& tool) {
    const std::uint16_t type = MappedType(tool, tool.run.deviceType);
    const bool restart = tool.run.restartEntry;
    for (const WakeStep& step : kWakeSteps)
        if ((step.alsoUnderRestart || !restart) && step.types.contains(type)) step.run(tool, type);
    // A stop or expired limit during the wake-up skips the meeting, and timedOut still decides the
    // outcome below.
    if (!tool.run.timedOut) meet(tool, type);
    return tool.run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
}

} // namespace isp
