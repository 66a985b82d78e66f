#pragma once
#include <QSerialPort>
#include <vector>

#include "platform/SerialBackend.h"

namespace isp {

class Host;

/// The serial ports of the operating system, through QSerialPort. Pseudo-terminals work too:
/// they refuse parity, some speeds and the modem lines, and none of that stops a run. On
/// Linux an opened port is switched to low-latency mode where the driver allows it, because
/// USB-serial adapters otherwise hold back each reply for up to 16 ms.
///
/// On POSIX systems the backend reads the port itself: the host's watch of the port takes
/// arriving bytes straight into the receive buffer, so the terminal's host, which runs no Qt
/// event loop, is woken by them as the window's is.
///
/// Names are device paths on POSIX systems ("/dev/ttyUSB0"; a bare "ttyUSB0" opens too) and
/// COM names on Windows. A COM name reaching this backend on a POSIX system was not found in
/// the settings' [ports] table, and its opening fails with a text saying so.
class QtSerialBackend final : public SerialBackend {
public:
    /// Arriving bytes end the waits of `host`.
    explicit QtSerialBackend(Host& host);
    ~QtSerialBackend() override;

    std::vector<std::string> listPorts() override;
    bool deviceExists(std::string_view name) override;
    std::string accessProblem(std::string_view name) override;
    std::string open(std::string_view name, std::uint32_t baud, SerialParity parity) override;
    void close() override;
    bool stillConnected() override;
    bool readByte(std::uint8_t& byte) override;
    [[nodiscard]] std::size_t bytesWaiting() const override;
    void write(std::string_view bytes) override;
    bool cts() override;
    void setDtr(bool on) override;
    void setRts(bool on) override;

private:
    /// Appends what the port holds to the receive buffer, without waiting. Returns how many
    /// bytes came; -1 when none did because the input has ended (hung up, failed) or no port is open.
    qint64 fetch();
    /// Takes the port's input over from QSerialPort (POSIX): the host's watch of the port
    /// reads arriving bytes straight into the receive buffer.
    void watchInput();
    void unwatchInput();

    Host& host_;
    QSerialPort port_;
    int watch_ = 0; ///< the host's watch of the open port; 0: none
    std::string openedPath_; ///< the device file the port was opened at
    std::uint32_t baud_ = 115200;
    /// Received bytes; those from `rxPos_` on are not handed out yet. Handed-out ones are
    /// dropped when a fetch finds this many.
    static constexpr std::size_t kCompactAt = 4096;
    std::vector<char> rx_;
    std::size_t rxPos_ = 0;
};

} // namespace isp
