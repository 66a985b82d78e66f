/*
 * Simulates a serial line as two queues of bytes, one per direction, each byte stamped with its
 * arrival time and the settings it was sent at. Sending just queues; service hands over what is
 * due, in time order, to the device's callback or the host's buffer. No thread drives it: the host
 * end calls service when it opens, closes or reads. During a delivery the byte's arrival time is
 * kept, so that an answer sent from inside the callback is timed from it.
 */
#include "SerialLine.h"

#include <algorithm>

namespace isp::sim {

std::uint64_t byteTimeNs(const LineSettings& settings) {
    // Start bit, eight data bits and stop bit, plus one for parity. At 9600 baud without parity a
    // byte takes 1,041,666 ns, rounded down; a baud rate of 0 counts as 1.
    const std::uint64_t bits = settings.parity == SerialParity::None ? 10 : 11;
    return bits * 1'000'000'000ull / std::max<std::uint32_t>(settings.baud, 1);
}

// With different settings a zero byte is lost and any other arrives as 0, so the receiver still
// notices traffic but not its content.
std::optional<std::uint8_t> receivedByte(std::uint8_t b, const LineSettings& sent, const LineSettings& heard) {
    if (sent == heard) return b;
    if (b == 0) return std::nullopt;
    return std::uint8_t{0};
}

// --- SerialLine ---

std::uint64_t SerialLine::nowNs() {
    if (clockNs_) {
        const std::uint64_t now = clockNs_();
        // Time counts from the first call, which returns 0.
        if (!clockNsOrigin_) clockNsOrigin_ = now;
        return now - *clockNsOrigin_;
    }
    const std::uint32_t tick = clock_.tickMs();
    // The 32-bit difference stays right when the tick counter wraps: from 0xFFFFFFFE to 3 is 5 ms.
    if (tickSeen_) elapsedMs_ += static_cast<std::uint32_t>(tick - lastTick_);
    tickSeen_ = true;
    lastTick_ = tick;
    return elapsedMs_ * 1'000'000ull;
}

std::optional<std::uint64_t> SerialLine::nextArrivalNs() const {
    std::optional<std::uint64_t> next;
    // Looking at the front of each queue is enough, since send appends bytes in arrival order.
    for (const Direction* d : {&toDevice_, &toHost_})
        if (!d->bytes.empty() && (!next || d->bytes.front().arrivesNs < *next)) next = d->bytes.front().arrivesNs;
    return next;
}

void SerialLine::Direction::send(std::string_view data, const LineSettings& at, std::uint64_t nowNs, bool instant) {
    const std::uint64_t byteNs = instant ? 0 : byteTimeNs(at);
    // Bytes wait until the line is free, so two writes at the same moment follow each other
    // instead of overlapping. In instant mode a byte takes no time and arrives at the start.
    const std::uint64_t start = std::max(nowNs, freeAtNs);
    for (std::size_t i = 0; i < data.size(); ++i)
        bytes.push_back({static_cast<std::uint8_t>(data[i]), at, start + (i + 1) * byteNs});
    freeAtNs = start + data.size() * byteNs;
}

void SerialLine::service() {
    // The nested call can return at once because the outer loop looks at both queues again after
    // each delivery.
    if (servicing_) return; // a device answering from inside a delivery
    servicing_ = true;
    // Read once, so answers due after this moment wait for a later call. In instant mode an answer
    // is due at once and still goes out in this loop.
    const std::uint64_t now = nowNs();
    for (;;) {
        auto due = [now](const Direction& d) { return !d.bytes.empty() && d.bytes.front().arrivesNs <= now; };
        const bool toDevice = due(toDevice_);
        const bool toHost = due(toHost_);
        if (!toDevice && !toHost) break;
        // Whichever byte arrived first is handed over first, so cause comes before effect.
        const bool deviceFirst =
            toDevice && (!toHost || toDevice_.bytes.front().arrivesNs <= toHost_.bytes.front().arrivesNs);
        Direction& from = deviceFirst ? toDevice_ : toHost_;
        // Copied and removed before the callback runs, because the callback may append to the
        // queues.
        const InFlight b = from.bytes.front();
        from.bytes.pop_front();
        deliveringAtNs_ = b.arrivesNs;
        if (deviceFirst) {
            // Compared with the device's settings at delivery, so a device that has changed its
            // speed meanwhile garbles bytes still under way.
            const auto heard = receivedByte(b.byte, b.sentAt, device_.uart_);
            if (heard && device_.onReceive) device_.onReceive(*heard, b.sentAt);
        } else if (host_.open_) {
            // With the port closed the byte has already left the queue and is lost.
            if (const auto heard = receivedByte(b.byte, b.sentAt, host_.settings_)) {
                host_.received_.push_back(*heard);
                host_.lastArrivalNs_ = b.arrivesNs;
            }
        }
        deliveringAtNs_.reset();
    }
    servicing_ = false;
}

// --- HostEnd ---

SerialLine::HostEnd::Port* SerialLine::HostEnd::find(std::string_view name) {
    const auto it = std::find_if(ports_.begin(), ports_.end(), [&](const Port& p) { return p.name == name; });
    return it == ports_.end() ? nullptr : &*it;
}

void SerialLine::HostEnd::answerTo(std::vector<std::string> names) {
    ports_.clear();
    for (auto& n : names) ports_.push_back({std::move(n), true, {}});
}

void SerialLine::HostEnd::setPresent(std::string_view name, bool present) {
    if (Port* p = find(name)) p->present = present;
    // Removing the open port closes it, which also drops both modem lines.
    if (!present && open_ && openName_ == name) close();
}

void SerialLine::HostEnd::refuseOpen(std::string_view name, std::string reason) {
    if (Port* p = find(name)) p->refusal = std::move(reason);
}

std::vector<std::string> SerialLine::HostEnd::listPorts() {
    std::vector<std::string> names;
    for (const auto& p : ports_)
        if (p.present) names.push_back(p.name);
    return names;
}

bool SerialLine::HostEnd::deviceExists(std::string_view name) {
    const Port* p = find(name);
    return p != nullptr && p->present;
}

std::string SerialLine::HostEnd::accessProblem(std::string_view name) {
    const Port* p = find(name);
    if (p == nullptr || !p->present) return "no such port: " + std::string(name);
    return p->refusal;
}

std::string SerialLine::HostEnd::open(std::string_view name, std::uint32_t baud, SerialParity parity) {
    // The old port is closed even if the new one then turns out to be absent or refused.
    close();
    const Port* p = find(name);
    if (p == nullptr || !p->present) return "no such port: " + std::string(name);
    if (!p->refusal.empty()) return p->refusal;
    // Runs while the port still counts as closed, so bytes that arrived before the opening are
    // dropped.
    line_.service();
    open_ = true;
    openName_ = name;
    settings_ = {baud, parity};
    ++opens_;
    received_.clear();
    return {};
}

void SerialLine::HostEnd::close() {
    if (!open_) return;
    // Delivers what is due before the modem lines fall, so the device sees the bytes first. Bytes
    // still under way reach it later.
    line_.service();
    // A closed port drives neither modem line.
    setLine(ModemLine::Dtr, false);
    setLine(ModemLine::Rts, false);
    open_ = false;
    openName_.clear();
    received_.clear();
}

bool SerialLine::HostEnd::readByte(std::uint8_t& byte) {
    // Reading is what moves the simulation on, so a host polling here also lets the device receive
    // and answer. False means either a closed port or nothing there yet.
    line_.service();
    if (!open_ || received_.empty()) return false;
    byte = received_.front();
    received_.pop_front();
    return true;
}

void SerialLine::HostEnd::write(std::string_view bytes) {
    if (!open_) return;
    if (recordWrites_) writes_.emplace_back(bytes);
    line_.toDevice_.send(bytes, settings_, line_.deliveringAtNs_.value_or(line_.nowNs()), line_.instant_);
}

bool SerialLine::HostEnd::cts() { return open_ && line_.device_.cts_; }

void SerialLine::HostEnd::setDtr(bool on) {
    if (open_) setLine(ModemLine::Dtr, on);
}

void SerialLine::HostEnd::setRts(bool on) {
    if (open_) setLine(ModemLine::Rts, on);
}

void SerialLine::HostEnd::setLine(ModemLine which, bool on) {
    DeviceEnd& d = line_.device_;
    bool& level = which == ModemLine::Dtr ? d.dtr_ : d.rts_;
    // The device hears of changes only, and the new level is stored before it is told.
    if (level == on) return;
    level = on;
    if (d.onModemLine) d.onModemLine(which, on);
}

// --- DeviceEnd ---

void SerialLine::DeviceEnd::send(std::string_view bytes) {
    // If a byte arrived at 5 ms but the host polls at 20 ms, a one-byte answer at 9600 baud is due
    // at about 6.04 ms, not 21.04, so slow polling does not stretch the device's timing.
    line_.toHost_.send(bytes, uart_, line_.deliveringAtNs_.value_or(line_.nowNs()), line_.instant_);
}

} // namespace isp::sim
