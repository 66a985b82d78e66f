#pragma once
#include <cstdint>
#include <optional>

#include "link/FrameKind.h"
#include "platform/SerialBackend.h"
#include "sim/DeviceConfig.h"

namespace isp::sim {

/// How the running firmware is asked to start its boot loader.
enum class EntryRequest : std::uint8_t {
    Phrase,  ///< a byte sequence on the line (its frame, if any, says `requestFrame`)
    Service, ///< the operator runs a service function on the device (`Device::serviceFunction`)
    None,    ///< only a power cycle starts the boot loader
    Checked, ///< a fixed request, answered with a fixed reply; the tool's checked answer starts it
    Card,    ///< a card on a panel's module bus: its address and command, answered by address and reply
    Sealed,  ///< a sealed wake-up, answered sealed; the answer sent back sealed starts it
};

/// How the boot loader makes itself known once it runs.
enum class LoaderStart : std::uint8_t {
    Prompt,        ///< "?" until the tool speaks
    Announce,      ///< "????????" bursts, then the scrambler state is agreed
    PlainAnnounce, ///< "?" bursts, then 00 01 .. 0F unscrambled
    Challenge,     ///< "ISP", eight bytes and CR, then announces after the right answer
    Quiet,         ///< says nothing; waits for the start request
    Ready,         ///< confirms unasked with the text of its memory's size, then takes commands
};

/// The entry side of one device family as the device sees it: where its firmware listens,
/// what it listens for, and how its boot loader starts after the request and after a power-up.
struct FamilyProfile {
    EntryRequest request = EntryRequest::Phrase;
    std::uint32_t requestBaud = 115200;
    SerialParity requestParity = SerialParity::None;
    /// How the request arrives: raw bytes, a frame of the family, or a boot-loader packet.
    enum class Carrier : std::uint8_t { Raw, Frame, Packet } carrier = Carrier::Raw;
    LoaderStart start = LoaderStart::Prompt;
    std::uint32_t startBaud = 115200;   ///< where the boot loader speaks after the request
    LoaderStart restartStart = LoaderStart::Prompt;
    std::uint32_t restartBaud = 115200; ///< where it speaks after a power-up
    bool scrambled = true;              ///< agrees a scrambler state with "C4" and the state
    /// What a restart after a write brings: the firmware, or the boot loader finishing the
    /// update by itself and then starting as after a power-up, or the firmware saying "run", or
    /// the boot loader finishing by itself, saying "rdy" and then starting as after a power-up.
    enum class Finish : std::uint8_t { Firmware, InLoader, SaysRun, SaysReady } finish = Finish::Firmware;
    FrameKind frame = FrameKind::Raw;   ///< frames around commands and replies
    /// With `Finish::InLoader`: how long after the restart the boot loader comes back (0: at once).
    std::uint32_t selfFinishMs = 0;
    /// A tester: its reset request makes it restart, its USB serial port vanishing meanwhile.
    bool resetsOnRequest = false;
    /// Behind a USB-serial converter: once the boot loader has confirmed its start, the device
    /// restarts and its port vanishes from the system for a while.
    bool behindConverter = false;
    /// A control panel on a tester bus: the bus answers its query and, asked again once
    /// armed, resets the panel the same way.
    bool busResets = false;
    /// A reset brings the boot loader up instead of the firmware.
    bool resetIntoLoader = false;
    /// Blocks at the start of the memory that hold the boot loader itself, whatever the layout
    /// (0: the layout's own); the tool neither checks nor writes them.
    std::uint32_t loaderBlocks = 0;
    /// Never sent an erase: the boot loader erases its program memory itself before the first
    /// block written after it started, so blocks the tool skips as empty end up empty.
    bool erasesItself = false;
    /// The family's ISP module answers "Y" in this format, whatever the device was given.
    std::optional<IspReplyFormat> ispFormat;
};

/// The profile of a device type of the single-request families, the common burst family and
/// the families entered by a device routine, and those with procedures of their own that need
/// no USB or bus (the sealed wake among them); nothing for the types this simulator does not play.
std::optional<FamilyProfile> familyProfile(std::uint16_t type);

/// The speed a boot loader takes from the word of a speed command (":" and the word), or 0
/// for a word it does not know.
std::uint32_t speedOfWord(std::uint16_t word);

} // namespace isp::sim
