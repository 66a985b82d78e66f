#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "config/PermissionConstants.h"
#include "config/SerialNumberConstants.h"
#include "platform/Aes128.h"

namespace isp {
struct Settings;
}

namespace isp::sim {

using ConstantBytes = std::vector<std::uint8_t>;

/// The values a device and the tool must agree on, taken from the tool's settings so both
/// sides always do. A value the settings leave empty is one the device does not check.
struct DeviceConstants {
    std::uint32_t scramblerStep = 0;   ///< link.scramblerStep
    std::uint32_t announceState = 0;   ///< the state the announcement's answer is scrambled from

    /// Per type: the bytes after which its running firmware starts the boot loader (the
    /// phrase and the speed word, or the request), as the device receives them: raw bytes, the
    /// payload of a frame or of a packet, as its family says.
    std::map<std::uint16_t, ConstantBytes> entryRequests;
    ConstantBytes startRequest;        ///< the 16-byte request answered with the confirmation text
    std::uint8_t challengeState = 0;   ///< start of the running byte of the challenge answer
    std::uint8_t challengeAddend = 0;  ///< added to it at every step
    ConstantBytes challengeCommandPrefix; ///< Vg families: the command each answer byte travels in
    /// The checked exchange: the reply to the request, then the answer's fixed start and the
    /// seed and addend of its check byte.
    ConstantBytes checkedReply;
    ConstantBytes checkedAnswerPrefix;
    std::uint8_t checkedSeed = 0;
    std::uint8_t checkedAddend = 0;
    /// Per card type: the command it answers after its address, and its reply.
    struct CardQuestion {
        ConstantBytes command;
        ConstantBytes reply;
    };
    std::map<std::uint16_t, CardQuestion> cardQuestions;
    ConstantBytes testerReset; ///< restarts a tester
    ConstantBytes testerBusQuery; ///< the tester bus's query, and with it its reset
    Aes128Key sealedOpenKey{}; ///< opens the tool's sealed packets: the tool's sending key
    Aes128Key sealedSealKey{}; ///< seals the answers: the tool's receiving key

    std::optional<std::uint8_t> readUnlockSum32768; ///< the eight read-unlock bytes add up to this (layout 32,768)
    std::optional<std::uint8_t> readUnlockSum65536; ///< ... layout 65,536

    /// Commands the boot loader acknowledges before an erase (each pair in order).
    std::vector<ConstantBytes> flashUnlocks;
    ConstantBytes optionUnlockA1, optionUnlockA2;           ///< group A option registers
    ConstantBytes optionUnlockAPrime1, optionUnlockAPrime2; ///< group A' option registers
    ConstantBytes groupDUnprotect;                          ///< the 9-byte unprotect of group D
    std::array<std::uint8_t, 4> flashKey1{0x58, 0x33, 0x02, 0x79}; ///< group B keys after their command byte
    std::array<std::uint8_t, 4> flashKey2{0xCE, 0x18, 0xAE, 0xFC};
    std::vector<ConstantBytes> closingCommands; ///< acknowledged after the write
    ConstantBytes quietClosing; ///< after the last block of types 49 and 92: taken without an answer
    RegionUpdateConstants regionUpdate; ///< the answer a new protected option region must carry
    SerialNumberConstants serialNumber; ///< the authorisation a new serial number must carry
};

/// The constants as the settings give them.
DeviceConstants deviceConstants(const Settings& settings);

} // namespace isp::sim
