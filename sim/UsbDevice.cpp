/*
 * Turns the tool's HID output reports into messages for a simulated device, and the device's bytes
 * back into input reports. outputReport() strips padding or joins numbered pieces, message()
 * passes the result on as raw serial bytes or as a whole boot loader command, and answers go back
 * through one queue. The device sits behind an in-process serial line that runs without delay.
 * Leaving and returning are two deadlines on the host's millisecond clock that only poll() acts
 * on, so it must be called regularly.
 */
#include "sim/UsbDevice.h"

#include <algorithm>

#include "app/Settings.h"
#include "programming/TypeSet.h"

namespace isp::sim {
namespace {

constexpr std::uint8_t kChunkedId = 1;
constexpr std::size_t kReportLength = 64;     // chunked: ID, piece number, 62 message bytes
constexpr std::size_t kPieceBytes = 62;
constexpr std::size_t kMaxPieces = 3;
// The first two stream bytes hold the length, which leaves 3 * 62 - 2 = 184 for data.
constexpr std::size_t kMessageData = kMaxPieces * kPieceBytes - 2;
constexpr std::uint8_t kLastPiece = 0x80;
constexpr std::size_t kSingleReportLength = 133; // ID and the longer single report's 132 bytes
constexpr std::size_t kShortSingle = 32;
constexpr std::size_t kLongSingle = 132;
constexpr std::uint8_t kForwarded = 0xE1;
constexpr std::uint16_t kRestartMark = 0xFFFF;
constexpr std::uint8_t kRestart = 0xF4;
constexpr std::uint8_t kAck = '+';

/// Modules reached through a keypad: the keypad is what shows on the bus.
struct KeypadRow {
    std::uint16_t module;
    std::uint16_t keypad;
};
constexpr KeypadRow kKeypads[] = {{39, 41}, {100, 105}};

/// After the restart that ends an update these leave the bus and come back.
constexpr TypeSet kLeaveAfterUpdate{41, 105, 131, 138, 144, 154, 159, 165, 189, 191};
/// Reached over USB only in their boot loader: it is what runs whenever they come onto the bus.
constexpr TypeSet kLoaderOnTheBus{138, 159, 189};
// The time before leaving lets queued answers go out, since leave() empties the queue.
constexpr std::uint32_t kWokenLeaveMs = 100;
constexpr std::uint32_t kWokenAwayMs = 1500;
constexpr std::uint32_t kUpdatedLeaveMs = 1000;
constexpr std::uint32_t kUpdatedAwayMs = 4000;

// Gives 41 for module 39 and 105 for module 100; any other type is its own product. message()
// takes a differing result as the sign of a keypad in front.
std::uint16_t productOf(std::uint16_t type) {
    for (const KeypadRow& row : kKeypads)
        if (row.module == type) return row.keypad;
    return type;
}

bool isPacket(const Bytes& data) { return data.size() >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 0; }

// The signed difference keeps this right when the 32-bit tick wraps: with a deadline of 0x10 and
// now at 0xFFFFFFF0 it is -32, so not due yet. Deadlines must lie less than 2^31 ms (about 24
// days) ahead.
bool due(std::optional<std::uint32_t> at, std::uint32_t now) {
    return at && static_cast<std::int32_t>(now - *at) >= 0;
}

DeviceConfig plugged(DeviceConfig config) {
    if (kLoaderOnTheBus.contains(config.type)) config.startInBootLoader = true;
    return config;
}

} // namespace

// The line is built before the device, which takes its far end, and the layout is read from the
// configuration before that is moved away.
UsbDevice::UsbDevice(Host& host, const Settings& settings, DeviceConfig config, std::string path)
    : host_(host), vendorId_(settings.usb.MakerVendorId), layout_(hidLayoutOf(config.type)), line_(host),
      device_(host, line_.device(), settings, plugged(std::move(config))), basePath_(std::move(path)) {
    line_.setInstant(true);
    line_.host().answerTo({"usb"});
    line_.host().recordWrites(false);
    // The device's end starts at 115200 without parity too; with other settings its bytes would
    // arrive as noise.
    line_.host().open("usb", 115200, SerialParity::None);
}

HidDeviceInfo UsbDevice::info() const {
    const std::uint16_t type = device_.config().type;
    HidDeviceInfo d;
    // The first path is the plain one; after the first return it ends in "#1", then "#2".
    d.path = basePath_ + (arrivals_ == 0 ? "" : "#" + std::to_string(arrivals_));
    d.vendorId = vendorId_;
    d.productId = productOf(type);
    d.product = "T" + std::to_string(d.productId);
    d.serial = std::to_string(device_.config().serialNumber);
    return d;
}

void UsbDevice::status(std::string_view text) {
    if (onStatus) onStatus(text);
}

void UsbDevice::unplug() {
    cablePlugged_ = false;
    // The return deadline stays: a restart goes on without the cable, and plug() leaves the
    // arrival to poll() until it is over.
    leaveAtMs_.reset();
    if (present_) leave();
}

void UsbDevice::plug() {
    if (cablePlugged_) return;
    cablePlugged_ = true;
    // Still restarting: it comes when it is up.
    if (!returnAtMs_) arrive();
}

void UsbDevice::leave() {
    present_ = false;
    status("left the bus");
    // The tool's end is told before the connection is dropped. Half-received and unsent messages
    // are lost with it.
    if (connection_ && connection_->gone) connection_->gone();
    connection_.reset();
    incoming_.clear();
    nextPiece_ = 0;
    outgoing_.clear();
}

void UsbDevice::arrive() {
    if (present_) return;
    present_ = true;
    // The count is part of the path, so a port opened before cannot be found again under its old
    // name.
    ++arrivals_;
    if (kLoaderOnTheBus.contains(device_.config().type) && device_.mode() != DeviceMode::BootLoader)
        device_.powerCycle();
    status("back on the bus");
}

bool UsbDevice::connect(Connection connection) {
    if (!present_) return false;
    // The connection before is replaced without a call to its gone(); a message it left half sent
    // is forgotten, so the new one starts at piece 0.
    connection_ = std::move(connection);
    incoming_.clear();
    nextPiece_ = 0;
    return true;
}

std::size_t UsbDevice::reportLength() const {
    return layout_ == HidLayout::Single ? kSingleReportLength : kReportLength;
}

// Both times count from now: at tick 1000, 100 and 1500 give leaving at 1100 and returning at
// 2600. A later call replaces both.
void UsbDevice::leaveAndReturn(std::uint32_t leaveAfterMs, std::uint32_t awayMs) {
    const std::uint32_t now = host_.tickMs();
    leaveAtMs_ = now + leaveAfterMs;
    returnAtMs_ = now + leaveAfterMs + awayMs;
}

void UsbDevice::poll() {
    device_.poll();
    const std::uint32_t now = host_.tickMs();
    // Leaving is handled before returning because one late poll can find both due. The other way
    // round, arrive() would do nothing for a device still present, and the device would then leave
    // with no return set.
    if (due(leaveAtMs_, now)) {
        leaveAtMs_.reset();
        if (present_) leave();
    }
    if (due(returnAtMs_, now)) {
        returnAtMs_.reset();
        if (cablePlugged_) arrive();
        else status("up again, waiting for its cable");
    }
    collectOutput();
    sendNextMessage();
}

// True means the device was there to take the report, not that it understood it: reports with a
// foreign ID, pieces out of turn and messages too short for a length are dropped and still give
// true.
bool UsbDevice::outputReport(std::span<const std::uint8_t> report) {
    if (!present_ || report.empty()) return false;
    if (layout_ == HidLayout::Single) {
        // The report is zero-filled behind the command, and a command may end in zeros itself:
        // the command says how long it is. Packets and plain requests end where the zeros do.
        Bytes data(report.begin() + 1, report.end());
        const std::optional<std::size_t> length =
            device_.mode() == DeviceMode::BootLoader && !isPacket(data) ? device_.commandLength(data) : std::nullopt;
        if (length && *length <= data.size()) data.resize(*length);
        else
            while (!data.empty() && data.back() == 0) data.pop_back();
        message(data);
        return true;
    }
    if (report.size() < 2 || report[0] != kChunkedId) return true;
    const std::uint8_t piece = report[1] & 0x7F;
    if (piece == 0) {
        incoming_.clear();
        nextPiece_ = 0;
    }
    // A repeated piece is skipped without harm. After a lost one the rest is ignored until the
    // expected number or a new piece 0 comes.
    if (piece != nextPiece_) return true;
    incoming_.insert(incoming_.end(), report.begin() + 2, report.end());
    ++nextPiece_;
    if ((report[1] & kLastPiece) == 0) return true;
    nextPiece_ = 0;
    if (incoming_.size() < 2) return true;
    const std::uint16_t length = static_cast<std::uint16_t>(incoming_[0] << 8 | incoming_[1]);
    if (length == kRestartMark) return true; // the firmware's last word before it restarts
    // The length cuts off the last piece's padding; one larger than what arrived is limited to the
    // bytes there are.
    Bytes data(incoming_.begin() + 2, incoming_.begin() + 2 + std::min<std::size_t>(length, incoming_.size() - 2));
    message(data);
    return true;
}

void UsbDevice::message(const Bytes& data) {
    // Mode and restart count are taken before the message is handed over, as handling it can
    // change both; the comparisons below tell a wake-up or an update's end from them.
    const DeviceMode before = device_.mode();
    const unsigned restartsBefore = device_.counters().restarts;
    const bool behindKeypad = productOf(device_.config().type) != device_.config().type;
    auto asBytes = [this](Bytes::const_iterator from, Bytes::const_iterator to) {
        line_.host().write(std::string(from, to));
        // Servicing at once lets the device act on the bytes before this call returns.
        line_.service();
    };
    if (!data.empty() && data[0] == kForwarded) {
        asBytes(data.begin() + 1, data.end());
    } else if (behindKeypad) {
        // Not forwarded: for the keypad itself. Its restart ends the forwarding to the module.
        if (data == Bytes{kRestart}) {
            ++keypadRestarts_;
            status("keypad restarted");
            outgoing_.push_back({kAck});
        }
    } else if (before == DeviceMode::BootLoader && !isPacket(data)) {
        // The boot loader's USB firmware answers a plain empty request itself.
        if (data.empty()) outgoing_.push_back({'I', 'S', 'P'});
        else device_.hearCommand(data);
    } else {
        asBytes(data.begin(), data.end());
    }
    collectOutput();
    // A woken firmware restarts into its boot loader off the bus; a module behind a keypad
    // starts its boot loader behind the keypad, which stays on the bus.
    const bool woken = before == DeviceMode::Firmware && device_.mode() == DeviceMode::BootLoader;
    if (woken && !behindKeypad) {
        // Queued behind the firmware's own last output, which has just been collected.
        const std::string ready = "ISP-Ready";
        outgoing_.emplace_back(ready.begin(), ready.end());
        leaveAndReturn(kWokenLeaveMs, kWokenAwayMs);
    } else if (device_.counters().restarts != restartsBefore && kLeaveAfterUpdate.contains(device_.config().type)) {
        leaveAndReturn(kUpdatedLeaveMs, kUpdatedAwayMs);
    }
    sendNextMessage();
}

void UsbDevice::collectOutput() {
    line_.service();
    // Everything waiting is cut into messages the layout can carry: 300 bytes become 184 and 116
    // when chunked, or 132, 132 and 36 in single reports.
    Bytes out;
    std::uint8_t b = 0;
    while (line_.host().readByte(b)) out.push_back(b);
    const std::size_t most = layout_ == HidLayout::Single ? kLongSingle : kMessageData;
    for (std::size_t at = 0; at < out.size(); at += most)
        outgoing_.emplace_back(out.begin() + static_cast<std::ptrdiff_t>(at),
                               out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + most)));
}

void UsbDevice::sendNextMessage() {
    // Without a connection the messages stay queued. With one, a call sends a single message, in
    // all its pieces.
    if (outgoing_.empty() || !connection_) return;
    const Bytes data = std::move(outgoing_.front());
    outgoing_.pop_front();
    if (layout_ == HidLayout::Single) {
        // Up to 32 bytes go in the short report with ID 1, more in the long one with ID 2; the
        // rest of either is zeros.
        const std::uint8_t id = data.size() <= kShortSingle ? 1 : 2;
        Bytes report(1 + (id == 1 ? kShortSingle : kLongSingle), 0);
        report[0] = id;
        std::copy(data.begin(), data.end(), report.begin() + 1);
        connection_->report(std::move(report));
        return;
    }
    Bytes stream = {static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    stream.insert(stream.end(), data.begin(), data.end());
    // Rounds up: 100 data bytes make a stream of 102 and so 2 pieces, numbered 0x00 and 0x81, the
    // top bit marking the last.
    const std::size_t pieces = (stream.size() + kPieceBytes - 1) / kPieceBytes;
    for (std::size_t k = 0; k < pieces; ++k) {
        Bytes report(kReportLength, 0);
        report[0] = kChunkedId;
        report[1] = static_cast<std::uint8_t>(k | (k + 1 == pieces ? kLastPiece : 0));
        const std::size_t from = k * kPieceBytes;
        std::copy(stream.begin() + static_cast<std::ptrdiff_t>(from),
                  stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), from + kPieceBytes)),
                  report.begin() + 2);
        connection_->report(std::move(report));
    }
}

} // namespace isp::sim
