#pragma once
#include <cstdint>
#include <string_view>

namespace isp {

/// Type 199 programmed directly rather than over a panel's bus. The table holds it as a code of
/// its own: every question asked by the type after `MappedType` gets its answer here.
inline constexpr std::uint16_t kDirect199 = 30199;

/// The frame family of a device type: its byte layout on the serial line.
enum class FrameKind : std::uint8_t { Raw, Addressed16, Sum8, SLink, Crc32, Addressed0, HexText, Vg };

/// The report layout of a device reached over USB HID.
enum class HidLayout : std::uint8_t { None, Chunked, Single };

/// The procedure that brings a family's running firmware into its boot loader.
enum class EntryFamily : std::uint8_t {
    None, ///< this build cannot enter it
    SingleRequest,
    CommonBurst,
    Routine, ///< a device routine: GSM, several speeds, or a power-cycle announcement
    SpeedDescent,
    CheckedRequest,
    ThreePhrases,
    RotatingRequests,
    RepeatedRequest,
    BusCard, ///< a module at a card address on a panel's bus
    Tester,
    ReplyPolling,
    CountedPolling, ///< reply polling with a counter
    SealedWake,
    UsbPresencePoll,
    UsbWake,
    NetworkModule, ///< USB network modules
    UsbInLoader,   ///< over USB the operator starts the boot loader; the tool sends nothing
    BusExpander,   ///< addressed over a panel's RS-485 bus
};

/// What the operator is told before a restart entry that asks for a power cycle.
enum class RestartPrompt : std::uint8_t { Waiting, PowerCycle, Starting, None };

/// What the operator does by hand before an entry without restart.
enum class ServicePrompt : std::uint8_t { None, ServiceFunctions, ServiceFunction244, PowerCycle, ServiceFunction09 };

/// The wake-up steps of the common burst family that a type takes, as a set of flags.
enum class BurstWake : std::uint8_t {
    None = 0,
    LeadRequest = 1,   ///< a request outside the frame at 115200 bit/s, before everything else
    FFBurst = 2,       ///< 256 single FF bytes and a short request
    ShortRequest = 4,  ///< two FF bytes and a short request
    SlowPhrase = 8,    ///< a text phrase at 1200 bit/s
    PhraseOrReset = 16 ///< the preamble and a phrase; type 199 programmed directly ends with a reset
};
constexpr BurstWake operator|(BurstWake a, BurstWake b) {
    return static_cast<BurstWake>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool takesStep(BurstWake steps, BurstWake step) {
    return (static_cast<std::uint8_t>(steps) & static_cast<std::uint8_t>(step)) != 0;
}

/// How the common burst family meets its boot loader after the wake-up: the start, its speed
/// and its time limit. `Challenge` answers the boot loader's challenge outside restart entry.
enum class BurstMeeting : std::uint8_t {
    Challenge,                  ///< under restart entry the announcement at 115200 bit/s
    ChallengeOrAnnounce4800,    ///< under restart entry the announcement at 4800 bit/s
    Announce4800,
    Announce4800OnPort,
    Announce4800Short,          ///< within 1500 ms
    Announce4800FullAutoLimit,  ///< limited only under full-automatic runs
    PlainAnnounce4800FullAutoLimit,
    Announce9600FullAutoLimit,
    Announce9600NoLimit,
    Announce9600OnPort,
    Announce115200,
    Announce115200OnPort,
};

/// Whether the boot loader confirms the entry with its ready text.
enum class ConfirmRule : std::uint8_t { Always, NotUnderRestart, Never };

/// Whether the erase is preceded by the layouts' common unlock.
enum class CommonUnlock : std::uint8_t { ByLayout, Always, Never };

/// Which option register groups are checked.
enum class OptionRegisterCheck : std::uint8_t { All, None, AllButGroupD };

/// How the second pass sees a self-finishing device come back.
enum class FinishWatch : std::uint8_t {
    Port,              ///< the serial port appears and opens again
    RunText,           ///< "run" straight from the serial port
    Prompt,            ///< "?" straight from the serial port
    UsbReturn,         ///< the USB device leaves and comes back
    NetworkReturn,     ///< as UsbReturn, telling each part it reports updated
    ModuleStatus,      ///< two equal status replies polled over USB
    ReadyKeepEntry,    ///< "rdy"; the next entry is by request
    ReadyRestartEntry, ///< "rdy"; the next entry is by restart
};

/// A boot loader's speed setting (sent after ":", low byte first) and the divisor of 115200
/// the port is opened at afterwards. A divisor of 0: no such change.
struct SpeedSetting {
    std::uint16_t word = 0;
    std::uint16_t divisor = 0;
};

/// Acknowledgement limits of long commands that replace the layout's; 0: the layout's.
struct LongCommandLimits {
    std::uint32_t firstPartMs = 0;
    std::uint32_t laterPartsMs = 0;
};

/// Everything a step decides by the device type. A member's default is the answer for every
/// type the table does not name for it.
struct DeviceTraits {
    // ---- Link ----
    FrameKind frame = FrameKind::Raw;
    bool unframedReplies = false;     ///< its replies come back unframed, its requests do not
    HidLayout hid = HidLayout::None;
    bool usbOrSerial = false;         ///< reached over USB or a serial port: the port dialog offers both
    bool plainLink = false;           ///< its boot loader talks in the clear: no scrambler handshake
    bool slowListener = false;        ///< needs 125 ms after a wake-up or resynchronising sequence
    LongCommandLimits longCommands{};
    bool testerBus = false;           ///< a panel on a tester bus: programmed in parts, slow to answer
    bool reachedThroughModule = false; ///< reached over USB through another module, which forwards to it
    bool forwardsToModules = false;    ///< other modules are reached through it

    // ---- Port dialog ----
    bool slowMode = false; ///< the slow-mode box is offered

    // ---- Boot-loader entry ----
    EntryFamily entry = EntryFamily::None;
    std::uint16_t entryAs = 0;    ///< the type whose entry, within the family, it shares; 0: its own
    bool restartOnly = false;     ///< enters its boot loader only by a restart
    bool fullAutoRestart = false; ///< restart entry under full-automatic runs
    bool cardAddress = false;     ///< sits at a card address the operator chooses
    RestartPrompt restartPrompt = RestartPrompt::Waiting;
    ServicePrompt servicePrompt = ServicePrompt::None;
    BurstWake burstWake = BurstWake::None;
    BurstMeeting burstMeeting = BurstMeeting::Challenge;
    bool bytewiseAnswer = false;      ///< takes the challenge answer one byte per command
    ConfirmRule confirm = ConfirmRule::Always;
    bool confirmUnasked = false;      ///< confirms without the start request
    bool confirmShowsAddress = false; ///< the confirmation names the card address that answered
    bool behindConverter = false;     ///< behind a USB-serial converter that vanishes as it restarts

    // ---- Checks after entry ----
    SpeedSetting speedRaise{};        ///< right after entry
    SpeedSetting speedIncrease{};     ///< once the version policy has decided
    bool onPanelBus = false;          ///< on a panel's bus: the program's own container carries its firmware
    bool dualProcessor = false;       ///< an ISP module with a second processor behind the first
    bool protectedRegion = false;     ///< the command line may set its protected option region
    std::string_view lowestVersion{}; ///< its firmware cannot be downgraded below this; empty: no limit

    // ---- Version policy ----
    bool clock24Hardware = false; ///< a full record of this type means a 24 MHz device
    bool clock12Image = false;    ///< a full image record of this type means a 12 MHz device
    bool needsIspType = false;    ///< its boot loader must report its type, else a conflict

    // ---- Memory cycle ----
    bool noErase = false;
    bool noVerify = false;
    bool writeEveryBlock = false;    ///< blocks of FF are written too
    bool selfFinishing = false;      ///< finishes the update by itself after a restart: a second pass
    bool keepsWindowEnabled = false; ///< the window stays usable while it is written
    bool slowBlankCheck = false;
    CommonUnlock commonUnlock = CommonUnlock::ByLayout;
    bool flashOpenClose = false; ///< its flash is opened before the erase and closed after the write
    bool startsAtBlock24 = false;
    OptionRegisterCheck optionRegisters = OptionRegisterCheck::All;
    bool randomKey = false; ///< a fresh random key at the end of block 127 before every pass

    // ---- Completion ----
    bool keepInLoader = false; ///< stays in its boot loader in the second pass: no restart then
    bool keepHid = false;      ///< the USB device stays selected over the restart
    bool waitForPort = false;  ///< the port stays open: the second pass follows at once
    bool serialNumber = false; ///< its serial number is read after the update
    bool restartMark = false;  ///< a restart mark follows the restart over USB
    bool settle = false;       ///< the line is drained a moment after the restart
    bool restoreDefaults = false;

    // ---- Second pass ----
    bool watchesOwnReturn = false;  ///< the USB and bus families watch for the device themselves
    bool answeredAfterWait = false; ///< after the wait the run goes on as if the entry was answered
    bool entryAfterWait = false;    ///< a restart-only family whose second pass enters again
    std::uint32_t finishBaud = 0;   ///< line speed of the wait in bit/s; 0: the port stays as it is
    std::uint32_t finishLimitMs = 75000;
    FinishWatch finishWatch = FinishWatch::Port;
    bool watchedLeaving = false;    ///< its USB device is watched leaving at the end of the first pass
    std::uint32_t usbReturnMs = 0;  ///< comes back as a new USB device within this; 0: does not

    // ---- Bus expanders ----
    bool busExpander = false;     ///< found and chosen by the bus scan
    bool groupUpdated = false;    ///< its chosen expanders are updated together
    bool rangeScanned = false;    ///< found by range questions; restarts slower
    bool switchedIntoIsp = false; ///< the bus is switched into ISP mode, and kept there by A4
};

} // namespace isp
