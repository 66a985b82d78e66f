// The device table against the lists of types the devices' documents give for each rule, and
// the facts that tie its columns together. Mapped codes are asked as a step asks them: 199 on
// a panel's bus, 30199 (`kDirect199`) when programmed directly.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "devices/DeviceCatalogue.h"
#include "devices/DeviceTable.h"
#include "programming/speed/LineSpeeds.h"

namespace isp {
namespace ISP_TEST_FILE {

/// A code, or an inclusive run of codes.
struct Run {
    // Both ends belong to the run, so {68, 75} stands for eight codes. The braces decide the
    // meaning: a whole list written {159, 189} is two single codes, while {{166, 168}} is one run
    // that also holds 167. Dropping or adding a pair still compiles and changes which types are
    // expected.
    std::uint16_t first;
    std::uint16_t last;
    // Has to stay implicit so that a list can mix bare numbers with runs, as in {28, 38, {68,
    // 75}}.
    Run(std::uint16_t only) : first(only), last(only) {} // NOLINT: a single code reads as a run of one
    Run(std::uint16_t from, std::uint16_t to) : first(from), last(to) {}
};
using Codes = std::vector<Run>;

// Stops at the first run that holds the code, so lists need no sorting, and repeated or
// overlapping entries do no harm. An empty list holds nothing.
bool contains(const Codes& codes, std::uint16_t code) {
    for (const Run& r : codes)
        if (code >= r.first && code <= r.last) return true;
    return false;
}

/// Every code below the first code without a device, and a few far above.
std::vector<std::uint16_t> codesToAsk() {
    // Gives 603 codes in all. Codes that no list names are asked as well, since a rule that holds
    // for too many types is as wrong as one that misses a type.
    std::vector<std::uint16_t> codes;
    for (std::uint16_t c = 0; c < 600; ++c) codes.push_back(c);
    // The elements of a braced list must share one type for the loop to compile, so the plain
    // numbers are written as std::uint16_t like the constant. 65535 is the largest value a code
    // can take, so the lookup has to give an answer over the whole range.
    for (std::uint16_t c : {kDirect199, std::uint16_t{1000}, std::uint16_t{65535}}) codes.push_back(c);
    return codes;
}

// One rule of the table: its name for the failure message, a question put to a type's traits, and
// the codes for which the answer must be yes.
struct ListCase {
    const char* rule;
    // A function rather than a pointer to a member, because the columns differ in kind: some rules
    // read a flag, others compare an enumerator, test a number for being nonzero or ask whether a
    // text is empty.
    std::function<bool(const DeviceTraits&)> holds;
    Codes codes;
};

// Checks both directions over the codes asked: a listed type must have the trait, and an unlisted
// one must not. A new device type therefore has to be added here to every list whose rule it
// follows, or the test names it under that rule.
TEST(DeviceTable, EachRuleHoldsForExactlyTheTypesItsListNames) {
    using T = const DeviceTraits&;
    // Order inside a list carries no meaning. 199 and kDirect199 are separate entries and usually
    // follow different rules: 199 is in the restart-only family and, through the run 193 to 207, a
    // bus type, while kDirect199 belongs to the common burst family and is prompted for a power
    // cycle. The burst wake rules ask takesStep instead of comparing for equality because one type
    // can take several steps: 94 is in the list for the leading request and in the one for two FF
    // bytes and a request.
    const ListCase cases[] = {
        {"slow-mode box", [](T t) { return t.slowMode; },
         {1, 2, 7, 11, 12, 25, 27, 29, 30, 33, 34, 36, 37, 40, 42, 45, 58, 61, 99, 126, 135, 140, 159, 240}},
        {"restart-only family", [](T t) { return t.restartOnly; },
         {28, 38, {68, 75}, {80, 85}, 88, 97, 101, 102, 109, {114, 118}, 123, 134, 151, 159, 160, 162, 163, 176, 179,
          189, 190, {193, 198}, 199, {200, 217}, 220, {223, 226}, 228, {233, 238}}},
        {"restart entry under full-automatic runs", [](T t) { return t.fullAutoRestart; },
         {34, 53, 54, 55, 79, 95, 99, 103, 129, 135, 140, 227, 240}},
        {"card address", [](T t) { return t.cardAddress; }, {14, 15, 16, 20, 59, 60, 227}},
        {"no second-pass wait of the driver", [](T t) { return t.watchesOwnReturn; },
         {138, 159, 189, 190, 208, 217, 225, 226, 228, {233, 238}}},
        {"answered after the wait", [](T t) { return t.answeredAfterWait; }, {29, 30, 37, 42, 135, 140, 227, 240}},
        {"entry after the wait", [](T t) { return t.entryAfterWait; },
         {28, 38, 116, 160, 162, 163, 176, 209, 215, 216, 220, 223, 224}},
        {"Addressed16 frames", [](T t) { return t.frame == FrameKind::Addressed16; }, {189, {193, 207}}},
        {"Sum8 frames", [](T t) { return t.frame == FrameKind::Sum8; }, {159}},
        {"SLink frames", [](T t) { return t.frame == FrameKind::SLink; }, {190, 217, 225, 226}},
        {"Crc32 frames", [](T t) { return t.frame == FrameKind::Crc32; }, {{166, 168}}},
        {"Addressed0 frames", [](T t) { return t.frame == FrameKind::Addressed0; }, {208, {210, 214}, 228, {233, 238}}},
        {"HexText frames", [](T t) { return t.frame == FrameKind::HexText; }, {24, 86}},
        {"Vg frames", [](T t) { return t.frame == FrameKind::Vg; }, {94, 95, 129}},
        {"replies unframed", [](T t) { return t.unframedReplies; }, {189}},
        {"chunked HID reports", [](T t) { return t.hid == HidLayout::Chunked; },
         {39, 41, 100, 105, 131, 141, 142, 144, 154, 165, 191, 262}},
        {"single HID reports", [](T t) { return t.hid == HidLayout::Single; }, {138, 159, 189}},
        {"USB or serial port", [](T t) { return t.usbOrSerial; }, {159}},
        {"no scrambler", [](T t) { return t.plainLink; },
         {28, 38, 109, 159, {166, 168}, 176, 179, 189, 190, {193, 217}, 220, {223, 226}, 228, {233, 238}, 241, 243, 245,
          247}},
        {"pause after each resynchronising sequence", [](T t) { return t.slowListener; }, {94, 95, 129}},
        {"tester bus", [](T t) { return t.testerBus; }, {{166, 168}}},
        {"own long-command limit", [](T t) { return t.longCommands.firstPartMs != 0; }, {{166, 168}, {210, 214}}},
        {"E1 before a packet over USB", [](T t) { return t.reachedThroughModule; }, {39, 100}},
        {"modules whose ISP module answers for another", [](T t) { return t.forwardsToModules; }, {41, 105}},
        {"single request", [](T t) { return t.entry == EntryFamily::SingleRequest; },
         {1, 58, 2, 45, 4, 44, 110, 5, 6, 57, 9, 10, 11, 13, 18, 24, 86, 34, 99, 43, 46, 47, 48, 50, 62, 63, 64, 66, 87, 96,
          98, 130, 116, 117, 157, 158, 218, 219, 161, 178, 26, 137, 160, 162, 163}},
        {"device routines", [](T t) { return t.entry == EntryFamily::Routine; },
         {12, 25, 27, 33, 36, 40, 61, 29, 30, 37, 42, 21, 22, 23, 35, 103, 127, 102, 123, 49, 52, 65, 92, 51}},
        {"bus cards", [](T t) { return t.entry == EntryFamily::BusCard; }, {14, 15, 16, 20, 59, 60, 227}},
        {"testers", [](T t) { return t.entry == EntryFamily::Tester; }, {17, 31, 32}},
        {"speed descent", [](T t) { return t.entry == EntryFamily::SpeedDescent; }, {3, 8}},
        {"checked request", [](T t) { return t.entry == EntryFamily::CheckedRequest; }, {7}},
        {"three phrases", [](T t) { return t.entry == EntryFamily::ThreePhrases; }, {19, 56, 104}},
        {"USB presence poll", [](T t) { return t.entry == EntryFamily::UsbPresencePoll; }, {39, 100}},
        {"USB wake", [](T t) { return t.entry == EntryFamily::UsbWake; }, {41, 105, 141, 142, 165, 262}},
        {"USB network module", [](T t) { return t.entry == EntryFamily::NetworkModule; }, {131, 144, 154, 191}},
        {"rotating requests", [](T t) { return t.entry == EntryFamily::RotatingRequests; }, {135, 140}},
        {"sealed wake", [](T t) { return t.entry == EntryFamily::SealedWake; },
         {{146, 148}, 152, 153, {169, 175}, 209, 215, 216, 220, 223, 224, {241, 248}}},
        // 159 is found on the bus too; over USB its boot loader is started by the operator.
        {"bus expander entry", [](T t) { return t.busExpander; }, {159, 190, {193, 207}, 217, 225, 226}},
        {"USB boot loader", [](T t) { return t.entry == EntryFamily::UsbInLoader; }, {138, 159, 189}},
        {"reply polling", [](T t) { return t.entry == EntryFamily::ReplyPolling; }, {{166, 168}, 179}},
        {"reply polling with counter", [](T t) { return t.entry == EntryFamily::CountedPolling; },
         {208, {210, 214}, 228, {233, 238}}},
        {"repeated request", [](T t) { return t.entry == EntryFamily::RepeatedRequest; }, {240, 254, 255}},
        {"common burst family", [](T t) { return t.entry == EntryFamily::CommonBurst; },
         {28, 38, {53, 55}, {67, 85}, {88, 91}, {93, 95}, 97, 101, 109, {111, 115}, {118, 122}, {124, 126}, 128, 129,
          {132, 134}, 136, 143, {149, 151}, 176, 239, kDirect199}},
        {"burst: request before everything", [](T t) { return takesStep(t.burstWake, BurstWake::LeadRequest); },
         {94, 95, 129}},
        {"burst: 256 FF bytes", [](T t) { return takesStep(t.burstWake, BurstWake::FFBurst); },
         {{76, 79}, 111, {119, 122}, 124, 125, 136, 150, 239}},
        {"burst: two FF bytes and a request", [](T t) { return takesStep(t.burstWake, BurstWake::ShortRequest); },
         {91, 94, 113, 128, 133}},
        {"burst: phrase at 1200 bit/s", [](T t) { return takesStep(t.burstWake, BurstWake::SlowPhrase); }, {67, 89}},
        {"burst: preamble and phrase", [](T t) { return takesStep(t.burstWake, BurstWake::PhraseOrReset); },
         {90, 93, 112, 126, 132, 143, 149, kDirect199}},
        {"challenge answered byte by byte", [](T t) { return t.bytewiseAnswer; }, {95, 129}},
        {"restart prompt: power cycle", [](T t) { return t.restartPrompt == RestartPrompt::PowerCycle; },
         {26, {28, 30}, 34, {37, 39}, 42, {53, 55}, 63, 64, {67, 85}, {88, 91}, {93, 95}, 97, {99, 102}, 109,
          {111, 113}, {117, 126}, 128, 129, {132, 137}, 140, 143, {146, 153}, 157, 158, {160, 163}, {169, 176}, 178,
          209, 215, 216, {218, 220}, 223, 224, {239, 248}, kDirect199}},
        {"restart prompt: starting", [](T t) { return t.restartPrompt == RestartPrompt::Starting; },
         {159, {166, 168}, 179, 189, 190, 217, 225, 226}},
        {"restart prompt: none", [](T t) { return t.restartPrompt == RestartPrompt::None; },
         {{193, 208}, {210, 214}, 228, {233, 238}}},
        {"service functions 11 to 15", [](T t) { return t.servicePrompt == ServicePrompt::ServiceFunctions; }, {2, 45}},
        {"service function 244", [](T t) { return t.servicePrompt == ServicePrompt::ServiceFunction244; },
         {4, 44, 110}},
        {"power cycle before entry", [](T t) { return t.servicePrompt == ServicePrompt::PowerCycle; }, {51}},
        {"service function 09", [](T t) { return t.servicePrompt == ServicePrompt::ServiceFunction09; },
         {{53, 55}, 95, 129}},
        {"never confirmed", [](T t) { return t.confirm == ConfirmRule::Never; },
         {{166, 168}, 179, 208, {210, 214}, 228, {233, 238}}},
        {"not confirmed under restart entry", [](T t) { return t.confirm == ConfirmRule::NotUnderRestart; },
         {43, 87, 96, 98, 130, 159, 190, {193, 207}, 217, 225, 226}},
        {"confirms unasked", [](T t) { return t.confirmUnasked; }, {43, 87, 96, 98, 116, 130}},
        {"confirmation names the card address", [](T t) { return t.confirmShowsAddress; }, {14, 15, 16, 20}},
        {"behind a USB-serial converter", [](T t) { return t.behindConverter; }, {43, 87, 96, 98, 130}},
        {"speed raise after entry", [](T t) { return t.speedRaise.divisor != 0; },
         {21, 34, 90, 99, 112, 143, 149, 49, 92, 52, kDirect199}},
        {"speed increase", [](T t) { return t.speedIncrease.divisor != 0; },
         {1, 58, 2, 11, 45, 7, 12, 25, 27, 29, 30, 33, 36, 37, 40, 42, 61, 28, 38, 118, 126, 134, 135, 140, 151, 176, 240}},
        {"bus types", [](T t) { return t.onPanelBus; }, {159, 189, 190, {193, 207}, 217, 225, 226}},
        {"dual-processor ISP module", [](T t) { return t.dualProcessor; }, {241, 243, 245, 247}},
        {"protected option region", [](T t) { return t.protectedRegion; }, {19, 56, 104}},
        {"downgrade limit", [](T t) { return !t.lowestVersion.empty(); },
         {19, 56, 104, 21, 52, 22, 23, 114, 115, 38, 90, 118, 135, 143, 49, 53, 54, 55, 131, 142, 144, 81, 127, 93, 132,
          199, 101, 103, 128, 133, 154, 191, {193, 207}}},
        {"24 MHz hardware", [](T t) { return t.clock24Hardware; },
         {4, 11, 12, 24, 25, 27, 29, 30, 33, 36, 37, 40, 42, 44, 45, 51, 61, 65, 86, 106, 107, 108, 110, 254}},
        {"12 MHz image", [](T t) { return t.clock12Image; }, {1, 7, 9, 19, 56, 58, 66, 104}},
        // Every type from 134 up except 254 and 255, and some older ones.
        {"ISP type required", [](T t) { return t.needsIspType; },
         {26, 28, 34, 38, 39, 41, 95, 96, 99, 100, 105, 118, {124, 132}, {134, 253}, {256, 65535}}},
        {"no erase", [](T t) { return t.noErase; }, {28, 29, 30, 37, 38, 42, 176}},
        {"self-finishing", [](T t) { return t.selfFinishing; },
         {26, {28, 30}, 34, {37, 39}, 41, 42, 99, 100, 102, 105, 116, {119, 125}, 131, {135, 138}, 140, 144, {146, 148},
          150, {152, 154}, {157, 160}, 162, 163, 165, {169, 176}, 178, {189, 191}, 208, 209, {215, 220}, {223, 228},
          {233, 248}}},
        {"no verification", [](T t) { return t.noVerify; },
         {26, {28, 30}, 34, {37, 39}, 41, 42, 99, 100, 105, 131, 135, 137, 138, 140, 144, {146, 148}, {152, 154},
          {157, 160}, 162, 163, 165, {169, 176}, 178, {189, 191}, 208, 209, {215, 220}, {223, 228}, {233, 238},
          {240, 248}}},
        {"every block written", [](T t) { return t.writeEveryBlock; },
         {29, 30, 34, 37, 39, 41, 42, 99, 100, 102, 105, 116, {119, 125}, 131, 135, 136, {140, 142}, 144, 150, 154, 165,
          191, 227, 239, 240, 262}},
        {"window usable while written", [](T t) { return t.keepsWindowEnabled; }, {{166, 168}, {210, 214}}},
        {"slow blank check", [](T t) { return t.slowBlankCheck; }, {{166, 168}, 208, 228, {233, 238}}},
        {"common unlock by type", [](T t) { return t.commonUnlock == CommonUnlock::Always; }, {{201, 207}}},
        {"no common unlock", [](T t) { return t.commonUnlock == CommonUnlock::Never; },
         {26, 39, 41, 100, 105, 137, 160, 162, 163, 165}},
        {"flash opened and closed", [](T t) { return t.flashOpenClose; }, {49, 92}},
        {"first block 24", [](T t) { return t.startsAtBlock24; }, {28, 38, 176}},
        {"option registers not checked", [](T t) { return t.optionRegisters == OptionRegisterCheck::None; },
         {28, 38, 176}},
        {"no option group D", [](T t) { return t.optionRegisters == OptionRegisterCheck::AllButGroupD; },
         {159, 189, 190, 217, 225, 226}},
        {"random key", [](T t) { return t.randomKey; }, {6, 57}},
        {"keep in loader", [](T t) { return t.keepInLoader; }, {102, 116, {119, 125}, 136, 150, 239}},
        {"keep HID", [](T t) { return t.keepHid; }, {39, 41, 100, 105, 131, 144, 154, 165, 191}},
        {"wait for port", [](T t) { return t.waitForPort; },
         {28, 38, 39, 41, 100, 105, 131, 144, 154, 159, 165, 176, {189, 191}, 217, 225, 226}},
        {"serial number", [](T t) { return t.serialNumber; }, {28, 38, 118, 134, 151, 176}},
        {"restart mark", [](T t) { return t.restartMark; }, {131, 144, 154, 191}},
        {"drained after the restart", [](T t) { return t.settle; }, {21, 22, 23, 52}},
        {"default settings", [](T t) { return t.restoreDefaults; }, {12, 25, 27, 29, 30, 33, 36, 37, 40, 42, 61}},
        {"watched leaving", [](T t) { return t.watchedLeaving; }, {159, 189}},
        {"back as a new USB device", [](T t) { return t.usbReturnMs != 0; }, {138, 159, 189}},
        {"group update", [](T t) { return t.groupUpdated; }, {159, 190, 217, 225, 226}},
        {"range scan", [](T t) { return t.rangeScanned; }, {190, 217, 225, 226}},
        // The two-pass scan of 193..207, and the nudge of A4 that keeps them in ISP mode.
        {"bus switched into ISP mode", [](T t) { return t.switchedIntoIsp; }, {{193, 207}}},
    };
    // Collects the codes that disagree and reports them together, so a broken rule gives one
    // failure with all its types instead of hundreds. The check does not end the test, so the
    // remaining rules are still examined.
    for (const ListCase& c : cases) {
        std::vector<std::uint16_t> wrong;
        // The two answers are compared for being different, so a missing code and a surplus code
        // land in the same list. To tell which it is, look whether the code stands in the rule's
        // list.
        for (const std::uint16_t code : codesToAsk())
            if (c.holds(deviceTraits(code)) != contains(c.codes, code)) wrong.push_back(code);
        std::string shown;
        for (const std::uint16_t code : wrong) shown += " " + std::to_string(code);
        EXPECT_TRUE(wrong.empty()) << c.rule << ":" << shown;
    }
}

/// Rules that give a value, tried in order: the later rule wins where a type is in two lists.
template <typename Value>
struct ValueRule {
    // Written with the same brace rules as above: {{138, 159}, 30000} gives the value to two
    // codes, and {{{0, 65535}}, 75000} to a whole run.
    Codes codes;
    Value value;
};

// The value type is deduced from the rules and from the fallback alike, so both must match
// exactly. That is why the callers pass 0u, std::uint16_t{0} or an empty std::string_view and not
// a plain 0.
template <typename Value>
Value valueOf(const std::vector<ValueRule<Value>>& rules, std::uint16_t code, Value none) {
    // The fallback parameter doubles as the result. It is overwritten at each match and the loop
    // does not stop early, which is what lets a later rule win. A code that no rule holds gets the
    // fallback back unchanged.
    for (const ValueRule<Value>& rule : rules)
        if (contains(rule.codes, code)) none = rule.value;
    return none;
}

// Compares each value column with lists kept apart from the table. Where the test above asks only
// whether a type has a value at all, this one pins the value itself, and it also expects the
// fallback for types that no list names.
TEST(DeviceTable, ValuesByTypeAreTheListedOnes) {
    // The types 193 to 207 are spread over several rows with no gap. {198, 207} is two single
    // codes here, not a run, so 199 keeps "2.15" from its own row and 200 keeps "2.01". Read as a
    // run, that row would replace the versions of nearly all types from 199 to 206, because it
    // comes later than most of the others.
    const std::vector<ValueRule<std::string_view>> lowest = {
        {{19, 56, 104}, "6.15"},         {{21, 52}, "1.12"},           {{22, 23, 114, 115}, "1.03"},
        {{38, 90, 118, 135, 143}, "2.03"}, {{49}, "1.14"},             {{53, 54, 55, 131, 142, 144}, "1.07"},
        {{81, 127}, "2.02"},             {{93, 132, 199}, "2.15"},     {{101}, "3.01"},
        {{103}, "1.01"},                 {{128, 133}, "5.02"},         {{154, 191}, "1.09"},
        {{193, 201, 202}, "5.04"},       {{{194, 197}, {203, 206}}, "2.04"}, {{198, 207}, "2.05"},
        {{200}, "2.01"},
    };
    // No code stands in two of these rows, so their order does not matter. A type in none of them,
    // such as 1, is expected to have 0.
    const std::vector<ValueRule<std::uint32_t>> finishBaud = {
        {{26, 102, {119, 125}, 136, 137, {146, 148}, 150, 152, 153, 157, 158, 160, 162, 163, {169, 175}, 178, 209, 215,
          216, {218, 220}, 223, 224, 227, 239, {241, 248}},
         115200},
        {{28, 38, 176}, 4800},
        {{29, 30, 34, 37, 42, 99, 135, 140}, 19200},
        {{240}, 57600},
    };
    // The first row covers every code and acts as the default, so it must stay first; placed last
    // it would turn every limit into 75000. Type 1 matches only that row and keeps 75000, 28 goes
    // from 75000 to 15000, and 165 ends at 120000. The fallback of 0 passed in the loop below is
    // never the result here.
    const std::vector<ValueRule<std::uint32_t>> finishLimit = {
        {{{0, 65535}}, 75000},
        {{28, 38, 176}, 15000},
        {{29, 30, 37, 42}, 45000},
        {{26, 34, 39, 41, 99, 100, 105, 137, {146, 148}, 152, 153, 157, 158, {169, 175}, 178, 209, 215, 216, {218, 220},
          223, 224, {241, 248}},
         32000},
        {{160, 162, 163}, 50000},
        {{165}, 120000},
        {{131, 144, 154, 191}, 90000},
    };
    // The first matching row of the self-finish wait's table applies: reversed here.
    const std::vector<ValueRule<FinishWatch>> watch = {
        {{26, 34, 99, 137, {146, 148}, 152, 153, 157, 158, 160, 162, 163, {169, 175}, 178, 209, 215, 216, {218, 220},
          223, 224, {241, 248}},
         FinishWatch::ReadyRestartEntry},
        {{28, 38, 176}, FinishWatch::ReadyKeepEntry},
        {{39, 100}, FinishWatch::ModuleStatus},
        {{131, 144, 154, 191}, FinishWatch::NetworkReturn},
        {{41, 105, 165}, FinishWatch::UsbReturn},
        {{29, 30, 37, 42, 135, 140, 227, 240}, FinishWatch::Prompt},
        {{102, {119, 125}, 136, 150, 239}, FinishWatch::RunText},
    };
    // Two single codes and a third with a longer time. A type between 138 and 159, such as 140,
    // expects 0, which stands for no return as a new USB device.
    const std::vector<ValueRule<std::uint32_t>> usbReturn = {{{138, 159}, 30000}, {{189}, 45000}};
    // The words and the divisors below are grouped differently but name the same codes. Types 2
    // and 12 share the divisor 2 and yet have different words, so neither column can be worked out
    // from the other. A type added to one list has to be added to the other, and to the "speed
    // increase" rule of the test above.
    const std::vector<ValueRule<std::uint16_t>> increaseWord = {
        {{1, 58}, 0xFFF6}, {{2, 11, 45}, 0xFFF3}, {{7}, 0xFFD9},
        {{12, 25, 27, 29, 30, 33, 36, 37, 40, 42, 61}, 0xDD0F},
        {{28, 38, 118, 126, 134, 135, 140, 151, 176, 240}, 0x080B},
    };
    const std::vector<ValueRule<std::uint16_t>> increaseDivisor = {
        {{2, 11, 45, 12, 25, 27, 29, 30, 33, 36, 37, 40, 42, 61}, 2}, {{1, 58}, 3}, {{7}, 12},
        {{28, 38, 118, 126, 134, 135, 140, 151, 176, 240}, 1},
    };
    // Every column is checked for each code, and the code is added to the message because the
    // compared expressions alone do not show which type failed.
    for (const std::uint16_t code : codesToAsk()) {
        const DeviceTraits& t = deviceTraits(code);
        EXPECT_EQ(t.lowestVersion, valueOf(lowest, code, std::string_view{})) << code;
        EXPECT_EQ(t.finishBaud, valueOf(finishBaud, code, 0u)) << code;
        EXPECT_EQ(t.finishLimitMs, valueOf(finishLimit, code, 0u)) << code;
        // Port is the value for types that no row names, so a type without a finish watch of its
        // own is still expected to have one.
        EXPECT_EQ(t.finishWatch, valueOf(watch, code, FinishWatch::Port)) << code;
        EXPECT_EQ(t.usbReturnMs, valueOf(usbReturn, code, 0u)) << code;
        EXPECT_EQ(t.speedIncrease.word, valueOf(increaseWord, code, std::uint16_t{0})) << code;
        EXPECT_EQ(t.speedIncrease.divisor, valueOf(increaseDivisor, code, std::uint16_t{0})) << code;
    }
    // One type from inside each run stands for it: 167 for 166 to 168 and 212 for 210 to 214. The
    // first group allows ten times as long for the first part as for later ones, the second group
    // the same for both.
    const LongCommandLimits panels = deviceTraits(167).longCommands;
    EXPECT_EQ(panels.firstPartMs, 60000u);
    EXPECT_EQ(panels.laterPartsMs, 6000u);
    const LongCommandLimits keypads = deviceTraits(212).longCommands;
    EXPECT_EQ(keypads.firstPartMs, 4000u);
    EXPECT_EQ(keypads.laterPartsMs, 4000u);
}

// Ties together three things that must agree for a raise: the console line, the bytes sent to the
// device and the divisor for the port. If the device were told one speed and the port set to
// another, the two could no longer talk.
TEST(DeviceTable, SpeedRaisesSendTheBootLoadersSettingAndNameTheirSpeed) {
    struct Case {
        std::uint16_t type;
        std::string_view line;
        std::array<std::uint8_t, 3> command;
        std::uint16_t divisor;
    };
    // The speed in each line is 115200 over the divisor: 18 gives 6400, 6 gives 19200, 3 gives
    // 38400 and 1 gives 115200. The command bytes do not follow from the divisor alone: 49 and
    // kDirect199 both go to 19200 with divisor 6, but one is sent 0x00, 0x1A and the other 0x01,
    // 0x34.
    const Case cases[] = {
        {21, "Setting up RS 6400 bps", {0x3A, 0x00, 0x4E}, 18},
        {34, "Setting up RS 115200 bps", {0x3A, 0x0B, 0x08}, 1},
        {149, "Setting up RS 115200 bps", {0x3A, 0x0B, 0x08}, 1},
        {49, "Setting up RS 19200 bps", {0x3A, 0x00, 0x1A}, 6},
        {92, "Setting up RS 19200 bps", {0x3A, 0x00, 0x1A}, 6},
        {52, "Setting up RS 38400 bps", {0x3A, 0x00, 0x0D}, 3},
        {kDirect199, "Setting up RS 19200 bps", {0x3A, 0x01, 0x34}, 6},
    };
    for (const Case& c : cases) {
        const auto raise = SpeedRaiseFor(c.type);
        // Has to be an assertion that ends the test, because the lines after it read through the
        // optional, which is undefined when it is empty.
        ASSERT_TRUE(raise.has_value()) << c.type;
        EXPECT_EQ(raise->line, c.line) << c.type;
        EXPECT_EQ(raise->command, c.command) << c.type;
        EXPECT_EQ(raise->divisor, c.divisor) << c.type;
    }
    // A raise at a speed without a console line would go unannounced.
    for (const std::uint16_t code : codesToAsk()) {
        // Runs over all asked codes, so types with a raise that have no row above, such as 90 or
        // 112, are at least known to have a line. Codes without a raise are skipped.
        if (const auto raise = SpeedRaiseFor(code)) {
            EXPECT_FALSE(raise->line.empty()) << code;
        }
    }
    // The mapped code matters here: the same device has a raise as kDirect199, when programmed
    // directly, and none as 199.
    EXPECT_FALSE(SpeedRaiseFor(199).has_value()) << "on the bus 199 keeps its speed";
}

// Looks for combinations of columns that contradict each other, whatever the single values are.
// Some rules hold both ways and are written as an equality, others only one way and are written as
// a condition, so the form of each check is part of the rule.
TEST(DeviceTable, ColumnsThatDependOnEachOtherAgree) {
    // The four families whose boot loader is entered over USB. A new family of that kind must be
    // added here, or its types fail the comparison with the HID column below.
    const auto usbFamily = [](EntryFamily f) {
        return f == EntryFamily::UsbPresencePoll || f == EntryFamily::UsbWake || f == EntryFamily::NetworkModule ||
               f == EntryFamily::UsbInLoader;
    };
    for (const std::uint16_t code : codesToAsk()) {
        const DeviceTraits& t = deviceTraits(code);
        // Reached over USB exactly when the family enters its boot loader over USB.
        EXPECT_EQ(t.hid != HidLayout::None, usbFamily(t.entry)) << code;
        // Three ways of watching the end of programming that need the device to be reached over
        // USB.
        const bool watchedOverUsb = t.finishWatch == FinishWatch::UsbReturn ||
                                    t.finishWatch == FinishWatch::NetworkReturn ||
                                    t.finishWatch == FinishWatch::ModuleStatus;
        // Holds one way only. Each of these traits needs a HID layout, but a type can have a
        // layout and none of them: 141 has chunked reports, is not kept open and has the ordinary
        // port watch.
        if (t.keepHid || t.watchedLeaving || t.usbReturnMs != 0 || watchedOverUsb) {
            EXPECT_NE(t.hid, HidLayout::None) << code;
        }
        // The bus scan finds each expander one way, and updates it one way.
        if (t.busExpander) {
            // Also one way: 189 is a bus type without being an expander.
            EXPECT_TRUE(t.onPanelBus) << code;
            // Two flags that differ mean exactly one is set. Expanders such as 190 are updated as
            // a group, while 193 to 207 are switched into ISP mode; with both or neither set, an
            // expander would have two ways of being updated or none.
            EXPECT_NE(t.groupUpdated, t.switchedIntoIsp) << code;
        } else {
            // For types that are not expanders none of the three flags may be set, since they
            // describe steps of the bus scan and update.
            EXPECT_FALSE(t.groupUpdated || t.rangeScanned || t.switchedIntoIsp) << code;
        }
        if (t.rangeScanned) {
            // The reverse is not required: 159 is updated as a group but is not scanned by range.
            EXPECT_TRUE(t.groupUpdated) << code;
        }
        // The wake-up and meeting of the common burst family belong to it alone.
        if (t.entry != EntryFamily::CommonBurst) {
            // None and Challenge act as the resting values of these two columns. Challenge on a
            // type outside the family therefore says nothing about how that type is met.
            EXPECT_EQ(t.burstWake, BurstWake::None) << code;
            EXPECT_EQ(t.burstMeeting, BurstMeeting::Challenge) << code;
        }
        // A shared entry is the entry of a type of the same family that has its own.
        if (t.entryAs != 0) {
            // A nonzero entryAs names the type whose entry is used, and 0 means the type has its
            // own. The named type must itself have 0, so sharing is one step deep and a lookup
            // never has to follow a chain or meet a loop.
            const DeviceTraits& shared = deviceTraits(t.entryAs);
            EXPECT_EQ(shared.entry, t.entry) << code;
            EXPECT_EQ(shared.entryAs, 0) << code;
        }
        // A type the run can enter is one the catalogue names (30199 is its 199).
        if (t.entry != EntryFamily::None) {
            // The catalogue is asked for 199 because the mapped code is not a number of its own
            // there. The check goes one way: a catalogued type whose entry family is None passes
            // without being asked about.
            EXPECT_TRUE(DeviceCatalogue::find(code == kDirect199 ? 199 : code).has_value()) << code;
        }
    }
}

} // namespace
} // namespace isp
