#include "transport/posix/PosixTcpClient.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/Host.h"

namespace isp {
namespace {

// How long a write may wait for room in the socket's queue: requests are a few dozen bytes,
// so a queue without room means a peer that stopped reading.
constexpr int kWriteRoomMs = 1000;

} // namespace

/// One lookup: its thread leaves the addresses here and says so through the pipe, which the
/// host watches. Whichever of the two lets go last frees what is left.
struct PosixTcpClient::Lookup {
    int done[2] = {-1, -1};
    std::mutex mutex;
    addrinfo* found = nullptr;

    Lookup() {
        if (::pipe(done) != 0) return;
        for (const int fd : done) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ~Lookup() {
        if (found != nullptr) ::freeaddrinfo(found);
        for (const int fd : done)
            if (fd >= 0) ::close(fd);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
};

addrinfo* PosixTcpClient::systemResolver(const std::string& host, const std::string& service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return nullptr;
    return found;
}

PosixTcpClient::PosixTcpClient(Host& host, Resolver resolver) : host_(host), resolver_(std::move(resolver)) {}

PosixTcpClient::~PosixTcpClient() { close(); }

void PosixTcpClient::connectTo(std::string_view host, std::uint16_t port) {
    close();
    auto lookup = std::make_shared<Lookup>();
    if (lookup->done[0] < 0) return;
    try {
        std::thread([lookup, resolver = resolver_, name = std::string(host), service = std::to_string(port)] {
            addrinfo* found = resolver(name, service);
            {
                const std::lock_guard lock(lookup->mutex);
                lookup->found = found;
            }
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(lookup->done[1], &byte, 1);
        }).detach();
    } catch (const std::system_error&) {
        return; // no thread to be had: the connection never comes up
    }
    lookup_ = std::move(lookup);
    watch_ = host_.watch(lookup_->done[0], Host::Readiness::Input, [this] { lookedUp(); });
}

void PosixTcpClient::lookedUp() {
    host_.unwatch(watch_);
    watch_ = 0;
    addrinfo* found = nullptr;
    {
        const std::lock_guard lock(lookup_->mutex);
        found = std::exchange(lookup_->found, nullptr);
    }
    lookup_.reset();
    if (found == nullptr) return;
    // The first address the system offers, as a client that tries once.
    fd_ = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd_ >= 0) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        if (::connect(fd_, found->ai_addr, found->ai_addrlen) == 0) {
            state_ = State::Connected;
        } else if (errno == EINPROGRESS) {
            state_ = State::Connecting;
        } else {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd_ >= 0) watchFor(state_ == State::Connecting);
}

void PosixTcpClient::watchFor(bool output) {
    host_.unwatch(watch_);
    watch_ = host_.watch(fd_, output ? Host::Readiness::Output : Host::Readiness::Input, [this] {
        if (state_ == State::Connecting) settleConnecting();
        else receive();
    });
}

void PosixTcpClient::settleConnecting() {
    pollfd polled{fd_, POLLOUT, 0};
    if (::poll(&polled, 1, 0) <= 0) return;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        drop();
        return;
    }
    state_ = State::Connected;
    watchFor(false);
}

bool PosixTcpClient::connected() {
    if (state_ == State::Connecting) settleConnecting();
    return state_ == State::Connected;
}

void PosixTcpClient::write(std::string_view bytes) {
    if (!connected()) return;
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        pollfd room{fd_, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&room, 1, kWriteRoomMs) > 0) continue;
        drop();
        return;
    }
}

void PosixTcpClient::receive() {
    if (state_ != State::Connected) return;
    for (;;) {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            received_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        drop(); // closed by the peer, or failed
        return;
    }
}

std::size_t PosixTcpClient::bytesAvailable() {
    receive();
    return received_.size();
}

std::string PosixTcpClient::readAll() {
    receive();
    return std::exchange(received_, {});
}

void PosixTcpClient::drop() {
    host_.unwatch(watch_);
    watch_ = 0;
    lookup_.reset(); // a lookup still running ends on its own and frees what it found
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::Closed;
}

void PosixTcpClient::close() {
    drop();
    received_.clear();
}

} // namespace isp
