/*
 * Listens on a loopback TCP port, feeds what clients send to a permission server and sends its
 * answers back in delayed pieces. The constructor binds the port and starts one thread. There
 * serve() accepts a client and serveConnection() keeps it until it leaves, runs out of time or the
 * listener stops, so further clients wait in the backlog. The counters are atomic because the
 * owner reads them from another thread.
 */
#include "PermissionListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace isp::devsim {
namespace {

constexpr int kPollMs = 50;
// A client that sends nothing complete, or keeps the connection after its answer, is let go.
constexpr auto kConnectionLimit = std::chrono::seconds(10);

} // namespace

PermissionListener::PermissionListener(std::uint16_t port, const PermissionConstants& constants,
                                       sim::PermissionAnswer answer)
    : server_(constants, answer) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        // Copied first, because close() may change errno.
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        throw std::runtime_error("cannot listen at 127.0.0.1:" + std::to_string(port) + ": " + why +
                                 "; choose another --permission-server port");
    }
    // Started last: the thread needs a listening socket, and a constructor that throws runs no
    // destructor to join it.
    thread_ = std::thread([this] { serve(); });
}

PermissionListener::~PermissionListener() {
    stop_ = true;
    // Joined before the socket closes, so serve() never polls a closed descriptor.
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
}

void PermissionListener::serve() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        serveConnection(fd);
        ::close(fd);
    }
}

void PermissionListener::serveConnection(int fd) {
    using Clock = std::chrono::steady_clock;
    server_.connectionOpened();
    const auto until = Clock::now() + kConnectionLimit;
    std::vector<sim::AnswerPiece> pieces;
    std::size_t next = 0;
    auto dueAt = Clock::now();
    char buffer[512];
    while (!stop_ && Clock::now() < until) {
        if (next < pieces.size() && Clock::now() >= dueAt) {
            const std::string& bytes = pieces[next].bytes;
            if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return;
            // Each delay counts from the sending of the piece before: delays of 0 and 200 put the
            // second piece 200 ms after the first.
            if (++next < pieces.size()) dueAt = Clock::now() + std::chrono::milliseconds(pieces[next].delayMs);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The shorter wait keeps a due piece from leaving more than about 5 ms late.
        if (::poll(&p, 1, next < pieces.size() ? 5 : kPollMs) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return; // the client closed the connection
        const unsigned before = server_.grants();
        auto answer = server_.receive({buffer, static_cast<std::size_t>(n)});
        requests_ = static_cast<unsigned>(server_.heard().size());
        grants_ += server_.grants() - before;
        if (answer.empty()) continue;
        // A new answer replaces pieces of the previous one that are still unsent.
        pieces = std::move(answer);
        next = 0;
        dueAt = Clock::now() + std::chrono::milliseconds(pieces[0].delayMs);
    }
}

} // namespace isp::devsim
