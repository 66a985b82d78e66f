#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Host.h"
#include "sim/DeviceConfig.h"
#include "sim/DeviceConstants.h"
#include "sim/DeviceFamily.h"
#include "sim/DeviceProcessor.h"
#include "sim/DeviceSealing.h"
#include "sim/DeviceScrambler.h"
#include "sim/FirmwareSettings.h"
#include "sim/FrameReceiver.h"
#include "sim/LoaderPacketReceiver.h"
#include "sim/MemoryMap.h"
#include "sim/SerialLine.h"

namespace isp {
struct Settings;
}

namespace isp::sim {

/// What a device did, for tests and status lines.
struct DeviceCounters {
    unsigned loaderStarts = 0;   ///< times the boot loader started (request, service function, power-up)
    unsigned commands = 0;       ///< boot-loader commands with a good check
    unsigned badPackets = 0;     ///< packets whose check failed
    unsigned refused = 0;        ///< "-" answers
    unsigned erases = 0;
    unsigned blankChecks = 0;
    unsigned blocksWritten = 0;
    unsigned blockChecks = 0;    ///< block and whole-image check requests answered
    unsigned speedChanges = 0;
    unsigned restarts = 0;       ///< F4 restarts into the firmware
    unsigned resets = 0;         ///< restarts of a tester by its reset request
    unsigned defaultsRestored = 0; ///< the running firmware restored its default settings
    unsigned serialNumberReads = 0; ///< the running firmware reported its serial number
    unsigned serialNumberWrites = 0; ///< the running firmware took a new serial number
    unsigned regionWrites = 0;       ///< the boot loader took a new protected option region
    std::vector<Bytes> unknown;  ///< commands it did not know (acknowledged all the same)
};

/// Where the device is.
enum class DeviceMode : std::uint8_t { Off, Firmware, BootLoader };

/// A simulated device on the device end of a serial line: its running firmware, its boot
/// loader and its program memory, written from what the devices send and expect.
///
/// The running firmware listens at its family's request speed for the family's entry
/// request; the boot loader then makes itself known (prompt, announcement, challenge),
/// confirms the start request with the text of its memory's size, agrees the scrambler, and
/// serves the commands of the runs: ISP module version, speed changes, version record, block
/// and whole-image checks, erase, blank check, block writes, option registers, read unlock,
/// closing commands and the restart F4, after which the firmware runs again.
///
/// Time: bytes arrive through the line as it services them; timed behaviour (prompts,
/// announcements, late answers, slow erases) happens in `poll`, which the owner calls often
/// (a virtual host's tick, a real-time loop before its next wait).
class Device {
public:
    Device(Host& host, SerialLine::DeviceEnd& end, const Settings& settings, DeviceConfig config);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

    /// Runs what is due by now.
    void poll();
    /// When `poll` next has something to do (host milliseconds); nothing when only bytes from
    /// the line can move the device on.
    [[nodiscard]] std::optional<std::uint32_t> nextDueMs() const;

    /// The operator switches the device off and on: the boot loader starts as after a power-up.
    void powerCycle();
    /// The operator runs the service function that starts the boot loader (families without
    /// an entry request on the line).
    void serviceFunction();
    /// A command that came whole, as a USB message carries it to the boot loader: taken as a
    /// packet with a good check would be.
    void hearCommand(const Bytes& payload) { onPacket({payload, true}, 0); }
    /// How long the command at the front of a zero-filled report is, told by the command
    /// itself (its code, the address width, the fixed requests); nothing for a code it does
    /// not know.
    [[nodiscard]] std::optional<std::size_t> commandLength(std::span<const std::uint8_t> report) const;

    /// Program memory of processor `index` (0; 1 for the second processor or part 1, ...).
    [[nodiscard]] const Bytes& memory(std::size_t index = 0) const;
    [[nodiscard]] std::size_t processors() const;
    /// The information record the boot loader reports with "W" (for processor `index`).
    [[nodiscard]] Bytes record(std::size_t index = 0) const;
    /// True once the device restarted into its (new) firmware with F4.
    [[nodiscard]] bool restarted() const { return restarted_; }
    [[nodiscard]] const DeviceCounters& counters() const { return counters_; }
    [[nodiscard]] DeviceMode mode() const { return mode_; }
    [[nodiscard]] const DeviceConfig& config() const { return config_; }
    /// May be changed at any time (a test switches a fault on mid-run).
    DeviceFaults& faults() { return config_.faults; }

    /// Called with one line per phase: "entered boot loader", "erased", "N blocks written",
    /// "restarted".
    std::function<void(std::string_view)> onStatus;
    /// Called when the device's USB serial port vanishes (false) and comes back (true), as a
    /// tester's does while it restarts and a converter's after its boot loader confirmed; the
    /// owner makes the tool's port follow.
    std::function<void(bool present)> onPortPresence;
    /// Called when the cable is pulled (a fault): the owner takes the line away from the tool.
    std::function<void()> onCablePulled;

private:
    enum class Stage : std::uint8_t { Prompting, Announcing, AwaitQuestionMarks, AwaitPlain, Challenging, Commands };

    // Line and time
    void onByte(std::uint8_t b);
    void reply(Bytes bytes);
    void replyNow(const Bytes& bytes);
    void sendOnLine(Bytes bytes);
    void ack();
    void refuse();
    void after(std::uint32_t ms, std::function<void()> action);
    std::uint32_t random32();
    void status(const std::string& text);
    [[nodiscard]] bool noiseHits();
    std::uint8_t noisy(std::uint8_t b);
    void hangIn(CyclePhase phase);
    void pullCable();

    // Running firmware
    void firmwareByte(std::uint8_t b);
    bool settingsByte(std::uint8_t b);
    void checkedByte();
    void cardByte();
    void sealedByte(std::uint8_t b);
    void resetByRequest();
    void leaveThroughConverter();
    void setPortPresent(bool present);
    bool testerBusFrame(const Bytes& payload);
    void startLoader(bool afterPowerUp);
    void startFirmware();
    void sayRun(unsigned generation, unsigned left);
    void sayReady(unsigned generation, unsigned left);

    // Boot loader
    void loaderByte(std::uint8_t b);
    void packetByte(std::uint8_t b);
    void framedCommand(Bytes payload);
    void onPacket(const ReceivedPacket& packet, std::uint8_t level);
    void setStage(Stage stage);
    void promptTick(unsigned generation);
    void announceTick(unsigned generation);
    void challengeTick(unsigned generation);
    void challengeByte(std::uint8_t b);
    void command(const Bytes& p, std::uint8_t level);
    bool optionCommand(const Bytes& p);
    [[nodiscard]] std::optional<CyclePhase> phaseOf(const Bytes& p) const;
    void blockCheck(const Bytes& p, std::uint8_t level);
    void write(const Bytes& p, std::uint8_t level);
    void erase(std::uint8_t level);
    static void eraseProgram(DeviceProcessor& proc);
    void blankCheck(std::uint8_t level);
    void restart();
    void adoptKnownFirmware();
    bool adoptImage(std::size_t index, const Bytes& image);

    DeviceProcessor& processorAt(std::uint8_t level, std::uint8_t& mapLevel);
    void endWritePhase();
    [[nodiscard]] bool newerLoader() const;
    [[nodiscard]] std::uint32_t storedSize() const;

    Host& host_;
    SerialLine::DeviceEnd& end_;
    DeviceConstants constants_;
    DeviceConfig config_;
    FamilyProfile profile_;
    std::vector<DeviceProcessor> processors_;

    DeviceMode mode_ = DeviceMode::Firmware;
    Stage stage_ = Stage::Prompting;
    unsigned generation_ = 0; ///< timers of an older stage see a different number and stop
    bool restarted_ = false;
    DeviceCounters counters_;

    // Receiving
    unsigned heardBytes_ = 0;
    std::uint32_t lastHeardMs_ = 0;
    Bytes window_;             ///< the last bytes heard, for requests that travel raw
    bool checkedAsked_ = false; ///< the checked request was answered; its answer comes next
    DeviceSealing sealing_{constants_.sealedOpenKey, constants_.sealedSealKey};
    Bytes wakeAnswer_;          ///< the sealed answer to the wake-up, awaited back from the tool
    FrameReceiver frames_;
    DeviceScrambler scrambler_;
    LoaderPacketReceiver packets_{scrambler_};
    DeviceScrambler forwardScrambler_; ///< the second processor's link is never scrambled
    LoaderPacketReceiver forwarded_{forwardScrambler_};
    std::uint32_t quietUntilMs_ = 0;   ///< announcements pause while the tool speaks
    bool startSeenRaw_ = false; ///< the start request came as text; the same in a packet is not new
    Bytes challenge_;
    Bytes answer_;
    // Families whose commands travel as frame payloads: how the one being answered came.
    bool replyMarked_ = false;     ///< Crc32: with the FF marker, so is the reply
    std::uint8_t replyLevel_ = 0;  ///< Crc32: the processor behind the first it was for
    std::uint8_t replyCode_ = 0;   ///< data replies start with the code of their command
    FrameReceiver busFrames_{FrameKind::Crc32}; ///< the tester bus hears every frame
    Bytes busCode_;                ///< what the bus said to its last query
    bool busArmed_ = false;        ///< the bus heard its code complemented; the next query resets
    bool portGone_ = false;        ///< its USB serial port vanished in a reset and is not back yet

    // Running firmware's own commands
    std::optional<DefaultSettingsService> defaults_;
    std::optional<SerialNumberService> serialNumber_;

    // Commands
    Bytes unlockBytes_; ///< the eight bytes of the last read-unlock "("
    std::array<std::uint8_t, 7> options_{};
    /// Group A registers are open while this byte is AA, group A' ones while it is not.
    std::uint8_t protection_ = 0xAA;
    std::array<std::uint8_t, 3> groupB_{};
    std::array<std::uint8_t, 6> groupC_{};
    bool groupDProtected_ = false;

    // Time
    struct Timer {
        std::uint32_t dueMs;
        std::uint64_t order;
        std::function<void()> action;
    };
    std::vector<Timer> timers_;
    std::uint64_t timerOrder_ = 0;
    std::uint32_t lastReplyDueMs_ = 0;
    unsigned sentBytes_ = 0;
    unsigned writesInPhase_ = 0;
    bool erasedItself_ = false; ///< a boot loader that erases itself did so since it started
    std::uint32_t rng_ = 0x9E3779B9u;
    std::uint32_t noiseRng_ = 0x2545F491u; ///< apart from rng_, so noise leaves the device's own draws alone
    bool junkSent_ = false;
    bool bitFlipped_ = false;
    bool hung_ = false; ///< hung or unplugged: hears nothing more, does nothing more
    std::uint32_t regionReply_ = 0; ///< sent after the last region update; the next answer is mixed from it
};

} // namespace isp::sim
