/*
 * Enters the boot loader of device families that need a single request, driven by a constant table
 * instead of code per family. SingleRequestEntry finds the row for the mapped device type, opens
 * the port at the row's speed, performs the row's steps in order and hands its wait rule to await,
 * which listens for a prompt or an announcement, or returns at once. Under run.restartEntry the
 * second of each pair of speeds, waits and limits applies, and steps not marked for it are
 * skipped. A failed wait travels through run.timedOut, which becomes the returned outcome.
 */
#include "programming/SingleRequestEntry.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/SendCommand.h"
#include "link/SendFrame.h"
#include "link/WakeSequence.h"
#include "programming/LineSpeed.h"
#include "programming/ScrambledStart.h"
#include "programming/SpeedWord.h"
#include "programming/WaitForPrompt.h"

namespace isp {
namespace {

using Bytes = EntryConstants::Bytes;
using Constant = Bytes EntryConstants::*;

constexpr std::uint16_t kKeep = 0; ///< the port stays as it is
constexpr std::uint8_t kFF = 0xFF;

/// One thing a family does before it waits.
enum class Op : std::uint8_t {
    Drain,        ///< discard input for `ms`
    Preamble,     ///< eight FF, the last after 200 ms
    Send,         ///< `lead` FF, the constant, the type byte, the speed word; last byte after `ms`
    SendBytewise, ///< the same, each byte after `ms`
    Command,      ///< the constant as a boot-loader command
    Text,         ///< `text` in the family's frame
    Note,         ///< `text` as a new console line
    RepeatFF,     ///< `count` times: drain `ms`, one FF
    Countdown,    ///< arm the wait countdown with `ms` for the steps that follow the entry
};

// Fields an operation does not read keep their defaults, so a table entry names just what matters;
// designated initialisers must follow this order of declaration. `bytes` points to a member of
// EntryConstants, not to data, which lets the tables be constexpr while the bytes themselves come
// from the tool's settings at run time. Send, SendBytewise and Command dereference it and need it
// set.
struct Step {
    Op op;
    bool alsoUnderRestart = false;
    std::uint32_t ms = 0;
    Constant bytes = nullptr;
    std::uint16_t word = 0; ///< speed word after the bytes, low byte first; 0 = none
    bool typeByte = false;
    std::uint8_t lead = 0;
    std::string_view text = {};
    std::uint8_t count = 0;
};

enum class Await : std::uint8_t { Nothing, Prompt, Announcement };

struct WaitRule {
    Await await;
    Await restartAwait;
    std::uint16_t divisor;        ///< speed of the wait; kKeep = the request's
    std::uint16_t restartDivisor; ///< the same under restart entry
    std::uint32_t limitMs;        ///< 0 = no limit
    std::uint32_t restartLimitMs;
    bool secondPassLimit = false; ///< under restart entry the second pass has the normal limit
    bool reportLastByte = false;  ///< "recd = " and the last byte received, after the wait
};

// `steps` only refers to an array, which must outlive the table; the kType arrays at namespace
// scope do. An empty span, as for type 117, means that opening the port is the whole entry. Speeds
// are line divisors from bps(), not bit rates.
struct Row {
    std::uint16_t type;           ///< and the types entered as it
    std::uint16_t divisor;        ///< request speed; kKeep = as the driver opened it
    std::uint16_t restartDivisor; ///< request speed under restart entry; kKeep = not opened
    std::span<const Step> steps;
    WaitRule wait;
    char parity = 'N';
};

// Left out under restart entry, since alsoUnderRestart stays false. Families that do send under
// restart entry spell the drain out with the flag set instead of using this one.
constexpr Step kDrain100 = {.op = Op::Drain, .ms = 100};
constexpr Step kPreamble = {.op = Op::Preamble};

constexpr Step kType1[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::phrase1, .word = 0xFFB2}};
constexpr Step kType58[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::phrase58, .word = 0xFFB2}};
constexpr Step kOperatorOnly[] = {kDrain100};
constexpr Step kType5[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::phrase5, .word = 0xFFEC}};
constexpr Step kType6[] = {{.op = Op::Drain, .alsoUnderRestart = true, .ms = 100},
                           {.op = Op::Preamble, .alsoUnderRestart = true},
                           {.op = Op::Send, .alsoUnderRestart = true, .bytes = &EntryConstants::phrase6, .word = 0xFFB2}};
constexpr Step kType57[] = {{.op = Op::Drain, .alsoUnderRestart = true, .ms = 100},
                            {.op = Op::Preamble, .alsoUnderRestart = true},
                            {.op = Op::Send, .alsoUnderRestart = true, .bytes = &EntryConstants::phrase57, .word = 0xFFB2}};
constexpr Step kType9[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::phrase9, .word = 0xFFB2}};
constexpr Step kType10[] = {kDrain100, {.op = Op::Send, .bytes = &EntryConstants::phrase10}};
// The device's modem is told to stop echoing before the phrase.
constexpr Step kType11[] = {kDrain100,
                            {.op = Op::Text, .text = "a"},
                            {.op = Op::Drain, .ms = 125},
                            {.op = Op::Text, .text = "ate0\r"},
                            {.op = Op::Drain, .ms = 125},
                            {.op = Op::Text, .text = "ate0\r"},
                            {.op = Op::Drain, .ms = 125},
                            {.op = Op::Drain, .ms = 1},
                            kPreamble,
                            {.op = Op::Send, .bytes = &EntryConstants::phrase11, .word = 0xFFB2}};
constexpr Step kType13[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::phrase13, .word = 0xFFD9}};
constexpr Step kType18[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::phrase18, .word = 0xFFF3}};
constexpr Step kType24[] = {kDrain100,
                            {.op = Op::Send, .bytes = &EntryConstants::request24},
                            {.op = Op::Note, .alsoUnderRestart = true, .text = "sent"}};
constexpr Step kType34[] = {kDrain100, {.op = Op::Command, .bytes = &EntryConstants::request34}};
constexpr Step kType43[] = {kDrain100, {.op = Op::Send, .bytes = &EntryConstants::request43}};
// Goes out as FF FF, the text, then the speed word with its low byte first, with 10 ms of
// discarded input before each byte.
constexpr Step kType46[] = {
    kDrain100, {.op = Op::SendBytewise, .ms = 10, .bytes = &EntryConstants::text46, .word = 0xFFF6, .lead = 2}};
// The type byte is that of the mapped device itself, so a type that shares this row still sends
// its own number, between the text and the speed word.
constexpr Step kType47[] = {
    kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::text47, .word = 0xFFEC, .typeByte = true}};
// Thirty FF bytes spaced 50 ms apart take about 1.5 s. The countdown is armed last because the row
// has no wait of its own: the 1200 ms are meant for what follows the entry and must not be used up
// by the repeated FF.
constexpr Step kType50[] = {{.op = Op::Drain, .alsoUnderRestart = true, .ms = 100},
                            {.op = Op::Send, .alsoUnderRestart = true, .bytes = &EntryConstants::request50},
                            {.op = Op::RepeatFF, .alsoUnderRestart = true, .ms = 50, .count = 30},
                            {.op = Op::Countdown, .alsoUnderRestart = true, .ms = 1200}};
constexpr Step kType62[] = {{.op = Op::Drain, .alsoUnderRestart = true, .ms = 100},
                            {.op = Op::Send, .alsoUnderRestart = true, .bytes = &EntryConstants::request62},
                            {.op = Op::RepeatFF, .alsoUnderRestart = true, .ms = 50, .count = 30},
                            {.op = Op::Countdown, .alsoUnderRestart = true, .ms = 1200}};
constexpr Step kType63[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::phrase63}};
constexpr Step kType66[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::phrase66, .word = 0xFFF6}};
constexpr Step kType87[] = {kDrain100, {.op = Op::Send, .bytes = &EntryConstants::command87}};
constexpr Step kType116[] = {{.op = Op::Drain, .alsoUnderRestart = true, .ms = 100},
                             {.op = Op::Send, .alsoUnderRestart = true, .bytes = &EntryConstants::request116}};
constexpr Step kType157[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::request157}};
constexpr Step kType161[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::request161}};
constexpr Step kType178[] = {kDrain100, kPreamble, {.op = Op::Send, .bytes = &EntryConstants::request178}};
// The drain comes last here: what arrives in the 100 ms after the phrase is thrown away before the
// wait for the announcement starts. The phrase's last byte is held back for 200 ms.
constexpr Step kType26[] = {kPreamble, {.op = Op::Send, .ms = 200, .bytes = &EntryConstants::phrase26}, kDrain100};

// The common wait: 1200 ms normally, and no limit under restart entry, where the 0 stands for
// none. A row passes kKeep to wait at its request speed.
constexpr WaitRule prompt(std::uint16_t divisor, std::uint16_t restartDivisor) {
    return {Await::Prompt, Await::Prompt, divisor, restartDivisor, 1200, 0};
}
constexpr WaitRule kNoWait = {Await::Nothing, Await::Nothing, kKeep, kKeep, 0, 0};
// The announcing boot loaders start at 115200 bit/s; under restart entry the operator takes his time.
constexpr WaitRule kAnnounced = {Await::Announcement, Await::Announcement, bps(115200), bps(115200), 6000, 0, true};

// Families with a single request: speeds, what is sent, and the wait. A row serves its type and
// every type the device table enters as it.
constexpr Row kRows[] = {
    {1, bps(4800), kKeep, kType1, prompt(kKeep, bps(9600))},
    {58, bps(4800), kKeep, kType58, prompt(kKeep, bps(9600))},
    // The operator runs the service functions by hand: up to three minutes.
    {2, bps(38400), kKeep, kOperatorOnly,
     {Await::Prompt, Await::Prompt, kKeep, bps(19200), 180000, 180000}},
    {4, bps(9600), kKeep, kOperatorOnly, {Await::Prompt, Await::Prompt, kKeep, bps(19200), 180000, 0}},
    {5, bps(19200), kKeep, kType5, prompt(kKeep, bps(9600))},
    {6, bps(4800), bps(9600), kType6, prompt(kKeep, kKeep)},
    {57, bps(4800), bps(9600), kType57, prompt(kKeep, kKeep)},
    {9, bps(4800), kKeep, kType9, prompt(kKeep, bps(9600))},
    {10, bps(9600), kKeep, kType10, prompt(bps(19200), bps(19200))},
    {11, bps(9600), kKeep, kType11, prompt(kKeep, bps(19200))},
    {13, bps(19200), kKeep, kType13, prompt(kKeep, bps(19200))},
    {18, bps(57600), kKeep, kType18, prompt(kKeep, bps(19200))},
    {24, bps(57600), kKeep, kType24,
     {Await::Prompt, Await::Prompt, kKeep, bps(57600), 1200, 0, false, true}},
    {34, bps(19200), kKeep, kType34, prompt(kKeep, bps(19200))},
    {43, bps(115200), kKeep, kType43, kNoWait},
    {46, bps(38400), kKeep, kType46, prompt(kKeep, bps(9600))},
    {47, bps(19200), kKeep, kType47, prompt(kKeep, bps(9600))},
    {50, bps(115200), bps(115200), kType50, kNoWait},
    {62, bps(115200), bps(115200), kType62, kNoWait},
    {63, bps(115200), kKeep, kType63, {Await::Prompt, Await::Announcement, kKeep, bps(115200), 1200, 0}},
    {66, bps(38400), kKeep, kType66, prompt(kKeep, bps(9600))},
    {87, bps(115200), kKeep, kType87, kNoWait},
    {116, bps(115200), bps(115200), kType116, kNoWait},
    {117, bps(115200), bps(115200), {}, kNoWait},
    {157, bps(38400), kKeep, kType157, kAnnounced},
    {161, bps(38400), kKeep, kType161, {Await::Announcement, Await::Announcement, bps(115200), bps(115200), 6000, 0}},
    {178, bps(115200), kKeep, kType178, kAnnounced},
    {26, bps(115200), kKeep, kType26, kAnnounced},
};

// enteredAs maps a type to the one whose row it shares, so kRows lists each family once. A type
// without a row yields nullptr, which SingleRequestEntry turns into EndRun.
const Row* rowOf(std::uint16_t entryType) {
    const std::uint16_t type = enteredAs(entryType);
    for (const Row& row : kRows)
        if (row.type == type) return &row;
    return nullptr;
}

void send(Tool& tool, const Step& step, std::uint16_t entryType) {
    const Bytes& constant = tool.settings.entry.*step.bytes;
    std::vector<std::uint8_t> bytes(step.lead, 0xFF);
    bytes.insert(bytes.end(), constant.begin(), constant.end());
    if (step.typeByte) bytes.push_back(static_cast<std::uint8_t>(entryType));
    if (step.word != 0) bytes = WithSpeedWord(tool, bytes, step.word);
    // Send hands over the whole frame, so the delay falls just before the last byte; the bytewise
    // form below spends it before each byte and discards what arrives meanwhile.
    if (step.op == Op::Send) {
        SendFrame(tool, bytes, static_cast<std::uint16_t>(step.ms));
        return;
    }
    for (std::uint8_t b : bytes) {
        tool.serial.RSclear(static_cast<std::uint16_t>(step.ms));
        SendFrame(tool, std::span(&b, 1), 0);
    }
}

void perform(Tool& tool, const Step& step, std::uint16_t entryType) {
    switch (step.op) {
    case Op::Drain: tool.serial.RSclear(static_cast<std::uint16_t>(step.ms)); break;
    case Op::Preamble: WakeSequence(tool); break;
    case Op::Send:
    case Op::SendBytewise: send(tool, step, entryType); break;
    case Op::Command: SendCommand(tool, tool.settings.entry.*step.bytes, 0); break;
    case Op::Text:
        SendFrame(tool, std::span(reinterpret_cast<const std::uint8_t*>(step.text.data()), step.text.size()), 0);
        break;
    case Op::Note: tool.console.AMadd(step.text); break;
    case Op::RepeatFF:
        for (unsigned i = 0; i < step.count; ++i) {
            tool.serial.RSclear(static_cast<std::uint16_t>(step.ms));
            SendFrame(tool, std::span(&kFF, 1), 0);
        }
        break;
    case Op::Countdown: tool.run.timeoutMs = step.ms; break;
    }
}

// Picks the restart or the normal half of the rule and waits by it. The outcome is read from
// run.timedOut afterwards, not from what the wait functions return.
EntryOutcome await(Tool& tool, const WaitRule& rule) {
    RunState& run = tool.run;
    const bool restart = run.restartEntry;
    const Await what = restart ? rule.restartAwait : rule.await;
    const std::uint16_t divisor = restart ? rule.restartDivisor : rule.divisor;
    std::uint32_t limit = restart ? rule.restartLimitMs : rule.limitMs;
    // Type 157 has 6000 ms normally and 0, no limit, under restart entry; in the second pass of
    // such a run the limit is 6000 again. Type 161 leaves the flag false and keeps waiting without
    // limit.
    if (restart && rule.secondPassLimit && run.secondPass) limit = rule.limitMs;

    switch (what) {
    case Await::Nothing: break;
    case Await::Prompt: {
        if (divisor != kKeep) tool.serial.RSinit(divisor, 'N');
        const PromptWait wait = WaitForPrompt(tool, limit);
        if (rule.reportLastByte) tool.console.AMadd("recd = " + std::to_string(wait.lastByte) + " =");
        break;
    }
    // There is no kKeep test here, unlike in the prompt case: a rule that awaits an announcement
    // has to name a real speed, as the rows do.
    case Await::Announcement: ScrambledStart(tool, divisor, divisor, false, false, limit, false); break;
    }
    return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
}

} // namespace

// Answers from the device table, not from kRows, so the two must agree: a type marked
// SingleRequest there but without a row here ends the run in SingleRequestEntry.
bool IsSingleRequestType(std::uint16_t entryType) {
    return deviceTraits(entryType).entry == EntryFamily::SingleRequest;
}

// For type 1 a normal entry opens the port at 4800 bit/s, drains, sends preamble and phrase, and
// awaits the prompt at the same speed for 1200 ms. Under restart entry the port is not opened here
// and no step runs; await opens it at 9600 and waits without limit.
EntryOutcome SingleRequestEntry(Tool& tool) {
    const std::uint16_t entryType = MappedType(tool, tool.run.deviceType);
    const Row* row = rowOf(entryType);
    if (row == nullptr) return EntryOutcome::EndRun;
    const bool restart = tool.run.restartEntry;
    const std::uint16_t divisor = restart ? row->restartDivisor : row->divisor;
    if (divisor != kKeep) tool.serial.RSinit(divisor, row->parity);
    for (const Step& step : row->steps)
        if (!restart || step.alsoUnderRestart) perform(tool, step, entryType);
    // Checked once after the last step: a timeout during the steps does not cut the loop short,
    // but it does keep the wait from starting.
    if (tool.run.timedOut) return EntryOutcome::TimedOut;
    return await(tool, row->wait);
}

} // namespace isp
