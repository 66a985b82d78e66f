#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/CheckConstants.h"
#include "config/CycleConstants.h"
#include "config/EntryConstants.h"
#include "config/PermissionConstants.h"
#include "config/SealedKeys.h"
#include "config/SerialNumberConstants.h"

namespace isp {

/// A settings file that cannot be used; the text names the file, the line and the key.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Settings and device constants. Defaults are compiled in from config/*.toml; an override
/// file may replace any key. Each field documents the key it comes from.
struct Settings {
    // Out of line: the members' own copies and moves are long, and every user would emit them.
    Settings();
    Settings(const Settings&);
    Settings(Settings&&) noexcept;
    Settings& operator=(const Settings&);
    Settings& operator=(Settings&&) noexcept;
    ~Settings();

    struct Firmware {
        std::uint32_t imageKeySeed = 0; ///< firmware.imageKeySeed
        std::uint32_t checkSeed = 0;    ///< firmware.checkSeed
        std::string legacyVersionFile;  ///< firmware.legacyVersionFile
    } firmware;

    struct Service {
        std::string code;       ///< service.code: 7 printable characters
        std::string markerPath; ///< service.markerPath; empty = platform default
    } service;

    struct Link {
        std::uint32_t scramblerStep = 0;  ///< link.scramblerStep
        std::uint32_t scramblerStart = 0; ///< link.scramblerStart
    } link;

    struct Usb {
        std::uint16_t MakerVendorId = 0; ///< usb.vendorId: the vendor identifier the maker's USB devices report
        std::string backend = "hidapi"; ///< usb.backend: "hidapi", or "sim:PATH" for isp-devsim --usb at PATH
    } usb;

    struct FileServer {
        std::string folder; ///< fileServer.folder: where panels' files are read; empty = the working directory
    } fileServer;

    struct Unattended {
        /// unattended.answerLimitMs: how long an automatic run keeps repeating a request to a
        /// device that gives no valid answer before the run ends as failed
        std::uint32_t answerLimitMs = 30'000;
    } unattended;

    EntryConstants entry; ///< [entry]: device constants of the boot-loader entry
    UnlockConstants unlock;   ///< [unlock]: flash unlock keys of the erase
    ClosingConstants closing; ///< [closing]: commands after the last step of the memory cycle
    OptionRegisterConstants optionRegisters; ///< [optionRegisters]: commands of the option-register checks
    ReadUnlockConstants readUnlock;          ///< [readUnlock]: sums of the read-unlock exchange
    SealedKeys sealed;                       ///< [sealed]: keys of the sealed wake-up packets
    SerialNumberConstants serialNumber;      ///< [serialNumber]: the authorisation value's mixing
    PermissionConstants permission;          ///< [permission]: the in-house permission server and its protocol
    RegionUpdateConstants regionUpdate;      ///< [regionUpdate]: the answer of a protected-region update

    /// [ports]: "COM5" -> "/dev/ttyUSB0".
    std::map<std::string, std::string> ports;

    /// The service marker file, with the platform default applied.
    [[nodiscard]] std::string serviceMarkerPath() const;
};

/// The compiled-in defaults, then `overrideText` applied key by key. `sourceName` names the
/// override in error messages. Throws SettingsError.
Settings loadSettings(std::string_view overrideText = {}, std::string_view sourceName = {});

/// The defaults, then the file at `file` when one is given. Throws SettingsError, also when
/// the file cannot be read.
Settings loadSettingsFile(const std::optional<std::filesystem::path>& file);

/// The override file that applies: the path in ISP_CONFIG when that is set (`envValue`), else
/// isp.toml in `exeDir` when it exists, else none.
std::optional<std::filesystem::path> settingsOverrideFile(const std::filesystem::path& exeDir,
                                                          const char* envValue);

} // namespace isp
