#pragma once
#include <string>

#include "platform/TcpClient.h"

namespace isp {

class Host;

/// A connection over POSIX sockets for the program in a terminal, whose host is no Qt event
/// loop: the socket is watched by the host, so connecting and arriving bytes end its waits.
/// The server's name is looked up when the connection starts, before any waiting.
class PosixTcpClient final : public TcpClient {
public:
    explicit PosixTcpClient(Host& host);
    ~PosixTcpClient() override;
    PosixTcpClient(const PosixTcpClient&) = delete;
    PosixTcpClient& operator=(const PosixTcpClient&) = delete;

    void connectTo(std::string_view host, std::uint16_t port) override;
    bool connected() override;
    void write(std::string_view bytes) override;
    std::size_t bytesAvailable() override;
    std::string readAll() override;
    void close() override;

private:
    enum class State { Closed, Connecting, Connected };
    /// Moves a connection under way on when the system has settled it.
    void settleConnecting();
    /// Takes what has arrived, without waiting; the connection ends when the peer closed it.
    void receive();
    void watchFor(bool output);
    /// Ends the connection but keeps what it received.
    void drop();

    Host& host_;
    int fd_ = -1;
    int watch_ = 0;
    State state_ = State::Closed;
    std::string received_;
};

} // namespace isp
