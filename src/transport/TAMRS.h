#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Settings.h"
#include "platform/Host.h"
#include "platform/SerialBackend.h"

namespace isp {

/// One entry of the port list as the port dialog shows it: a radio button.
struct PortButton {
    std::string caption;  ///< with "&" before the accelerator character
    std::string portName; ///< empty for button 0, the no-port choice
    bool checked = false;
    bool enabled = true;
    int left = 0, top = 0, width = 0, height = 0; ///< place inside the box, in pixels
};

/// The serial port component: the list of ports the operator picks from, and the one port
/// the tool talks through. Every exchange with a serial device passes through it. Speeds are
/// divisors of 115200; parity is a letter ('N', 'E', 'O').
///
/// The port itself is reached through a `SerialBackend` attached after construction; with
/// none attached there are no ports and nothing opens.
class TAMRS {
public:
    static constexpr std::size_t kMaxPorts = 255;
    static constexpr std::size_t kTxBufferSize = 1024;

    TAMRS(Host& host, const Settings& settings) : host_(host), settings_(settings) {}
    TAMRS(const TAMRS&) = delete;
    TAMRS& operator=(const TAMRS&) = delete;

    /// Uses `backend` from now on; a port open on the previous one is closed.
    void attach(SerialBackend& backend);

    // --- The port list ---

    /// Rebuilds the list: the ports there now, sorted, at most 255 with `ExtraChoice` (which
    /// takes the last place when the list is full), behind button 0 "&none" ("non&e" without
    /// accelerators), which is checked. Empties `SelectedPort`. Left, top and item height all
    /// 0 ask for the default geometry (box 98 x 124, left and top 8, items 17 high).
    void AMinit(int left, int top, int itemHeight, bool accelerators);

    /// True when a port of exactly this name is there right now; polled to see a USB port
    /// vanish and come back while a device restarts.
    bool PortExists(std::string_view name);

    /// Enables each port button that opens at 115200 bit/s; with `noTest`, or for the extra
    /// choice, without touching the port. Closes the port (unless `noTest`).
    void CheckAvail(bool noTest);

    /// Disables every button of the list.
    void AMdisable();

    /// Checks button `index` (0 = no port) as the operator's click does: `SelectedPort`
    /// follows and `onClick` is called.
    void checkButton(std::size_t index);

    [[nodiscard]] const std::vector<PortButton>& buttons() const { return buttons_; }
    /// Number of port entries, the extra choice included.
    [[nodiscard]] std::size_t PortCount() const { return buttons_.empty() ? 0 : buttons_.size() - 1; }
    /// Size the box takes; 0 x 0 until the default geometry was asked for (the box then keeps
    /// the size it has).
    [[nodiscard]] int boxWidth() const { return boxWidth_; }
    [[nodiscard]] int boxHeight() const { return boxHeight_; }

    /// A caller's own entry after the ports, e.g. "&USB"; empty for none. Never tested.
    std::string ExtraChoice;
    /// The port in use: set by the list, or written directly ("COM3", from the command line);
    /// empty = none chosen.
    std::string SelectedPort;
    /// Called after every click on a button of the list.
    std::function<void()> onClick;

    // --- The port ---

    /// Makes sure `SelectedPort` is open at 115200 / `divisor` bit/s with `parity`. The same
    /// port with the same settings stays open and its pending input is discarded, unless its
    /// device went away since (the old handle is dropped then); otherwise the port is opened
    /// afresh, with DTR and RTS dropped and then raised, DTR first. Unsent
    /// bytes are dropped. False when no port is chosen or it cannot be opened
    /// (`lastOpenError` then says why).
    bool RSinit(std::uint16_t divisor, char parity);
    /// Closes the port. Bytes waiting in the transmit buffer stay there.
    void RSdone();

    /// Takes one received byte if one is waiting; never blocks.
    bool RSread(std::uint8_t& byte);
    /// Queues bytes for sending; a full buffer (1,024 bytes) is written out first.
    void RSadd(std::string_view bytes);
    /// Writes out what is queued, in one write.
    void RSflush();
    void RSwrite(std::string_view bytes);
    /// Reads and discards input for `ms` milliseconds while events keep being processed, and
    /// returns the milliseconds that passed (16-bit, so at most 65,535). Runs at least once:
    /// 0 ms discards at most one byte. Also serves as a plain delay.
    std::uint16_t RSclear(std::uint16_t ms);
    /// The same, ending early once `stop` holds after a round of events (an operator's Stop
    /// handled there): returns the milliseconds that passed until then.
    std::uint16_t RSclear(std::uint16_t ms, const std::function<bool()>& stop);

    bool RSgetCTS();
    void RSsetDTR();
    void RSclrDTR();
    void RSsetRTS();
    void RSclrRTS();

    /// The system's reason why the last attempt to open a port failed; empty after success.
    [[nodiscard]] const std::string& lastOpenError() const { return lastOpenError_; }
    [[nodiscard]] bool isOpen() const { return handleOpen_; }
    [[nodiscard]] const std::string& OpenPortName() const { return openPortName_; }
    [[nodiscard]] std::uint16_t TxCount() const { return txCount_; }

    /// Received bytes already held for `RSread`, which nothing will announce again.
    [[nodiscard]] std::size_t bytesWaiting() const { return handleOpen_ ? backend_->bytesWaiting() : 0; }
    /// How many bytes `RSread` has taken; wraps. Tells whether a wait is reading its input.
    [[nodiscard]] std::uint32_t bytesTaken() const { return bytesTaken_; }
    /// Microseconds the line takes to carry `bytes` bytes at the open port's speed and parity.
    [[nodiscard]] std::uint64_t lineTimeUs(std::size_t bytes) const;
    /// When (`Host::tickUs`) the line will have carried the last byte written; a device's
    /// answer to it cannot begin before then.
    [[nodiscard]] std::uint64_t sendingEndsUs() const { return sendingEndsUs_; }

private:
    bool OpenComm(std::string_view name, std::uint16_t divisor, char parity);
    void ButtonClick();
    void ShortPause();

    Host& host_;
    const Settings& settings_;
    SerialBackend* backend_ = nullptr;

    std::vector<PortButton> buttons_;
    int boxWidth_ = 0;
    int boxHeight_ = 0;

    bool handleOpen_ = false;
    std::array<char, kTxBufferSize> txBuffer_{};
    std::uint16_t txCount_ = 0;
    std::string openPortName_;
    std::uint16_t openDivisor_ = 0;
    std::uint32_t bitsPerSecond_ = 0;
    std::uint32_t bitsPerByte_ = 10;
    std::uint64_t sendingEndsUs_ = 0;
    char openParity_ = '\0';
    std::string lastOpenError_;
    std::uint32_t bytesTaken_ = 0;
};

} // namespace isp
