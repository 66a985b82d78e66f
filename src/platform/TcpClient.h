#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace isp {

/// One client connection to a server on the network, driven without blocking: every call
/// returns at once, and the connection makes progress while the caller pumps the host's
/// events. The real program uses QTcpSocket; tests a server on loopback in virtual time.
///
/// Failures (no route, refused connection, a dropped connection) are never reported as
/// such: the connection simply never comes up, or stops being up, and no bytes arrive.
class TcpClient {
public:
    virtual ~TcpClient() = default;

    /// Starts connecting to `host` (a name or an address) at `port`; a connection open or
    /// under way is dropped first, with whatever it had received.
    virtual void connectTo(std::string_view host, std::uint16_t port) = 0;

    /// True while the connection is up.
    virtual bool connected() = 0;

    /// Queues `bytes` for sending on the connection that is up; ignored when none is.
    virtual void write(std::string_view bytes) = 0;

    /// The number of received bytes not taken yet.
    virtual std::size_t bytesAvailable() = 0;

    /// Takes every received byte not taken yet.
    virtual std::string readAll() = 0;

    /// Drops the connection and what it had received; nothing when there is none.
    virtual void close() = 0;
};

} // namespace isp
