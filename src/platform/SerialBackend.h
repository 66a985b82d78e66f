#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace isp {

enum class SerialParity : std::uint8_t { None, Even, Odd };

/// The parity a letter asks for: 'E' even, 'O' odd (either case), anything else none.
constexpr SerialParity parityFromLetter(char letter) {
    if (letter == 'E' || letter == 'e') return SerialParity::Even;
    if (letter == 'O' || letter == 'o') return SerialParity::Odd;
    return SerialParity::None;
}

/// The operating system's serial ports, one open at a time. `TAMRS` drives the port through
/// this seam; the real program uses QSerialPort, the tests a simulated line.
///
/// Names here are the backend's own: device paths such as "/dev/ttyUSB0" on POSIX systems,
/// "COM3" on Windows, whatever names a simulated line answers to. The COM names of the
/// settings' [ports] table are resolved by `TAMRS` before they reach the backend.
///
/// Every port is used with 8 data bits, 1 stop bit and no flow control of any kind; line
/// errors are not reported.
class SerialBackend {
public:
    virtual ~SerialBackend() = default;

    /// The serial ports the system lists right now, in no particular order.
    virtual std::vector<std::string> listPorts() = 0;

    /// True when the device `name` is there right now, whether or not `listPorts` names it
    /// (a pseudo-terminal is a device no port list shows).
    virtual bool deviceExists(std::string_view name) = 0;

    /// Why the user could not open the device `name`, with what to do about it, as far as
    /// the system tells without opening it (so listing ports disturbs no device's modem
    /// lines); empty when nothing is seen to stand in the way.
    virtual std::string accessProblem(std::string_view name) = 0;

    /// Opens `name` at `baud` bit/s with `parity`; a port already open is closed first. Both
    /// queues start empty. Returns an empty text on success, else the system's reason in
    /// words a person can act on; the port is then closed. Settings a device refuses (a
    /// pseudo-terminal has no parity or speed of its own) do not make the opening fail.
    virtual std::string open(std::string_view name, std::uint32_t baud, SerialParity parity) = 0;

    /// Closes the port; nothing when none is open.
    virtual void close() = 0;

    /// Whether the port opened last is still usable: false once it was closed, or its device
    /// went away since the opening (unplugged, or removed and created again under the same
    /// name: the old handle then leads nowhere). Backends whose ports cannot vanish keep the
    /// default.
    virtual bool stillConnected() { return true; }

    /// Takes one received byte when one is waiting. Never blocks; false when nothing is
    /// waiting or no port is open.
    virtual bool readByte(std::uint8_t& byte) = 0;

    /// Received bytes that this backend already holds and `readByte` has not handed out yet,
    /// without asking the system for more. The host's wait is woken by bytes arriving from
    /// the system, not by these: a wait must not sleep while they are there to be read.
    [[nodiscard]] virtual std::size_t bytesWaiting() const = 0;

    /// Sends `bytes` and returns when the system has taken them. Failures are not reported;
    /// nothing when no port is open.
    virtual void write(std::string_view bytes) = 0;

    /// State of the CTS input; false when no port is open or the device has no such line.
    virtual bool cts() = 0;

    /// Raise (true) or drop the DTR or RTS output. Ignored when no port is open or the
    /// device has no modem lines.
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;
};

} // namespace isp
