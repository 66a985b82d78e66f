#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace isp {

/// Result classes left in the low byte of the process exit code.
enum class ResultClass : std::uint8_t {
    NothingAttempted = 0,
    NoFirmware = 1,
    PortFailed = 2,
    NoBootLoader = 3,
    UpdateFailed = 4,
    AlreadyCurrent = 5,
    Written = 6,
};

/// The state one programming run shares across every step. It lives in `Tool`; every step
/// receives the tool and reads the fields at the moment it needs them.
struct RunState {
    // Device and link
    std::uint16_t deviceType = 0;   ///< type of the firmware in memory; 0 = none loaded
    std::uint16_t firmwareType = 0; ///< type the current image states; 0 = none
    std::uint8_t serialChosen = 0;  ///< 0 none yet, 1 serial port chosen, 2 type 159 serial rather than USB

    // Waits and stop
    bool stopRequested = false;
    std::uint32_t timeoutMs = 0; ///< countdown of the current wait; 0 = no limit
    bool timedOut = false;
    std::uint32_t pumpLastTick = 0; ///< host tick of the last Pump; never reset

    /// The Stop command (button, Esc, tests): every wait ends at its next pump and the run
    /// ends on the stop request.
    void requestStop() {
        timeoutMs = 0;
        timedOut = true;
        stopRequested = true;
    }

    // Command line and automatic modes
    bool autoMode = false;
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
    bool ispEntered = false;
    bool restartEntry = false;
    bool forceRestartEntry = false;
    bool promptPowerCycle = true;
    bool secondPass = false;
    bool moduleUpdatePending = false;

    // Bus and module addressing
    std::uint16_t cardAddress = 255; ///< 0..15, or 255 for automatic
    std::uint16_t busAddress = 0;
    std::uint16_t busIndex = 65535; ///< 65535 = not a bus run
    std::uint16_t groupAddress = 1024; ///< the address every expander of the bus hears
    std::array<std::uint8_t, 1024> busResults{};

    // Results and answers
    std::int32_t optionLetter = 0;
    std::array<std::uint8_t, 10> promptMemory{};
    std::string randomTag;

    // Link shaping
    std::uint16_t speedWord = 0;
    bool hidPacketMode = false;
    bool hidRestartMark = false;
    bool scrambleOn = false;
    std::uint32_t scrambleState = 0;
    std::uint8_t partIndex = 0; ///< part of a part-table image being handled; its forwarding level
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
    std::uint32_t exitCode = 0; ///< result class in the low byte, option letter in the second
    std::uint64_t bytesWritten = 0; ///< memory bytes the run request wrote into the device
};

} // namespace isp
