#include "sim/DeviceConstants.h"

#include "app/Settings.h"

namespace isp::sim {
namespace {

/// A phrase and the speed word after it, low byte first.
ConstantBytes withWord(ConstantBytes phrase, std::uint16_t word) {
    if (phrase.empty()) return phrase;
    phrase.push_back(static_cast<std::uint8_t>(word));
    phrase.push_back(static_cast<std::uint8_t>(word >> 8));
    return phrase;
}

ConstantBytes joined(std::initializer_list<ConstantBytes> parts) {
    ConstantBytes out;
    for (const auto& p : parts) {
        if (p.empty()) return {};
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

void add(std::map<std::uint16_t, ConstantBytes>& requests, std::initializer_list<std::uint16_t> types,
         const ConstantBytes& request) {
    if (request.empty()) return;
    for (auto t : types) requests[t] = request;
}

} // namespace

DeviceConstants deviceConstants(const Settings& settings) {
    const EntryConstants& e = settings.entry;
    DeviceConstants c;
    c.scramblerStep = settings.link.scramblerStep;
    c.announceState = e.scrambledStartState;
    c.startRequest = e.startRequest;
    c.challengeState = e.challengeState;
    c.challengeAddend = e.challengeAddend;
    c.challengeCommandPrefix = e.challengePrefix;

    // What each firmware hears last before it starts its boot loader: the phrase and the
    // speed word that tells the boot loader its speed.
    auto& r = c.entryRequests;
    add(r, {1}, withWord(e.phrase1, 0xFFB2));
    add(r, {58}, withWord(e.phrase58, 0xFFB2));
    add(r, {5}, withWord(e.phrase5, 0xFFEC));
    add(r, {6}, withWord(e.phrase6, 0xFFB2));
    add(r, {57}, withWord(e.phrase57, 0xFFB2));
    add(r, {9}, withWord(e.phrase9, 0xFFB2));
    add(r, {10}, e.phrase10);
    add(r, {11}, withWord(e.phrase11, 0xFFB2));
    add(r, {13}, withWord(e.phrase13, 0xFFD9));
    add(r, {18}, withWord(e.phrase18, 0xFFF3));
    add(r, {24, 86}, e.request24);
    add(r, {34, 99}, e.request34);
    add(r, {43}, e.request43);
    add(r, {46}, withWord(joined({{0xFF, 0xFF}, e.text46}), 0xFFF6));
    add(r, {47}, withWord(joined({e.text47, {47}}), 0xFFEC));
    add(r, {48}, withWord(joined({e.text47, {48}}), 0xFFEC));
    add(r, {50}, e.request50);
    add(r, {62}, e.request62);
    add(r, {63, 64}, e.phrase63);
    add(r, {66}, withWord(e.phrase66, 0xFFF6));
    add(r, {87, 96, 98, 130}, e.command87);
    add(r, {116}, e.request116);
    add(r, {157, 158, 218, 219}, e.request157);
    add(r, {161}, e.request161);
    add(r, {178}, e.request178);
    add(r, {26, 137, 160, 162, 163}, e.phrase26);
    add(r, {95, 129}, e.command95);
    add(r, {76, 77, 78, 79, 111, 119, 120, 121, 122, 124, 125, 136, 150, 239}, e.burstRequest);
    add(r, {91, 94, 113, 128, 133}, e.request91);
    add(r, {67}, e.phrase67);
    add(r, {89}, e.phrase89);
    add(r, {90}, e.phrase90);
    add(r, {93}, e.phrase93);
    add(r, {112}, e.phrase112);
    add(r, {126}, e.phrase126);
    // The USB wake requests reach the running firmware as a plain USB message.
    add(r, {41}, e.usbWake41);
    add(r, {105}, e.usbWake105);
    add(r, {165}, e.usbWake165);
    add(r, {141}, e.usbWake141);
    add(r, {142}, e.usbWake142);
    add(r, {262}, e.usbWake262);
    add(r, {131}, e.usbWake131);
    add(r, {144}, e.usbWake144);
    add(r, {154}, e.usbWake154);
    add(r, {191}, e.usbWake191);
    // The keypad's status request, as it reaches the module behind it: the keypad keeps the E1
    // that forwards it.
    add(r, {39, 100}, {0x00, 0x00, 0x00, 0x01, 0x00, 0xBA});
    add(r, {132}, e.phrase132);
    add(r, {143}, e.phrase143);
    add(r, {149}, e.phrase149);
    add(r, {199}, e.phrase199);
    // Families entered by a device routine: the speed setting of the attempt their firmware
    // listens at (see the family rows).
    add(r, {12, 25, 27, 33, 36, 61}, withWord(e.phrase12, 0x8699));
    add(r, {40}, withWord(e.phrase12, 0x8631));
    add(r, {29, 30}, joined({e.phrase29, {0x00}}));
    add(r, {37, 42}, joined({e.phrase29, {0x03}}));
    add(r, {21}, joined({e.phrase21, {0xDB, 0x00}}));
    add(r, {22, 23}, joined({e.phrase22, {0xC0, 0x00}}));
    add(r, {35}, joined({e.phrase35, {0x9A, 0x0E}}));
    add(r, {103}, joined({e.phrase35, {0x9A, 0x0F}}));
    add(r, {127}, joined({e.phrase35, {0x9A, 0x10}}));
    add(r, {49}, joined({e.phrase49, {0xC9, 0x00}}));
    add(r, {52}, joined({e.phrase52, {0xDB, 0x00}}));
    add(r, {65}, joined({e.phrase65, {0xFF, 0xB2}}));
    add(r, {92}, joined({e.phrase92, {0xDB, 0x00}}));
    // Families with procedures of their own.
    add(r, {3}, withWord(e.phrase3, 0xFFF3));
    add(r, {8}, withWord(e.phrase8, 0xFFF3));
    add(r, {7}, e.request7);
    add(r, {19}, withWord(e.phrase19, 0xFFB2));
    add(r, {56}, withWord(e.phrase56, 0xFFB2));
    add(r, {104}, withWord(e.phrase104, 0xFFB2));
    add(r, {135}, e.request135a);
    add(r, {140}, e.request135c);
    add(r, {240}, e.request240);
    // Each firmware hears one speed, and the word that keeps its boot loader there.
    add(r, {254}, withWord(e.phrase254, 0xFFD9)); // 19200
    add(r, {255}, withWord(e.phrase255, 0xFFB2)); // 4800
    add(r, {17, 31, 32}, withWord(e.phrase17, 0xFFF3));
    // Cards answer one command each; those of type 15 are the newer ones that answer the
    // second command the tool asks with first.
    c.cardQuestions[14] = {e.cardCommand14, e.cardReply14};
    c.cardQuestions[15] = {e.cardCommand15, e.cardReply15};
    c.cardQuestions[16] = {e.cardCommand16, e.cardReply16};
    c.cardQuestions[20] = {e.cardCommand20, e.cardReply20};
    for (const std::uint16_t t : {59, 60, 227}) c.cardQuestions[t] = {e.cardCommand59, e.cardReply59};
    c.testerReset = e.testerReset;
    c.testerBusQuery = e.testerBusQuery;
    c.sealedOpenKey = settings.sealed.sendKey;
    c.sealedSealKey = settings.sealed.receiveKey;
    c.checkedReply = e.reply7;
    c.checkedAnswerPrefix = e.answerPrefix7;
    c.checkedSeed = e.checkSeed7;
    c.checkedAddend = e.checkAddend7;

    const UnlockConstants& u = settings.unlock;
    for (const auto* key : {&u.type262First, &u.type262Second, &u.commonFirst, &u.commonSecond, &u.layout63424First,
                            &u.layout63424Second, &u.flashFirst, &u.flashSecond, &u.layout524288First,
                            &u.layout524288Second, &u.types49And92})
        if (!key->empty()) c.flashUnlocks.push_back(*key);
    if (u.flashFirst.size() == 5) std::copy(u.flashFirst.begin() + 1, u.flashFirst.end(), c.flashKey1.begin());
    if (u.flashSecond.size() == 5) std::copy(u.flashSecond.begin() + 1, u.flashSecond.end(), c.flashKey2.begin());
    const ClosingConstants& k = settings.closing;
    for (const auto* key : {&k.layout105671, &k.largeFlash})
        if (!key->empty()) c.closingCommands.push_back(*key);
    c.quietClosing = k.types49And92;

    const OptionRegisterConstants& o = settings.optionRegisters;
    c.optionUnlockA1 = o.groupAFirst;
    c.optionUnlockA2 = o.groupASecond;
    c.optionUnlockAPrime1 = o.groupAPrimeFirst;
    c.optionUnlockAPrime2 = o.groupAPrimeSecond;
    c.groupDUnprotect = o.groupDUnprotect;
    c.readUnlockSum32768 = settings.readUnlock.sum32768;
    c.readUnlockSum65536 = settings.readUnlock.sum65536;
    c.regionUpdate = settings.regionUpdate;
    c.serialNumber = settings.serialNumber;
    return c;
}

} // namespace isp::sim
