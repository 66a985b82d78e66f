#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/TcpClient.h"

struct addrinfo;

namespace isp {

class Host;

/// A connection over POSIX sockets for the program in a terminal, whose host is no Qt event
/// loop: the socket is watched by the host, so connecting and arriving bytes end its waits.
/// The server's name is looked up on a thread of its own, since the system's resolver may
/// take seconds and a Stop must not wait for it; the host's watch on that lookup starts the
/// connection when it is done.
class PosixTcpClient final : public TcpClient {
public:
    /// Looks a server up as `getaddrinfo` does (a list `freeaddrinfo` frees; null when there
    /// is no address). May block: it runs beside the waits.
    using Resolver = std::function<addrinfo*(const std::string& host, const std::string& service)>;
    /// The system's resolver.
    static addrinfo* systemResolver(const std::string& host, const std::string& service);

    explicit PosixTcpClient(Host& host, Resolver resolver = systemResolver);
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
    struct Lookup;
    /// Takes the finished lookup's addresses and starts connecting to the first.
    void lookedUp();
    /// Moves a connection under way on when the system has settled it.
    void settleConnecting();
    /// Takes what has arrived, without waiting; the connection ends when the peer closed it.
    void receive();
    void watchFor(bool output);
    /// Ends the connection but keeps what it received.
    void drop();

    Host& host_;
    Resolver resolver_;
    /// The lookup under way, shared with its thread, which may outlive the connection.
    std::shared_ptr<Lookup> lookup_;
    int fd_ = -1;
    int watch_ = 0;
    State state_ = State::Closed;
    std::string received_;
};

} // namespace isp
