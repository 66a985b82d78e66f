#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace isp {

/// What one programming run (one call of the driver) keeps between its phases: set by one step,
/// read by a later one (the memory cycle tells completion what it did, the version policy tells
/// the driver what to do next). The driver resets it as a whole when the run starts; what a
/// pass or a re-entry keeps is in `RunState::pass` and `RunState::entry`.
struct RunMarks {
    // Driver
    bool firstPass = true;        ///< the run's firmware still has to be (re)loaded
    bool companionLoaded = false; ///< the version policy loaded a companion firmware itself
    bool successAtEnd = false;    ///< the success text follows the serial-number step
    std::uint32_t progressTotal = 0;
    std::string_view entryProcedure; ///< how the last entry reached the boot loader (a static name)
    std::uint8_t partCount = 1;      ///< parts of a part-table image (1 for the other kinds)

    // Memory cycle
    bool verified = false; ///< written and verified in any pass of this run

    // Bus runs
    std::uint16_t busIndex = 65535;    ///< 65535 = not a bus run
    std::uint16_t groupAddress = 1024; ///< the address every expander of the bus hears
    std::array<std::uint8_t, 1024> busResults{};
    std::uint16_t busDevicesFound = 0; ///< expanders the bus scan found; several are asked about together

    bool operator==(const RunMarks&) const = default;
};

} // namespace isp
