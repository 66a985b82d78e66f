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
    // Results and answers
    std::array<std::uint8_t, 10> promptMemory{}; ///< one entry per `PromptSlot`
    std::string randomTag;

    // The fields above and those of the base are shared with the link and transport layers and
    // reset one by one where the driver and the run request say. Those below live in groups by
    // lifetime; each group is reset by one assignment where its lifetime starts, so none of its
    // fields can be forgotten. What one call of the driver keeps is in `RunMarks`.

    /// Never reset: the next speed raise is skipped when the last entry request, of whatever
    /// run, already asked for its speed.
    std::uint16_t speedWord = 0;

    /// The command line, read at start-up.
    struct CommandLine {
        bool fullAuto = false;
        bool restoreDefaultsAuto = false; ///< cleared once the defaults were restored
        std::int32_t comNumber = 0;
        bool comNumberValid = false;
        bool operator==(const CommandLine&) const = default;
    } commandLine;

    /// The firmware in use and the operator's choices a later run offers again; kept while the
    /// program runs.
    struct Choice {
        std::uint16_t firmwareType = 0;   ///< type the current image states; 0 = none
        std::uint16_t firmwareIndex = 1;  ///< 1-based container entry the run uses; 0 = none (further)
        std::uint16_t chosenFirmware = 0; ///< picked in the firmware choice; 0 = none
        std::uint16_t lastChosenType = 0; ///< last type chosen in the device choice
        bool overwriteMode = false;       ///< service override of the device type
        bool labelFrozen = false;         ///< the version label keeps its text while set
        bool libraryScanned = false;      ///< the start-up scan of the container is over
        bool multiFirmware = false;       ///< several firmwares that belong to no set
        std::string firmwarePath;         ///< executable the current image came from; empty = none
        std::uint16_t cardAddress = 255;  ///< 0..15, or 255 for automatic; back to 255 when a firmware is loaded
        bool operator==(const Choice&) const = default;
    } choice;

    /// Reset at each run request.
    struct Request {
        std::int32_t optionLetter = 0;  ///< the device's option variant, the exit code's second byte
        std::uint64_t bytesWritten = 0; ///< memory bytes the run request wrote into the device
        bool exitAfterRun = false;      ///< the program ends after the request; cleared at each pass with a firmware
        bool operator==(const Request&) const = default;
    } request;

    /// What the boot loader and the device reported; reset at each run.
    struct Device {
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
        bool operator==(const Device&) const = default;
    } device;

    /// Reset at each fresh pass: the start of a run, a companion firmware, the next bus position.
    struct Pass {
        bool promptPowerCycle = true;
        bool forceRestartEntry = false;
        bool secondPass = false;
        /// Written and verified in this pass; kept over a re-entry, whose end still reports it.
        bool somethingWritten = false;
        /// Flash-unlock keys sent in this pass (erase and option registers share it); only a
        /// fresh pass forgets them.
        bool flashKeysWritten = false;
        bool operator==(const Pass&) const = default;
    } pass;

    /// Reset at each re-entry of a pass, the fresh pass, the second pass and a restarted pass.
    struct Entry {
        bool restartEntry = false;        ///< decided again before anything reads it
        bool moduleUpdatePending = false;
        bool moduleUpdateAdvised = false; ///< the boot loader should be updated first
        bool programmingStarted = false;
        std::uint8_t cycleAttempts = 0;   ///< attempts of the memory cycle on the current part
        std::uint8_t entryAttempt = 0;    ///< repeated entry attempts of type 199 programmed directly
        char partAnswer = 0;              ///< 'Y' or 'N' once asked for a part-table image; 0 before
        bool operator==(const Entry&) const = default;
    } entry;

    bool operator==(const RunState&) const = default;
};

} // namespace isp
