/*
 * Wakes a boot loader with a type-dependent series of bursts, requests and phrases, then meets it
 * through an announcement, a plain start or a challenge. Two tables drive this: one holds the wake
 * steps in running order, the other picks start, speed and time limit from the type's trait and
 * the restart flag. The entry type is mapped once and handed down, while failure travels through
 * the shared run state: a time-out during the wake-up skips the meeting and decides the outcome.
 */
#include "programming/entry/CommonBurstEntry.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/Wrapping.h"
#include "link/session/DeviceAnswerLimit.h"
#include "link/session/MappedType.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "link/session/WakeSequence.h"
#include "programming/entry/ChallengeAnswer.h"
#include "programming/entry/PlainStart.h"
#include "programming/entry/ScrambledStart.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"

namespace isp {
namespace {

using Constant = EntryConstants::Bytes EntryConstants::*;

constexpr std::uint8_t kFF = 0xFF;

// ---- Wake-up steps, in the order they run ----

/// Phrases and requests that differ by type.
struct TypeConstant {
    std::uint16_t type;
    Constant bytes;
};
// Looked up by exact type number. A type that is given a phrase step needs a row here, because the
// lookup otherwise falls back to `phrase199`.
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
    // The device type is 0 for this one send and is put back at once, so that the sends after it
    // get the family's frame again.
    const std::uint16_t type = tool.run.deviceType;
    tool.run.deviceType = 0;
    SendFrame(tool, bytes, 0);
    tool.run.deviceType = type;
}

void sendFF(Tool& tool) { SendFrame(tool, std::span(&kFF, 1), 0); }

void leadRequest(Tool& tool, std::uint16_t type) {
    tool.serial.RSinit(bps(115200), 'N');
    // Type 94 has a request of its own; 95 and 129 share a command.
    sendUnframed(tool, type == 94 ? tool.settings.entry.request94 : tool.settings.entry.command95);
    tool.host.sleepMs(125);
}

void ffBurst(Tool& tool, std::uint16_t type) {
    tool.serial.RSinit(type == 79 ? bps(115200) : bps(9600), 'N'); // type 79 alone bursts fast
    // The last bytes are spaced out so the firmware's receiver notices the burst has ended.
    for (int n = 1; n <= 256; ++n) {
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

// For types other than 91 this sets no speed, so it depends on the port speed left by the step
// that ran before it.
void shortRequest(Tool& tool, std::uint16_t type) {
    if (type == 91) tool.serial.RSinit(bps(9600), 'N'); // the others stay at 115200 bit/s
    twoFFs(tool);
    SendFrame(tool, tool.settings.entry.request91, 200);
    tool.serial.RSclear(60);
}

void slowPhrase(Tool& tool, std::uint16_t type) {
    tool.serial.RSinit(bps(1200), 'N');
    twoFFs(tool);
    SendFrame(tool, phraseOf(tool, type), 200);
    tool.serial.RSclear(60);
}

/// Type 199 programmed directly tries 19200 and 4800 bit/s, then a reset request.
void phraseOrReset(Tool& tool, std::uint16_t type) {
    const std::uint8_t attempt = tool.run.entry.entryAttempt;
    // Direct attempt 0 uses 19200 bit/s and attempt 1 uses 4800; from attempt 2 on the reset
    // request replaces both preamble and phrase. Other types use 4800 bit/s whatever the attempt
    // number.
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

struct WakeStep {
    BurstWake step;
    bool alsoUnderRestart;
    void (*run)(Tool&, std::uint16_t type);
};

// Row order is running order, and a type runs the rows its trait names. Reordering changes the
// line speed a later step finds, since the steps set the port themselves and do not restore it.
constexpr WakeStep kWakeSteps[] = {
    {BurstWake::LeadRequest, true, leadRequest}, {BurstWake::FFBurst, false, ffBurst},
    {BurstWake::ShortRequest, false, shortRequest}, {BurstWake::SlowPhrase, false, slowPhrase},
    {BurstWake::PhraseOrReset, false, phraseOrReset},
};

// ---- How the boot loader is met after the wake-up ----

enum class Start : std::uint8_t { Scrambled, Plain, Challenge };
// Compared with the restart flag when a row is picked, so one trait can lead to different meetings
// with and without restart entry.
enum class When : std::uint8_t { Always, OutsideRestart, UnderRestart };
/// FullAutoOnly: the limit under fullAuto, else none. Never: no limit. Attended: the limit
/// (on the open port where said) outside restart entry or under fullAuto; else no limit.
enum class Limit : std::uint8_t { FullAutoOnly, Never, Attended };

// One way to meet the boot loader. `limitMs` and `onOpenPort` are mere candidates: `meet` decides
// by `limit` whether they take effect, and a challenge start uses neither them nor the divisor.
struct Meeting {
    std::optional<BurstMeeting> meeting; ///< nothing: every type of the family
    When when;
    Start start;
    std::uint16_t divisor;
    Limit limit;
    std::uint32_t limitMs = 6000;
    bool onOpenPort = false;
};

// The first row that matches applies.
constexpr Meeting kMeetings[] = {
    {BurstMeeting::Announce4800FullAutoLimit, When::Always, Start::Scrambled, bps(4800), Limit::FullAutoOnly},
    {BurstMeeting::PlainAnnounce4800FullAutoLimit, When::Always, Start::Plain, bps(4800), Limit::FullAutoOnly},
    {BurstMeeting::Announce9600FullAutoLimit, When::Always, Start::Scrambled, bps(9600), Limit::FullAutoOnly},
    {BurstMeeting::Announce9600NoLimit, When::Always, Start::Scrambled, bps(9600), Limit::Never},
    {BurstMeeting::Announce9600OnPort, When::Always, Start::Scrambled, bps(9600), Limit::Attended, 6000, true},
    {BurstMeeting::Announce115200OnPort, When::Always, Start::Scrambled, bps(115200), Limit::Attended, 6000, true},
    {BurstMeeting::Announce4800Short, When::Always, Start::Scrambled, bps(4800), Limit::Attended, 1500},
    {BurstMeeting::Announce4800OnPort, When::Always, Start::Scrambled, bps(4800), Limit::Attended, 6000, true},
    {BurstMeeting::Announce4800, When::Always, Start::Scrambled, bps(4800), Limit::Attended},
    {BurstMeeting::Announce115200, When::Always, Start::Scrambled, bps(115200), Limit::Attended},
    {BurstMeeting::ChallengeOrAnnounce4800, When::UnderRestart, Start::Scrambled, bps(4800), Limit::Attended},
    {std::nullopt, When::UnderRestart, Start::Scrambled, bps(115200), Limit::Attended},
    {std::nullopt, When::OutsideRestart, Start::Challenge, bps(115200), Limit::Never},
};

// Rows for a named meeting stand before the two that take the whole family, so a type's own row
// wins when it is timely. `ChallengeOrAnnounce4800` under restart entry finds its own row at 4800
// bit/s; outside restart entry that row and the next are untimely, and the search ends at the
// challenge row.
const Meeting& meetingOf(std::uint16_t type, bool restart) {
    const BurstMeeting own = deviceTraits(type).burstMeeting;
    for (const Meeting& m : kMeetings) {
        // One comparison serves both cases: `UnderRestart` needs the flag set, `OutsideRestart`
        // needs it clear.
        const bool timely = m.when == When::Always || (m.when == When::UnderRestart) == restart;
        if (timely && (!m.meeting || *m.meeting == own)) return m;
    }
    return kMeetings[std::size(kMeetings) - 1]; // unreachable: the last rows take the whole family
}

constexpr std::uint32_t kBytewiseChallengeLimitMs = 25000;
constexpr std::uint32_t kAnswerAnnouncementMs = 1200;

void sendAnswer(Tool& tool, std::uint16_t type, const Challenge& answer) {
    if (!deviceTraits(type).bytewiseAnswer) {
        SendFrame(tool, answer, 0);
        return;
    }
    // Each byte in a short command of the family's frame: the prefix, the byte, a check.
    for (std::size_t i = 0; i < answer.size(); ++i) {
        // The pause falls between bytes and not before the first, so the 12 bytes take 11 * 60 =
        // 660 ms of pauses.
        if (i > 0) tool.host.sleepMs(60);
        std::vector<std::uint8_t> command = tool.settings.entry.challengePrefix;
        command.push_back(answer[i]);
        // The check is 112 plus the byte, modulo 256, rotated left by one bit. For the leading "i"
        // (0x69) that is 0x70 + 0x69 = 0xD9, which becomes 0xB3.
        command.push_back(rotateLeft<std::uint8_t>(wrapAdd<std::uint8_t>(112, answer[i]), 1));
        SendFrame(tool, command, 0);
    }
}

/// The boot loader sends "ISP", eight bytes and CR; it starts only for the right answer.
void answerChallenge(Tool& tool, std::uint16_t type) {
    RunState& run = tool.run;
    tool.serial.RSinit(bps(115200), 'N');
    tool.serial.RSclear(100);
    // Types answered byte by byte get a countdown of 25 s. For the others 0 means no countdown,
    // and the wait is bounded by the object from `LimitOnceEntered`, if there is one.
    run.timeoutMs = deviceTraits(type).bytewiseAnswer ? kBytewiseChallengeLimitMs : 0;
    auto unlimited = run.timeoutMs == 0 ? LimitOnceEntered(tool, "No challenge \"ISP\" from the device's boot loader")
                                        : std::nullopt;
    ChallengeCollector collector;
    std::optional<Challenge> challenge;
    while (!challenge && !run.timedOut) {
        Pump(tool, bound(Wake::onEvent(), unlimited));
        // The inner loop stops at the byte that completes the challenge, so whatever follows it
        // stays unread for the exchange after the answer.
        std::uint8_t b = 0;
        while (!challenge && ReceiveByte(tool, b)) challenge = collector.feed(b);
        if (!challenge && unlimited && unlimited->exhausted()) return;
    }
    if (!challenge) return;
    const Challenge answer = ChallengeAnswer(*challenge, tool.settings.entry.challengeState,
                                             tool.settings.entry.challengeAddend);
    tool.host.sleepMs(125);
    sendAnswer(tool, type, answer);
    // The port already runs at 115200 bit/s and is kept open, so the announcement that follows the
    // answer is awaited on the same connection.
    ScrambledStart(tool, bps(115200), bps(115200), false, false, kAnswerAnnouncementMs, true);
}

void meet(Tool& tool, std::uint16_t type) {
    const RunState& run = tool.run;
    const Meeting& m = meetingOf(type, run.entry.restartEntry);
    // Zero stands for no limit. An attended restart entry keeps it and also keeps `keepPort`
    // false, so even a row marked for the open port opens it anew at the row's divisor; under
    // fullAuto the same row gets its limit and the open port.
    std::uint32_t limit = 0;
    bool keepPort = false;
    switch (m.limit) {
    case Limit::FullAutoOnly: limit = run.commandLine.fullAuto ? m.limitMs : 0; break;
    case Limit::Never: break;
    case Limit::Attended:
        if (!run.entry.restartEntry || run.commandLine.fullAuto) {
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

bool IsCommonBurstType(std::uint16_t entryType) { return deviceTraits(entryType).entry == EntryFamily::CommonBurst; }

EntryOutcome CommonBurstEntry(Tool& tool) {
    const std::uint16_t type = MappedType(tool, tool.run.deviceType);
    const BurstWake steps = deviceTraits(type).burstWake;
    const bool restart = tool.run.entry.restartEntry;
    // Under restart entry the lead request is the one step that can still run; the other rows are
    // passed over.
    for (const WakeStep& step : kWakeSteps)
        if ((step.alsoUnderRestart || !restart) && takesStep(steps, step.step)) step.run(tool, type);
    if (!tool.run.timedOut) meet(tool, type);
    return tool.run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
}

} // namespace isp
