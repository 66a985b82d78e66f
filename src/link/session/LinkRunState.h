#pragma once
#include <cstdint>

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

/// The part of the run state the link layer reads and writes: the device it talks to, the
/// countdown every wait runs on, the stop, and how the line is shaped. `RunState` adds the rest.
struct LinkRunState {
    std::uint16_t deviceType = 0;   ///< type of the firmware in memory; 0 = none loaded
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

    bool autoMode = false;   ///< nobody answers questions: the run was started with an automatic keyword
    bool ispEntered = false; ///< a boot loader of this run has answered
    std::uint16_t busAddress = 0;

    // Link shaping
    bool hidPacketMode = false;
    bool hidRestartMark = false;
    bool scrambleOn = false;
    std::uint32_t scrambleState = 0;
    std::uint8_t partIndex = 0; ///< part of a part-table image being handled; its forwarding level

    std::uint32_t exitCode = 0; ///< result class in the low byte, option letter in the second

    bool operator==(const LinkRunState&) const = default;
};

} // namespace isp
