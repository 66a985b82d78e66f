/*
 * Keeps the list of serial ports the operator picks from and drives the one open port. AMinit
 * builds the buttons, a click copies the chosen name into SelectedPort, and RSinit opens that port
 * or keeps it open if nothing changed. Bytes to send gather in a buffer until RSflush writes them
 * and works out when the line will be done. The handleOpen_ flag guards the port calls, and
 * CheckAvail borrows the same single handle, so testing the list closes the port in use.
 */
#include "transport/TAMRS.h"

#include <algorithm>

#include "transport/PortListRules.h"
#include "transport/PortNameMap.h"

namespace isp {
namespace {

constexpr std::uint32_t kBaseBaud = 115200;

struct ListGeometry {
    int left = 8, top = 8, itemHeight = 17;
    int boxWidth = 98, boxHeight = 124;
    int buttonWidth = 64;
};

} // namespace

void TAMRS::attach(SerialBackend& backend) {
    // Must come before the switch, since the open port has to be closed through the backend that
    // opened it.
    RSdone();
    backend_ = &backend;
}

// --- The port list ---

void TAMRS::AMinit(int left, int top, int itemHeight, bool accelerators) {
    std::vector<std::string> names;
    if (backend_ != nullptr) names = listedPortNames(*backend_, settings_.ports);
    sortPortNames(names);
    if (names.size() > kMaxPorts) names.resize(kMaxPorts);
    // Added after sorting so that it stays last. In a full list it replaces the 255th name;
    // otherwise an empty place is appended for it.
    if (!ExtraChoice.empty()) {
        if (names.size() < kMaxPorts) names.emplace_back();
        names.back() = ExtraChoice;
    }

    buttons_.clear();
    SelectedPort.clear();
    ListGeometry g;
    if (left == 0 && top == 0 && itemHeight == 0) {
        boxWidth_ = g.boxWidth;
        boxHeight_ = g.boxHeight;
    } else {
        g.left = left;
        g.top = top;
        g.itemHeight = itemHeight;
    }

    std::vector<std::string> captions = accelerators ? acceleratorCaptions(names) : names;
    // The no-port choice goes in after the captions are made, so it uses up no accelerator digit.
    // Names and captions each get one entry in front and stay matched by index.
    captions.insert(captions.begin(), accelerators ? "&none" : "non&e");
    names.insert(names.begin(), std::string());
    for (std::size_t i = 0; i < names.size(); ++i) {
        PortButton b;
        b.caption = std::move(captions[i]);
        b.portName = std::move(names[i]);
        b.left = g.left;
        // Items are one pixel apart: in the default geometry button 2 starts at 18 * 2 + 8 = 44.
        b.top = (g.itemHeight + 1) * static_cast<int>(i) + g.top;
        b.width = g.buttonWidth;
        b.height = g.itemHeight;
        buttons_.push_back(std::move(b));
    }
    buttons_[0].checked = true;
}

bool TAMRS::PortExists(std::string_view name) {
    if (backend_ == nullptr) return false;
    const auto names = listedPortNames(*backend_, settings_.ports);
    // A device the list leaves out still counts if it exists under the name itself. A mapped name
    // is excluded here, because it stands for its entry's device and the list has already answered
    // for that.
    return std::find(names.begin(), names.end(), name) != names.end() ||
           (!settings_.ports.contains(std::string(name)) && backend_->deviceExists(name));
}

void TAMRS::CheckAvail(bool noTest) {
    if (buttons_.empty()) return;
    buttons_[0].enabled = true;
    for (std::size_t i = 1; i < buttons_.size(); ++i) {
        PortButton& b = buttons_[i];
        if (noTest || (!ExtraChoice.empty() && ExtraChoice == b.portName)) {
            b.enabled = true;
            continue;
        }
        RSdone();
        // Calls OpenComm directly, so the test leaves SelectedPort alone and records no settings
        // that RSinit could take for an open port of its own.
        b.enabled = OpenComm(b.portName, 1, 'N');
        ShortPause();
        RSdone();
        ShortPause();
    }
    if (!noTest) {
        RSdone();
        ShortPause();
    }
}

void TAMRS::AMdisable() {
    for (auto& b : buttons_) b.enabled = false;
}

void TAMRS::checkButton(std::size_t index) {
    // An index outside the list changes nothing and calls no handler.
    if (index >= buttons_.size()) return;
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i].checked = i == index;
    ButtonClick();
}

void TAMRS::ButtonClick() {
    // Cleared first, and button 0 is skipped below, so checking "none" leaves it empty. The
    // handler runs last and sees the new choice.
    SelectedPort.clear();
    for (std::size_t i = 1; i < buttons_.size(); ++i)
        if (buttons_[i].checked) SelectedPort = buttons_[i].portName;
    if (onClick) onClick();
}

void TAMRS::ShortPause() {
    // Lets a driver that just closed a port settle before the next one is tried.
    for (int i = 0; i < 3; ++i) {
        host_.processEvents();
        host_.sleepMs(8);
    }
    host_.processEvents();
}

// --- The port ---

bool TAMRS::OpenComm(std::string_view name, std::uint16_t divisor, char parity) {
    if (handleOpen_) RSdone();
    if (backend_ == nullptr) {
        lastOpenError_ = "no serial port driver is available";
        return false;
    }
    // Refused here because the speed is found by dividing by it.
    if (divisor == 0) {
        lastOpenError_ = "speed divisor 0 is not valid";
        return false;
    }
    // The backend answers with an empty text on success. The speed is a whole-number division:
    // divisor 12 gives 9600 bit/s.
    lastOpenError_ = backend_->open(backendPortName(name, settings_.ports), kBaseBaud / divisor,
                                    parityFromLetter(parity));
    if (!lastOpenError_.empty()) return false;
    handleOpen_ = true;
    bitsPerSecond_ = kBaseBaud / divisor;
    // A start bit, eight data bits, the parity bit if any and one stop bit.
    bitsPerByte_ = parityFromLetter(parity) == SerialParity::None ? 10 : 11;
    // The end time worked out for an earlier port does not apply to this one.
    sendingEndsUs_ = 0;
    backend_->setDtr(false);
    backend_->setRts(false);
    return true;
}

bool TAMRS::RSinit(std::uint16_t divisor, char parity) {
    txCount_ = 0;
    if (SelectedPort.empty()) return false;
    // These settings are recorded by RSinit alone and cleared by RSdone, so a match means the open
    // port was set up here.
    if (handleOpen_ && openPortName_ == SelectedPort && openDivisor_ == divisor && openParity_ == parity) {
        if (backend_->stillConnected()) {
            std::uint8_t stale = 0;
            // Events run before each read so that input arriving meanwhile is dropped too; the
            // loop ends at the first read that finds nothing.
            do host_.processEvents();
            while (RSread(stale));
            return true;
        }
        // The device went away since the opening (a converter unplugged and plugged back): the
        // handle leads nowhere, so the port is opened afresh.
        RSdone();
    }
    if (!OpenComm(SelectedPort, divisor, parity)) return false;
    // Recorded only after a successful opening, so a failed one cannot match on the next call.
    openPortName_ = SelectedPort;
    openDivisor_ = divisor;
    openParity_ = parity;
    RSsetDTR();
    RSsetRTS();
    return true;
}

void TAMRS::RSdone() {
    // May be called with nothing open. SelectedPort is kept, so a later RSinit can open the same
    // port again.
    if (handleOpen_ && backend_ != nullptr) backend_->close();
    handleOpen_ = false;
    openPortName_.clear();
    openDivisor_ = 0;
    openParity_ = '\0';
}

bool TAMRS::RSread(std::uint8_t& byte) {
    if (!handleOpen_ || !backend_->readByte(byte)) return false;
    ++bytesTaken_;
    return true;
}

void TAMRS::RSadd(std::string_view bytes) {
    if (!handleOpen_) return;
    for (char c : bytes) {
        // Flushes when a byte finds no room, not when the buffer fills. From empty, 2,500 bytes
        // cause two writes of 1,024 and leave 452 queued.
        if (txCount_ >= kTxBufferSize) RSflush();
        txBuffer_[txCount_++] = c;
    }
}

void TAMRS::RSflush() {
    if (!handleOpen_ || txCount_ == 0) return;
    backend_->write(std::string_view(txBuffer_.data(), txCount_));
    // Bytes written while earlier ones are still on the line queue behind them, so the time is
    // added to the later of now and the previous end. At 115200 bit/s without parity, 1,024 bytes
    // add 88,888 microseconds.
    sendingEndsUs_ = std::max(host_.tickUs(), sendingEndsUs_) + lineTimeUs(txCount_);
    txCount_ = 0;
}

std::uint64_t TAMRS::lineTimeUs(std::size_t bytes) const {
    // No port has been opened yet, so there is no speed to divide by.
    if (bitsPerSecond_ == 0) return 0;
    // Widened first: 1,024 bytes of 10 bits times 1,000,000 is over ten thousand million, too much
    // for 32 bits.
    return std::uint64_t{bytes} * bitsPerByte_ * 1'000'000 / bitsPerSecond_;
}

void TAMRS::RSwrite(std::string_view bytes) {
    RSadd(bytes);
    RSflush();
}

std::uint16_t TAMRS::RSclear(std::uint16_t ms) { return RSclear(ms, {}); }

std::uint16_t TAMRS::RSclear(std::uint16_t ms, const std::function<bool()>& stop) {
    // 16-bit arithmetic on purpose: the difference stays right across the wrap of the low
    // 16 bits of the tick, which is all a wait of at most 65,535 ms needs.
    const auto start = static_cast<std::uint16_t>(host_.tickMs());
    std::uint16_t elapsed = 0;
    do {
        std::uint8_t discarded = 0;
        const bool idle = !RSread(discarded);
        // Waits only when no byte was there, so a backlog is drained without pauses. The loop
        // condition keeps elapsed below ms on later rounds, so the remainder does not wrap.
        if (idle) host_.waitForEvents(static_cast<std::uint16_t>(ms - elapsed));
        // A start of 65,530 and a tick of 4 after the wrap give 10.
        elapsed = static_cast<std::uint16_t>(static_cast<std::uint16_t>(host_.tickMs()) - start);
        // Asked only on idle rounds, after events have run; a steady stream of input puts the stop
        // off until a read finds nothing or the time is up.
        if (idle && stop && stop()) break;
    } while (elapsed < ms);
    return elapsed;
}

// The flag is set only after a backend has opened the port, so testing it also covers the pointer
// in this and the following methods.
bool TAMRS::RSgetCTS() { return handleOpen_ && backend_->cts(); }

void TAMRS::RSsetDTR() {
    if (handleOpen_) backend_->setDtr(true);
}
void TAMRS::RSclrDTR() {
    if (handleOpen_) backend_->setDtr(false);
}
void TAMRS::RSsetRTS() {
    if (handleOpen_) backend_->setRts(true);
}
void TAMRS::RSclrRTS() {
    if (handleOpen_) backend_->setRts(false);
}

} // namespace isp
