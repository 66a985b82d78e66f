#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/ContainerFormat.h"

namespace isp::sim {

using Bytes = std::vector<std::uint8_t>;

/// The steps of a memory cycle where a boot loader can hang.
enum class CyclePhase : std::uint8_t { Erase, Write, Verify };

/// Ways a simulated device misbehaves; each one can be switched on alone.
struct DeviceFaults {
    bool silent = false;        ///< hears everything, answers nothing, ever
    bool refuseAll = false;     ///< the boot loader answers every command with "-"
    unsigned noiseEvery = 0;    ///< every n-th byte the device sends is replaced by line noise (0: never)
    unsigned dropEvery = 0;     ///< every n-th byte from the tool is lost before the device hears it (0: never)
    std::optional<unsigned> silentAfterBlocks; ///< stops answering after this many block writes
    std::uint32_t lateMs = 0;   ///< every answer of the boot loader leaves this much later
    bool refuseRecord = false;  ///< the boot loader answers the version record request "W" with "-"
    unsigned ignoredRestores = 0; ///< the running firmware leaves this many default-settings restores unanswered
    /// The boot loader hangs at the first command of this step: it answers nothing from then on
    /// (the verify step starts with the first block check after a block was written).
    std::optional<CyclePhase> silentFrom;
    /// The n-th block of every write pass is stored with one bit flipped and acknowledged all the
    /// same, as a weak memory cell would be (0: never).
    unsigned flipBitInBlock = 0;
    bool flipBitOnce = false;   ///< ... in the first write pass only: a second attempt writes it well
    /// Each byte on the line, either way, is hit by noise with a chance of one in n (0: never).
    unsigned lineNoise = 0;
    /// The cable is pulled after this many block writes: the device is gone from the line.
    std::optional<unsigned> unplugAfterBlocks;
    /// This many bytes of the garbage a line carries while a device powers up come before the
    /// first thing the device sends.
    unsigned junkBeforeFirstReply = 0;
};

/// The format of the ISP module's answer to "Y".
enum class IspReplyFormat : std::uint8_t {
    OldModule, ///< "103" and 0x94: the oldest modules
    v,         ///< "v" d.dd and a sum: 6 bytes, no hardware code
    W,         ///< "W" d.dd, an 8-bit code and a sum: 7 bytes
    Y,         ///< "Y" d.dd, a 16-bit code (high first) and a sum: 8 bytes
    L,         ///< "L" d.dd, a 16-bit code, the variant and a sum: 9 bytes
    V,         ///< "V" d.dd, a 16-bit code, two bytes and their complements: 11 bytes
};

/// What the boot loader's ISP module says about itself and the registers beside the memory.
struct IspModule {
    std::string version = "1.10"; ///< "d.dd"; "5.00" and above are the newer boot loaders
    IspReplyFormat format = IspReplyFormat::Y;
    std::optional<std::uint16_t> hardwareCode; ///< reported type; none: the device type
    std::uint8_t variant = 0xFF;               ///< "L" replies only
    /// The 8-byte option word of the "REG" reply (all FF: none set).
    std::array<std::uint8_t, 8> optionWord = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool optionsProtected = false;             ///< option registers start protected
    /// The option bytes the registers hold; none: those the firmware it is meant to run expects
    /// (the last 7 data bytes of the first known image, else of the start image).
    std::optional<std::array<std::uint8_t, 7>> optionBytes;
};

/// Everything that makes one simulated device: its type, its memory and what it holds, its
/// boot loader, its faults. The memory is sized by the layout (sized images), by `blocks`
/// (block images) or by `parts` (part-table images); `image` fills it, else it is erased.
struct DeviceConfig {
    std::uint16_t type = 1;
    EntryKind kind = EntryKind::Sized;
    std::uint32_t layout = 0;          ///< sized: the data length of the layout
    std::uint32_t blocks = 0;          ///< block image: 128-byte blocks of program
    std::vector<std::uint32_t> parts;  ///< part-table image: blocks of each part (one processor each)

    /// The plain image data the device holds at the start (as `isp-pack image` writes it);
    /// empty: the memory starts erased. When given, its length decides the layout.
    Bytes image;
    /// Rewrites the version ("d.dd") in the information record the device holds; empty: as held.
    std::string version;
    /// Firmware the device can be programmed with. A restart after a write finds the image
    /// whose program equals the memory and takes the rest of it (check table, record, option
    /// bytes) as its own: the running firmware knows its version; the blocks alone do not say it.
    std::vector<Bytes> knownImages;

    IspModule module;
    DeviceFaults faults;
    bool startInBootLoader = false; ///< starts as after a power-up into the boot loader
    /// The running firmware hears its entry request only at this speed instead of its family's
    /// (a device whose firmware was built for another line speed).
    std::optional<std::uint32_t> requestBaud;
    /// Cards on a panel's module bus: the address the card answers at (0..15).
    std::uint8_t cardAddress = 0;
    /// Expanders on a panel's RS-485 bus: the address whose frames the boot loader takes.
    std::uint16_t busAddress = 0;
    /// Devices that carry a serial number: the number their firmware reports, and whether its
    /// check half is wrong (a number lost from the device's memory).
    std::uint32_t serialNumber = 1;
    bool serialNumberBroken = false;
    std::uint32_t serialKey = 0x5A17C3E9; ///< the key the device reports with its number

    /// A device of `type` holding `image` (plain data of a sized, block or part-table image).
    static DeviceConfig holding(std::uint16_t type, Bytes image, EntryKind kind = EntryKind::Sized);
    /// An erased device of `type` with the memory of a sized layout.
    static DeviceConfig erased(std::uint16_t type, std::uint32_t layout);
};

} // namespace isp::sim
