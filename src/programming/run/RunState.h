#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "link/session/LinkRunState.h"

namespace isp {

/// The state one programming run shares across every step. It lives in `Tool`; every step
/// receives the tool and reads the fields at the moment it needs them. The fields the link
/// layer reads sit in its base.
struct RunState : LinkRunState {
    // Device and link
    std::uint16_t firmwareType = 0; ///< type the current image states; 0 = none

    // Command line and automatic modes
    bool fullAuto = false;
    bool restoreDefaultsAuto = false;
    bool exitAfterRun = false;
    std::int32_t comNumber = 0;
    bool comNumberValid = false;

    // Firmware selection
    std::uint16_t firmwareIndex = 1;  ///< 1-based container entry the run uses; 0 = none (further)
    std::uint16_t chosenFirmware = 0; ///< picked in the firmware choice; 0 = none
    std::uint16_t lastChosenType = 0; ///< last type chosen in the device choice
    bool overwriteMode = false;       ///< service override of the device type
    bool labelFrozen = false;         ///< the version label keeps its text while set
    bool libraryScanned = false;      ///< the start-up scan of the container is over
    bool multiFirmware = false;       ///< several firmwares that belong to no set
    std::string firmwarePath;         ///< executable the current image came from; empty = none

    // Pass control
    bool restartEntry = false;
    bool forceRestartEntry = false;
    bool promptPowerCycle = true;
    bool secondPass = false;
    bool moduleUpdatePending = false;

    // Bus and module addressing
    std::uint16_t cardAddress = 255; ///< 0..15, or 255 for automatic
    std::uint16_t busIndex = 65535; ///< 65535 = not a bus run
    std::uint16_t groupAddress = 1024; ///< the address every expander of the bus hears
    std::array<std::uint8_t, 1024> busResults{};

    // Results and answers
    std::int32_t optionLetter = 0;
    std::array<std::uint8_t, 10> promptMemory{};
    std::string randomTag;

    // Link shaping
    std::uint16_t speedWord = 0;
    std::uint8_t partCount = 1; ///< parts of a part-table image (1 for the other kinds)

    // What the boot loader and the device reported
    std::uint16_t ispType = 0;        ///< device type the boot loader reports; 0 = none
    std::uint8_t ispLanguage = 0xFF;  ///< language variant the boot loader reports; 0xFF = none
    bool lateVariant = false;         ///< the boot loader reported 156, handled as 131
    std::string ispVersion = "000";   ///< three digits, compared as text
    std::string optionText;           ///< option word as hexadecimal digits, with its known name
    std::string optionRegion;         ///< last "REG" reply (12 bytes); empty when not read
    std::string deviceRecord;         ///< the 64-byte information record the device sent
    std::string hardwareRecord;       ///< version record parsed from it; empty until read
    std::uint16_t hardwareType = 0;
    std::uint8_t hardwareLanguage = 0xFF;
    bool deviceClock24 = false;       ///< the device runs at 24 MHz

    // Process result
    std::uint64_t bytesWritten = 0; ///< memory bytes the run request wrote into the device
};

} // namespace isp
