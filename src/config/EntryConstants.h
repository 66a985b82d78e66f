#pragma once
#include <cstdint>
#include <vector>

namespace isp {

/// Device constants of the boot-loader entry, from the [entry] section of the settings: the
/// requests each family's running firmware takes as the order to start its boot loader, and
/// the constants of the boot loaders' start-up exchanges. The device firmware defines them;
/// the simulated devices read the same keys. Byte strings are exact; their lengths are
/// checked when the settings are read.
struct EntryConstants {
    using Bytes = std::vector<std::uint8_t>;

    Bytes startRequest; ///< entry.startRequest
    Bytes phrase1; ///< entry.phrase1
    Bytes phrase58; ///< entry.phrase58
    Bytes phrase5; ///< entry.phrase5
    Bytes phrase6; ///< entry.phrase6
    Bytes phrase57; ///< entry.phrase57
    Bytes phrase9; ///< entry.phrase9
    Bytes phrase10; ///< entry.phrase10
    Bytes phrase11; ///< entry.phrase11
    Bytes phrase13; ///< entry.phrase13
    Bytes phrase18; ///< entry.phrase18
    Bytes request24; ///< entry.request24
    Bytes request34; ///< entry.request34
    Bytes request43; ///< entry.request43
    Bytes text46; ///< entry.text46
    Bytes text47; ///< entry.text47
    Bytes request50; ///< entry.request50
    Bytes request62; ///< entry.request62
    Bytes phrase63; ///< entry.phrase63
    Bytes phrase66; ///< entry.phrase66
    Bytes command87; ///< entry.command87
    Bytes request116; ///< entry.request116
    Bytes request157; ///< entry.request157
    Bytes request161; ///< entry.request161
    Bytes request178; ///< entry.request178
    Bytes phrase26; ///< entry.phrase26
    Bytes request94; ///< entry.request94
    Bytes command95; ///< entry.command95
    Bytes burstRequest; ///< entry.burstRequest
    Bytes request91; ///< entry.request91
    Bytes phrase67; ///< entry.phrase67
    Bytes phrase89; ///< entry.phrase89
    Bytes phrase199; ///< entry.phrase199
    Bytes request199; ///< entry.request199
    Bytes phrase90; ///< entry.phrase90
    Bytes phrase93; ///< entry.phrase93
    Bytes phrase112; ///< entry.phrase112
    Bytes phrase126; ///< entry.phrase126
    Bytes phrase132; ///< entry.phrase132
    Bytes phrase143; ///< entry.phrase143
    Bytes phrase149; ///< entry.phrase149
    Bytes challengePrefix; ///< entry.challengePrefix
    Bytes phrase12; ///< entry.phrase12
    Bytes phrase29; ///< entry.phrase29
    Bytes phrase21; ///< entry.phrase21
    Bytes phrase22; ///< entry.phrase22
    Bytes phrase35; ///< entry.phrase35
    Bytes phrase49; ///< entry.phrase49
    Bytes phrase52; ///< entry.phrase52
    Bytes phrase65; ///< entry.phrase65
    Bytes phrase92; ///< entry.phrase92
    Bytes phrase3; ///< entry.phrase3
    Bytes phrase8; ///< entry.phrase8
    Bytes request7; ///< entry.request7
    Bytes reply7; ///< entry.reply7
    Bytes answerPrefix7; ///< entry.answerPrefix7
    Bytes phrase19; ///< entry.phrase19
    Bytes phrase19Second; ///< entry.phrase19Second
    Bytes phrase56; ///< entry.phrase56
    Bytes phrase104; ///< entry.phrase104
    Bytes request135a; ///< entry.request135a
    Bytes request135b; ///< entry.request135b
    Bytes request135c; ///< entry.request135c
    Bytes request240; ///< entry.request240
    Bytes phrase254; ///< entry.phrase254
    Bytes phrase255; ///< entry.phrase255
    Bytes cardCommand14; ///< entry.cardCommand14
    Bytes cardReply14; ///< entry.cardReply14
    Bytes cardCommand15; ///< entry.cardCommand15
    Bytes cardReply15; ///< entry.cardReply15
    Bytes cardCommand16; ///< entry.cardCommand16
    Bytes cardReply16; ///< entry.cardReply16
    Bytes cardCommand20; ///< entry.cardCommand20
    Bytes cardReply20; ///< entry.cardReply20
    Bytes cardCommand59; ///< entry.cardCommand59
    Bytes cardReply59; ///< entry.cardReply59
    Bytes phrase17; ///< entry.phrase17
    Bytes testerReset; ///< entry.testerReset
    Bytes testerBusQuery; ///< entry.testerBusQuery
    Bytes usbWake41; ///< entry.usbWake41
    Bytes usbWake105; ///< entry.usbWake105
    Bytes usbWake165; ///< entry.usbWake165
    Bytes usbWake141; ///< entry.usbWake141
    Bytes usbWake142; ///< entry.usbWake142
    Bytes usbWake262; ///< entry.usbWake262
    Bytes usbWake131; ///< entry.usbWake131
    Bytes usbWake144; ///< entry.usbWake144
    Bytes usbWake154; ///< entry.usbWake154
    Bytes usbWake191; ///< entry.usbWake191
    Bytes usbNetworkWake; ///< entry.usbNetworkWake

    std::uint8_t challengeState = 0;     ///< entry.challengeState: start of the challenge answer's state byte
    std::uint8_t challengeAddend = 0;    ///< entry.challengeAddend: addend of the challenge answer
    std::uint32_t scrambledStartState = 0; ///< entry.scrambledStartState: scrambler state of the announcement answer
    std::uint8_t checkSeed7 = 0;   ///< entry.checkSeed7: start of the check byte of type 7's answer
    std::uint8_t checkAddend7 = 0; ///< entry.checkAddend7: addend of that check byte
};

} // namespace isp
