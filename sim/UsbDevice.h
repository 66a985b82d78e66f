#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Host.h"
#include "link/FrameKind.h"
#include "sim/Device.h"
#include "sim/SerialLine.h"
#include "transport/HidApi.h"

namespace isp::sim {

/// A simulated USB HID device of the maker: one of the device models behind the USB firmware
/// that carries its byte stream in HID reports.
///
/// It enumerates with the maker's vendor id and its product id (the type; the keypad's for the
/// modules 39 and 100 reached through one), takes output reports in its type's layout and
/// answers in input reports of the same layout. Plain messages reach the running firmware as
/// bytes and the boot loader as whole commands; packets and the keypad's forwarded messages
/// (behind E1) reach them as bytes; a keypad answers its own restart, which ends the forwarding
/// to the module behind it. A firmware woken into its boot loader says "ISP-Ready",
/// leaves the bus and comes back; after the restart that ends an update the self-finishing
/// devices leave and come back too. 138, 159 and 189 are reached over USB in their boot loader
/// alone: whenever they come onto the bus, their boot loader is what runs. A device that comes
/// back shows under a new path, as a new device node would.
///
/// The cable is the operator's: pulled, the device is off the bus whatever it is doing; plugged
/// in again, it is back as soon as it is up (at once, or when its own restart is over).
class UsbDevice {
public:
    UsbDevice(Host& host, const Settings& settings, DeviceConfig config, std::string path);
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    /// What enumeration shows while the device is on the bus.
    [[nodiscard]] HidDeviceInfo info() const;
    [[nodiscard]] bool present() const { return present_; }

    /// The operator pulls the cable (it stays out) / plugs it in again.
    void unplug();
    void plug();
    [[nodiscard]] bool cablePlugged() const { return cablePlugged_; }

    /// The tool's end of an opened device: where input reports go, and how it learns that the
    /// device left the bus.
    struct Connection {
        std::function<void(Bytes report)> report;
        std::function<void()> gone;
    };
    /// The tool opens the device (false when it is not on the bus); a connection before is dropped.
    bool connect(Connection connection);
    /// The tool closed it.
    void disconnect() { connection_.reset(); }
    /// One output report of the tool (report ID first); false when the device is not there.
    bool outputReport(std::span<const std::uint8_t> report);
    /// Length of its output reports, report ID included.
    [[nodiscard]] std::size_t reportLength() const;

    /// Runs what is due: the model's timers, leaving and coming back, the next input message.
    void poll();

    Device& device() { return device_; }
    [[nodiscard]] const Device& device() const { return device_; }
    /// Restarts the keypad answered for itself (the modules 39 and 100 behind one).
    [[nodiscard]] unsigned keypadRestarts() const { return keypadRestarts_; }

    /// Called with "left the bus", "back on the bus", "up again, waiting for its cable" and
    /// "keypad restarted".
    std::function<void(std::string_view)> onStatus;

private:
    void leave();
    void arrive();
    void status(std::string_view text);
    void message(const Bytes& data);
    void collectOutput();
    void sendNextMessage();
    void leaveAndReturn(std::uint32_t leaveAfterMs, std::uint32_t awayMs);

    Host& host_;
    std::uint16_t vendorId_;
    HidLayout layout_;
    SerialLine line_;
    Device device_;
    std::string basePath_;
    unsigned arrivals_ = 0;
    bool present_ = true;
    bool cablePlugged_ = true;
    unsigned keypadRestarts_ = 0;
    std::optional<Connection> connection_;
    Bytes incoming_;            ///< pieces of the chunked message being received
    std::uint8_t nextPiece_ = 0;
    std::deque<Bytes> outgoing_; ///< input messages waiting for their turn, one per poll
    std::optional<std::uint32_t> leaveAtMs_;
    std::optional<std::uint32_t> returnAtMs_;
};

} // namespace isp::sim
