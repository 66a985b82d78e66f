#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/DeviceConfig.h"
#include "sim/PermissionServer.h"

namespace isp::devsim {

/// A command line that cannot be used; the text says what to change.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What isp-devsim was asked to do.
struct DevsimOptions {
    std::uint16_t type = 0;
    std::string image;            ///< plain image file the device holds at the start
    std::string kind;             ///< sized, block or parts; empty: from the image's length
    std::uint32_t layout = 0;     ///< memory of an erased device without an image
    std::string link;             ///< symbolic link to the pseudo-terminal
    std::string usbSocket;        ///< a USB device served at this local socket instead
    std::string memoryOut;        ///< program memory written here at exit
    std::string config;           ///< settings override file
    std::vector<std::string> knows;
    bool pace = false;
    bool exitAfterRestart = false;
    bool cycleOnOpen = false;
    bool help = false;
    std::string version;          ///< firmware version the device reports
    sim::IspModule module;
    sim::DeviceFaults faults;
    bool startInLoader = false;
    std::uint8_t cardAddress = 0; ///< cards on a panel's module bus: the address it answers at
    std::optional<std::uint32_t> firmwareBaud; ///< the running firmware listens only at this speed
    std::uint32_t serialNumber = 1;  ///< the serial number the firmware reports
    bool serialNumberBroken = false; ///< ... with a check that does not match it
    std::vector<std::string> fetch; ///< a panel of types 166-168 fetches these files from the tool's file server
    std::string fetchedOut;         ///< folder the fetched files are written to; empty: not written
    std::optional<std::uint16_t> permissionPort; ///< the permission server listens at 127.0.0.1 and this port
    sim::PermissionAnswer permissionAnswer = sim::PermissionAnswer::Grant; ///< ... and answers so

    /// One expander of a simulated bus: its type and address.
    struct BusEntry {
        std::uint16_t type = 0;
        std::uint16_t address = 0;
    };
    std::vector<BusEntry> bus; ///< a panel's RS-485 bus of expanders instead of one device
    /// The block image that the expanders of a type, or the one at an address, run at the start.
    struct BusImage {
        std::uint16_t type = 0;
        std::optional<std::uint16_t> address; ///< none: every expander of the type
        std::string file;
    };
    std::vector<BusImage> busImages;
};

/// Reads the arguments after the program name. Throws UsageError.
DevsimOptions parseDevsimOptions(const std::vector<std::string>& args);

/// The usage text.
const char* devsimUsage();

} // namespace isp::devsim
