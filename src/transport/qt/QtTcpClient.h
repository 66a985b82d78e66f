#pragma once
#include <QTcpSocket>

#include "platform/TcpClient.h"

namespace isp {

/// The permission server's connection over QTcpSocket. The socket works on the events that
/// the host's event processing runs; socket errors only leave it unconnected.
class QtTcpClient final : public TcpClient {
public:
    void connectTo(std::string_view host, std::uint16_t port) override;
    bool connected() override;
    void write(std::string_view bytes) override;
    std::size_t bytesAvailable() override;
    std::string readAll() override;
    void close() override;

private:
    QTcpSocket socket_;
};

} // namespace isp
