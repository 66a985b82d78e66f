/*
 * Passes each call straight to one Qt socket, which connects and transfers in the background;
 * connectTo() therefore returns before the connection stands, and a write made before then is
 * dropped.
 */
#include "transport/qt/QtTcpClient.h"

namespace isp {

void QtTcpClient::connectTo(std::string_view host, std::uint16_t port) {
    // connectToHost refuses a socket that is still in use, so an earlier connection is dropped
    // first, along with its unsent bytes.
    socket_.abort();
    socket_.connectToHost(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())), port);
}

bool QtTcpClient::connected() { return socket_.state() == QAbstractSocket::ConnectedState; }

void QtTcpClient::write(std::string_view bytes) {
    if (!connected()) return;
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::size_t QtTcpClient::bytesAvailable() {
    const qint64 n = socket_.bytesAvailable();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string QtTcpClient::readAll() {
    const QByteArray bytes = socket_.readAll();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

void QtTcpClient::close() { socket_.abort(); }

} // namespace isp
