#include "transport/qt/QtSerialBackend.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/Host.h"
#include "transport/SerialPermissionAdvice.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif
#ifndef Q_OS_WIN
#include <poll.h>
#include <sys/stat.h>
#endif

namespace isp {
namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

[[maybe_unused]] bool isComName(std::string_view name) {
    if (name.size() < 4 || name.substr(0, 3) != "COM") return false;
    return std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

QSerialPort::Parity qtParity(SerialParity parity) {
    switch (parity) {
    case SerialParity::Even: return QSerialPort::EvenParity;
    case SerialParity::Odd: return QSerialPort::OddParity;
    case SerialParity::None: break;
    }
    return QSerialPort::NoParity;
}

/// USB-serial drivers hold received bytes back for up to 16 ms unless told otherwise; an
/// acknowledge-per-block protocol would run at half speed. Ports that refuse keep their mode.
void requestLowLatency([[maybe_unused]] QSerialPort& port) {
#ifdef Q_OS_LINUX
    serial_struct serial{};
    if (::ioctl(port.handle(), TIOCGSERIAL, &serial) != 0) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(port.handle(), TIOCSSERIAL, &serial);
#endif
}

/// The device file behind a port name: names without a folder are in /dev.
QString devicePath(std::string_view name) {
    const QString text = qtext(name);
    return text.startsWith('/') ? text : "/dev/" + text;
}

/// What to do about a device the system refuses the user.
[[maybe_unused]] std::string permissionAdvice(const QString& path) {
    const QFileInfo file(path);
    const auto groupReadWrite = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    return serialPermissionAdvice(file.group().toStdString(), (file.permissions() & groupReadWrite) == groupReadWrite);
}

std::string unmappedComName(std::string_view name) {
    return std::string(name) + " is not a serial device of this system; map it to one in the [ports] table "
                               "of the settings, e.g. " + std::string(name) + " = \"/dev/ttyUSB0\"";
}

/// Why `name` could not be opened, with what the person can do about it.
std::string openFailure(std::string_view name, const QSerialPort& port) {
    std::string reason = std::string(name) + ": " + port.errorString().toStdString();
#ifndef Q_OS_WIN
    if (port.error() == QSerialPort::PermissionError) reason += "; " + permissionAdvice(devicePath(name));
#endif
    return reason;
}

/// Clearing sets the error text anew (a translated string), which every packet would pay for.
void clearAnyError(QSerialPort& port) {
    if (port.error() != QSerialPort::NoError) port.clearError();
}

} // namespace

QtSerialBackend::QtSerialBackend(Host& host) : host_(host) {}
QtSerialBackend::~QtSerialBackend() { close(); }

std::vector<std::string> QtSerialBackend::listPorts() {
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        names.push_back(info.portName().toStdString());
#else
        names.push_back(info.systemLocation().toStdString());
#endif
    }
    return names;
}

bool QtSerialBackend::deviceExists(std::string_view name) {
#ifndef Q_OS_WIN
    if (name.starts_with('/')) return QFileInfo::exists(qtext(name));
#endif
    const QString wanted = qtext(name);
    const auto ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&](const QSerialPortInfo& info) {
        return info.portName() == wanted || info.systemLocation() == wanted;
    });
}

std::string QtSerialBackend::accessProblem(std::string_view name) {
#ifdef Q_OS_WIN
    // Windows hands a port to whoever opens it first; only opening it would tell.
    (void)name;
    return {};
#else
    if (isComName(name)) return unmappedComName(name);
    const QString path = devicePath(name);
    const QByteArray file = QFile::encodeName(path);
    if (::access(file.constData(), R_OK | W_OK) == 0) return {};
    const int code = errno;
    const std::string reason = path.toStdString() + ": " + std::strerror(code);
    if (code == EACCES || code == EPERM) return reason + "; " + permissionAdvice(path);
    return reason;
#endif
}

std::string QtSerialBackend::open(std::string_view name, std::uint32_t baud, SerialParity parity) {
    close();
#ifndef Q_OS_WIN
    if (isComName(name)) return unmappedComName(name);
#endif
    port_.setPortName(qtext(name));
    // Opened with settings every device accepts; the wanted ones follow, and a device that
    // refuses some of them (a pseudo-terminal) is still used.
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        std::string reason = openFailure(name, port_);
        clearAnyError(port_);
        return reason;
    }
#ifndef Q_OS_WIN
    openedPath_ = name.starts_with('/') ? std::string(name) : "/dev/" + std::string(name);
#endif
    baud_ = baud;
    port_.setBaudRate(static_cast<qint32>(baud));
    port_.setParity(qtParity(parity));
    port_.clear();
    requestLowLatency(port_);
    clearAnyError(port_);
    rx_.clear();
    rxPos_ = 0;
    watchInput();
    return {};
}

void QtSerialBackend::close() {
    unwatchInput();
    if (port_.isOpen()) port_.close();
    clearAnyError(port_);
    rx_.clear();
    rxPos_ = 0;
}

void QtSerialBackend::watchInput() {
#ifndef Q_OS_WIN
    // QSerialPort's own notice reads arriving bytes into its buffer, announces them by a
    // signal and switches itself off and on again; the answer to every packet paid for all of
    // it, and only Qt's event loop runs it. Where its notice is not found, its buffer is read
    // first.
    for (QSocketNotifier* notice : port_.findChildren<QSocketNotifier*>())
        if (notice->type() == QSocketNotifier::Read) notice->setEnabled(false);
    // A port that hung up stays ready for good: its watch ends, and `stillConnected` tells.
    watch_ = host_.watch(port_.handle(), Host::Readiness::Input, [this] {
        if (fetch() < 0) unwatchInput();
    });
#endif
}

void QtSerialBackend::unwatchInput() {
    host_.unwatch(watch_);
    watch_ = 0;
}

bool QtSerialBackend::stillConnected() {
    if (!port_.isOpen()) return false;
#ifndef Q_OS_WIN
    // An unplugged device hangs its open handles up; a pseudo-terminal whose other side closed
    // does the same.
    pollfd polled{port_.handle(), 0, 0};
    if (::poll(&polled, 1, 0) < 0 || (polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
    // The name may lead to another device by now (a link moved to the converter plugged back).
    struct stat atName {};
    struct stat opened {};
    if (::stat(openedPath_.c_str(), &atName) != 0 || ::fstat(port_.handle(), &opened) != 0) return false;
    return atName.st_dev == opened.st_dev && atName.st_ino == opened.st_ino && atName.st_rdev == opened.st_rdev;
#else
    return true;
#endif
}

qint64 QtSerialBackend::fetch() {
    if (!port_.isOpen()) return -1;
    if (rxPos_ == rx_.size()) {
        rx_.clear();
        rxPos_ = 0;
    } else if (rxPos_ >= kCompactAt) {
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rxPos_));
        rxPos_ = 0;
    }
    qint64 total = 0;
    // What QSerialPort fetched itself comes first (its notice could not be taken over, or a
    // wait of its own ran).
    if (const qint64 buffered = port_.bytesAvailable(); buffered > 0) {
        // Only what it holds: reading more would switch its own notice back on.
        const QByteArray held = port_.read(buffered);
        rx_.insert(rx_.end(), held.begin(), held.end());
        total += held.size();
    }
#ifndef Q_OS_WIN
    for (;;) {
        char chunk[4096];
        const ssize_t n = ::read(port_.handle(), chunk, sizeof chunk);
        if (n > 0) {
            rx_.insert(rx_.end(), chunk, chunk + n);
            total += n;
            if (static_cast<std::size_t>(n) < sizeof chunk) return total;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return total;
        // The end of the input: the device hung up, or reading failed.
        return total > 0 ? total : -1;
    }
#else
    if (total == 0 && port_.waitForReadyRead(0)) {
        const QByteArray held = port_.readAll();
        rx_.insert(rx_.end(), held.begin(), held.end());
        total += held.size();
    }
    clearAnyError(port_);
    return total;
#endif
}

bool QtSerialBackend::readByte(std::uint8_t& byte) {
    if (rxPos_ == rx_.size() && fetch() <= 0) return false;
    byte = static_cast<std::uint8_t>(rx_[rxPos_++]);
    return true;
}

std::size_t QtSerialBackend::bytesWaiting() const {
    const qint64 buffered = port_.isOpen() ? port_.bytesAvailable() : 0;
    return rx_.size() - rxPos_ + static_cast<std::size_t>(std::max<qint64>(buffered, 0));
}

void QtSerialBackend::write(std::string_view bytes) {
    if (!port_.isOpen() || bytes.empty()) return;
    // Writes are synchronous for the protocol; the bound keeps a pseudo-terminal that nobody
    // reads from stopping the tool for good.
    const auto bitTimesMs = static_cast<std::int64_t>(bytes.size()) * 11 * 1000 / std::max<std::uint32_t>(baud_, 1);
    const QDeadlineTimer deadline(bitTimesMs + 1000);
#ifndef Q_OS_WIN
    // Straight to the device: through Qt's buffer every packet would cost a copy, a poll and
    // the write notifier switched on and off again.
    const int fd = port_.handle();
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || deadline.hasExpired()) break;
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }
#else
    port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    while (port_.bytesToWrite() > 0 && !deadline.hasExpired())
        if (!port_.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) break;
#endif
    clearAnyError(port_);
}

bool QtSerialBackend::cts() {
    if (!port_.isOpen()) return false;
    const bool on = (port_.pinoutSignals() & QSerialPort::ClearToSendSignal) != 0;
    clearAnyError(port_);
    return on;
}

void QtSerialBackend::setDtr(bool on) {
    if (!port_.isOpen()) return;
    port_.setDataTerminalReady(on);
    clearAnyError(port_);
}

void QtSerialBackend::setRts(bool on) {
    if (!port_.isOpen()) return;
    port_.setRequestToSend(on);
    clearAnyError(port_);
}

} // namespace isp
