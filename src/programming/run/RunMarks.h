#pragma once
#include <cstdint>
#include <string_view>

namespace isp {

/// The marks one programming run keeps between its phases: set by one step, read by a later
/// one (the memory cycle tells completion what it did, the version policy tells the driver
/// what to do next). The driver resets them at the points where a run starts over.
struct RunMarks {
    // Driver
    bool firstPass = true;        ///< the run's firmware still has to be (re)loaded
    bool companionLoaded = false; ///< the version policy loaded a companion firmware itself
    std::uint8_t entryAttempt = 0;
    bool successAtEnd = false;    ///< the success text follows the serial-number step
    std::uint32_t progressTotal = 0;
    std::string_view entryProcedure; ///< how the last entry reached the boot loader (a static name)

    // Memory cycle
    bool programmingStarted = false; ///< cleared at each pass
    bool somethingWritten = false;   ///< written and verified in this pass
    bool verified = false;           ///< written and verified in any pass of this run
    std::uint8_t cycleAttempts = 0;  ///< attempts of the memory cycle in this pass
    bool flashKeysWritten = false;   ///< flash-unlock keys sent in this pass (erase and option registers share it)

    // Version policy
    bool moduleUpdateAdvised = false; ///< the boot loader should be updated first
    char partAnswer = 0;              ///< 'Y' or 'N' once asked for a part-table image; 0 before

    // Bus runs
    std::uint16_t busDevicesFound = 0; ///< expanders the bus scan found; several are asked about together
};

} // namespace isp
