#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"
#include "platform/SerialBackend.h"

namespace isp::sim {

/// Speed and parity of one end of a serial line (8 data bits and 1 stop bit always).
struct LineSettings {
    std::uint32_t baud = 115200;
    SerialParity parity = SerialParity::None;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

/// Nanoseconds one byte occupies the line: start bit, 8 data bits, a parity bit when there is
/// parity, stop bit; 10 or 11 bit times.
std::uint64_t byteTimeNs(const LineSettings& settings);

/// What a receiver listening at `heard` makes of byte `b` sent at `sent`. The same settings
/// give the byte. Any other speed or parity gives line noise that carries none of the byte's
/// bits: nothing for a 0x00 byte, else one 0x00 byte (a receiver's framing error). So noise
/// never reproduces what was sent, and since no frame, packet or reply of the system is made
/// of zero bytes alone (every one needs a non-zero marker, check or text byte), mismatched
/// settings can never produce a valid frame.
std::optional<std::uint8_t> receivedByte(std::uint8_t b, const LineSettings& sent, const LineSettings& heard);

enum class ModemLine : std::uint8_t { Dtr, Rts };

/// A simulated serial cable between the tool's port (`host()`, a `SerialBackend`) and one
/// simulated device (`device()`). Each direction carries one byte at a time: a byte is
/// delivered only when its 10 or 11 bit times at the sender's speed have passed, measured on
/// the `Host`'s clock. Bytes move when either end is used and when `service()` is called;
/// tests call it from their virtual host's tick hook so a device answers while the tool
/// merely waits.
class SerialLine {
public:
    /// The tool's side: answers to a list of port names, all wired to this one line.
    class HostEnd final : public SerialBackend {
    public:
        /// The names this end answers to, all present and free to open (replaces any before).
        void answerTo(std::vector<std::string> names);
        /// Makes a port vanish (as a USB adapter does when its device restarts) or come back.
        /// A port that vanishes while open is closed.
        void setPresent(std::string_view name, bool present);
        /// Makes opening `name` fail with `reason` (empty: opens again), as a port the user
        /// has no permission for.
        void refuseOpen(std::string_view name, std::string reason);

        [[nodiscard]] bool isOpen() const { return open_; }
        [[nodiscard]] const std::string& openName() const { return openName_; }
        /// Speed and parity the tool set when it last opened the port.
        [[nodiscard]] const LineSettings& settings() const { return settings_; }
        [[nodiscard]] unsigned opens() const { return opens_; }
        /// Every write of the tool, one entry per call.
        [[nodiscard]] const std::vector<std::string>& writes() const { return writes_; }
        /// Changes the speed and parity of the open port without reopening it (a pseudo-terminal
        /// whose settings the tool changed); bytes already on their way keep theirs.
        void setSettings(const LineSettings& settings) { settings_ = settings; }
        /// Stops recording writes (a long-running simulator keeps no history).
        void recordWrites(bool on) { recordWrites_ = on; }

        std::vector<std::string> listPorts() override;
        bool deviceExists(std::string_view name) override;
        /// The refusal `refuseOpen` set: a port the tool may not use.
        std::string accessProblem(std::string_view name) override;
        std::string open(std::string_view name, std::uint32_t baud, SerialParity parity) override;
        void close() override;
        bool stillConnected() override { return open_; }
        bool readByte(std::uint8_t& byte) override;
        [[nodiscard]] std::size_t bytesWaiting() const override { return open_ ? received_.size() : 0; }
        /// When the last byte this end received arrived (`SerialLine::nowNs` scale).
        [[nodiscard]] std::uint64_t lastArrivalNs() const { return lastArrivalNs_; }
        void write(std::string_view bytes) override;
        bool cts() override;
        void setDtr(bool on) override;
        void setRts(bool on) override;

    private:
        friend class SerialLine;
        explicit HostEnd(SerialLine& line) : line_(line) {}
        struct Port {
            std::string name;
            bool present = true;
            std::string refusal;
        };
        Port* find(std::string_view name);
        void setLine(ModemLine which, bool on);

        SerialLine& line_;
        std::vector<Port> ports_;
        bool open_ = false;
        std::string openName_;
        LineSettings settings_;
        unsigned opens_ = 0;
        bool recordWrites_ = true;
        std::vector<std::string> writes_;
        std::deque<std::uint8_t> received_; ///< arrived, waiting to be read
        std::uint64_t lastArrivalNs_ = 0;
    };

    /// The device's side: its UART hears the tool's bytes at its own settings and sends at them.
    class DeviceEnd {
    public:
        /// Called with each byte once it has crossed the line, as the device's UART hears it,
        /// and with the settings the tool sent it at.
        std::function<void(std::uint8_t byte, const LineSettings& sentAt)> onReceive;
        /// Called when the tool changes DTR or RTS.
        std::function<void(ModemLine line, bool on)> onModemLine;

        /// The speed and parity the device listens and sends at (115200, none to begin with).
        void listen(const LineSettings& settings) { uart_ = settings; }
        [[nodiscard]] const LineSettings& uart() const { return uart_; }
        /// Sends bytes to the tool at the device's settings, after whatever it is still sending.
        void send(std::string_view bytes);
        void setCts(bool on) { cts_ = on; }

        [[nodiscard]] bool dtr() const { return dtr_; }
        [[nodiscard]] bool rts() const { return rts_; }
        /// True while the tool's port is open.
        [[nodiscard]] bool toolConnected() const { return line_.host_.isOpen(); }
        /// The settings the tool's port uses.
        [[nodiscard]] const LineSettings& toolSettings() const { return line_.host_.settings(); }

    private:
        friend class SerialLine;
        explicit DeviceEnd(SerialLine& line) : line_(line) {}
        SerialLine& line_;
        LineSettings uart_;
        bool cts_ = false;
        bool dtr_ = false;
        bool rts_ = false;
    };

    explicit SerialLine(Host& host) : host_(*this), device_(*this), clock_(host) {}
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    HostEnd& host() { return host_; }
    DeviceEnd& device() { return device_; }

    /// Delivers, in time order, every byte whose transfer is over by the host's clock.
    void service();

    /// The host's clock in nanoseconds since the line was made (the 32-bit tick unwrapped).
    std::uint64_t nowNs();

    /// When the next byte on the line arrives (`nowNs` scale); nothing when the line is idle.
    [[nodiscard]] std::optional<std::uint64_t> nextArrivalNs() const;

    /// A finer clock than the host's millisecond tick (nanoseconds, any origin) for a line in
    /// real time: at 115,200 bit/s a byte takes 87 us, and rounding every arrival up to the
    /// next millisecond would slow an acknowledge-per-block exchange by a tenth.
    void useClockNs(std::function<std::uint64_t()> clock) { clockNs_ = std::move(clock); }

    /// With `on`, bytes arrive as soon as they are sent, whatever the speed (a simulator that
    /// is not asked to keep the line's pace); speed and parity still have to match.
    void setInstant(bool on) { instant_ = on; }

private:
    struct InFlight {
        std::uint8_t byte;
        LineSettings sentAt;
        std::uint64_t arrivesNs;
    };
    /// One direction of the cable: bytes queue behind each other, each taking its byte time.
    struct Direction {
        std::deque<InFlight> bytes;
        std::uint64_t freeAtNs = 0;
        void send(std::string_view data, const LineSettings& at, std::uint64_t nowNs, bool instant);
    };

    HostEnd host_;
    DeviceEnd device_;
    Host& clock_;
    std::uint32_t lastTick_ = 0;
    bool tickSeen_ = false;
    std::uint64_t elapsedMs_ = 0;
    std::function<std::uint64_t()> clockNs_;
    std::optional<std::uint64_t> clockNsOrigin_;
    /// While bytes are handed over, the time of the byte at hand: a device that answers at
    /// once starts answering when the byte arrived, not when the line happened to be serviced.
    std::optional<std::uint64_t> deliveringAtNs_;
    bool servicing_ = false;
    bool instant_ = false;
    Direction toDevice_;
    Direction toHost_;
};

} // namespace isp::sim
