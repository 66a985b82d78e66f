#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "app/posix/PosixHost.h"
#include "transport/posix/PosixTcpClient.h"

namespace isp {
namespace ISP_TEST_FILE {

/// A server on loopback that accepts one connection.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        hangUp();
        stop();
    }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    void accept() { peer_ = ::accept(fd_, nullptr, nullptr); }
    void send(const std::string& bytes) const { ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    std::string receive(std::size_t count) const {
        std::string got(count, '\0');
        std::size_t have = 0;
        while (have < count) {
            const ssize_t n = ::recv(peer_, got.data() + have, count - have, 0);
            if (n <= 0) break;
            have += std::size_t(n);
        }
        got.resize(have);
        return got;
    }
    void hangUp() {
        if (peer_ >= 0) ::close(peer_);
        peer_ = -1;
    }
    /// No one listens at the port any more.
    void stop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
};

/// Waits on the host until `done` or about ten seconds passed; false when the time ran out.
bool waitUntil(PosixHost& host, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        host.waitForEvents(1'000);
    }
    return true;
}

TEST(PosixTcpClient, ConnectsExchangesBytesAndNoticesThePeerLeaving) {
    Listener server;
    ASSERT_NE(server.port(), 0);
    PosixHost host;
    PosixTcpClient client(host);
    client.connectTo("localhost", server.port());
    // The connection starts once the name is found, while the host waits.
    ASSERT_TRUE(waitUntil(host, [&] { return client.connected(); }));
    server.accept();

    client.write("request");
    EXPECT_EQ(server.receive(7), "request");
    server.send("gra");
    ASSERT_TRUE(waitUntil(host, [&] { return client.bytesAvailable() >= 3; }));
    server.send("nted");
    ASSERT_TRUE(waitUntil(host, [&] { return client.bytesAvailable() >= 7; }));
    EXPECT_EQ(client.readAll(), "granted");
    EXPECT_EQ(client.bytesAvailable(), 0u);

    // What arrived before the peer left can still be taken.
    server.send("bye");
    server.hangUp();
    ASSERT_TRUE(waitUntil(host, [&] { return !client.connected(); }));
    EXPECT_EQ(client.readAll(), "bye");
    client.write("ignored"); // no connection: nothing happens
    client.close();
    EXPECT_FALSE(client.connected());
}

TEST(PosixTcpClient, AConnectionThatNoOneAcceptsOrNoNameLeadsToNeverComesUpAndWakesNothing) {
    PosixHost host;
    PosixTcpClient client(host);
    for (const char* server : {"127.0.0.1", "no-such-host.invalid"}) {
        Listener gone;
        const std::uint16_t port = gone.port();
        gone.stop();
        client.connectTo(server, port);
        // Refused or never started, the connection leaves no watch that ends every wait: once
        // the lookup and the attempt are over, a wait lasts its time.
        const auto quietWait = [&] {
            const auto start = std::chrono::steady_clock::now();
            host.waitForEvents(40);
            return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(30);
        };
        EXPECT_TRUE(waitUntil(host, quietWait)) << server;
        EXPECT_FALSE(client.connected()) << server;
        EXPECT_EQ(client.bytesAvailable(), 0u) << server;
    }
}

// The system's resolver may take seconds; a wait (and so a Stop) must not wait for it.
TEST(PosixTcpClient, TheNameIsLookedUpBesideTheWaits) {
    Listener server;
    ASSERT_NE(server.port(), 0);
    PosixHost host;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    const PosixTcpClient::Resolver slow = [released](const std::string& name, const std::string& service) {
        released.wait();
        return PosixTcpClient::systemResolver(name, service);
    };

    // Dropped while its name is looked up: nothing comes up and nothing is left watched.
    PosixTcpClient dropped(host, slow);
    dropped.connectTo("localhost", server.port());
    dropped.close();

    PosixTcpClient client(host, slow);
    const auto start = std::chrono::steady_clock::now();
    client.connectTo("localhost", server.port());
    host.waitForEvents(30);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(client.connected());

    release.set_value();
    ASSERT_TRUE(waitUntil(host, [&] { return client.connected(); }));
    server.accept();
    client.write("ok");
    EXPECT_EQ(server.receive(2), "ok");
    EXPECT_FALSE(dropped.connected());
    client.close();
    const auto idle = std::chrono::steady_clock::now();
    host.waitForEvents(40);
    EXPECT_GE(std::chrono::steady_clock::now() - idle, std::chrono::milliseconds(30));
}

} // namespace
} // namespace isp
