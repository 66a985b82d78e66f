/*
 * Reaches simulated HID devices over a Unix stream socket, exchanging frames made of a kind and a
 * body. Listing the devices uses a connection that ends with the call. Opening a device makes a
 * fresh connection, asks for the path on it and, once the simulator agrees, hands the connection
 * to the returned port, which owns it from then on. Reports then travel as Input and Write frames,
 * and after a lost connection or a Gone frame has been read the port refuses to write.
 */
#include "transport/usbsim/SimHidBackend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "transport/SimHidProtocol.h"

namespace isp {
namespace {

// An answer to a question of the tool comes at once or not at all.
constexpr int kAnswerWithinMs = 2000;

/// One connection to the simulator; closed when destroyed.
class Socket {
public:
    explicit Socket(const std::string& path) {
        sockaddr_un address{};
        // The path needs its terminating zero as well, so one as long as the array is already
        // refused: with the 108 bytes of Linux, 107 characters are the most that fit.
        if (path.size() >= sizeof address.sun_path) return;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            // connected() and the destructor go by this value. Without it the destructor would
            // close the same number again, which might belong to another file by then.
            fd_ = -1;
        }
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    [[nodiscard]] bool connected() const { return fd_ >= 0; }

    bool send(SimHidFrame kind, std::span<const std::uint8_t> body) {
        const SimHidBytes frame = encodeSimHidFrame(kind, body);
        std::size_t sent = 0;
        while (fd_ >= 0 && sent < frame.size()) {
            // A stream socket may take only part of the frame, so the loop goes on behind what was
            // sent. MSG_NOSIGNAL makes a vanished peer an error result here instead of a SIGPIPE,
            // which would end the process.
            const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return fd_ >= 0;
    }

    /// The next frame within `timeoutMs`; nothing on time-out. `closed` tells a connection that
    /// ended.
    std::optional<SimHidFrameReader::Frame> receive(int timeoutMs, bool& closed) {
        closed = false;
        for (;;) {
            // Buffered frames go out before the socket is polled. One recv can bring several
            // frames or a piece of one, and poll does not report bytes that were already taken off
            // the socket.
            if (auto frame = reader_.next()) return frame;
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready == 0) return std::nullopt;
            std::array<std::uint8_t, 1024> buffer{};
            const ssize_t n = ready > 0 ? ::recv(fd_, buffer.data(), buffer.size(), 0) : -1;
            if (n <= 0) {
                // A recv of 0 means that the peer has closed its end; failures of poll and recv
                // are reported the same way.
                closed = true;
                return std::nullopt;
            }
            reader_.feed(std::span(buffer.data(), static_cast<std::size_t>(n)));
        }
    }

private:
    int fd_ = -1;
    SimHidFrameReader reader_;
};

/// A device opened through the simulator: its connection carries the reports both ways.
class SocketHidPort final : public HidPort {
public:
    SocketHidPort(std::unique_ptr<Socket> socket, std::size_t reportLength)
        : socket_(std::move(socket)), reportLength_(reportLength) {}

    int read(std::span<std::uint8_t> buffer, int timeoutMs) override {
        bool closed = false;
        auto frame = socket_->receive(timeoutMs, closed);
        if (closed || (frame && frame->kind == SimHidFrame::Gone)) {
            gone_ = true;
            return -1;
        }
        // A time-out and a frame of another kind both count as no report, which is 0 and not the
        // -1 of a lost device.
        if (!frame || frame->kind != SimHidFrame::Input) return 0;
        const std::size_t n = std::min(frame->body.size(), buffer.size());
        std::copy_n(frame->body.begin(), n, buffer.begin());
        return static_cast<int>(n);
    }

    bool write(std::span<const std::uint8_t> report) override {
        const std::lock_guard lock(writing_);
        return !gone_ && socket_->send(SimHidFrame::Write, report);
    }

    [[nodiscard]] std::size_t outputReportLength() const override { return reportLength_; }
    [[nodiscard]] HidError lastError() const override {
        return {"The simulated device is not connected.", 0x48F};
    }

private:
    std::unique_ptr<Socket> socket_;
    std::size_t reportLength_;
    // Held for a whole frame, so that the partial sends of two writers cannot mix in the stream.
    // Reading does not take it, so a waiting read holds up no write.
    std::mutex writing_;
    std::atomic<bool> gone_{false};
};

} // namespace

std::vector<HidDeviceInfo> SimHidBackend::enumerate(std::uint16_t vendorId) {
    Socket socket(socketPath_);
    // The vendor number travels high byte first: 0x1234 is sent as 12 34.
    const std::array<std::uint8_t, 2> body = {static_cast<std::uint8_t>(vendorId >> 8), static_cast<std::uint8_t>(vendorId)};
    if (!socket.connected() || !socket.send(SimHidFrame::Enumerate, body)) return {};
    bool closed = false;
    const auto frame = socket.receive(kAnswerWithinMs, closed);
    if (!frame || frame->kind != SimHidFrame::List) return {};
    return decodeSimHidList(frame->body).value_or(std::vector<HidDeviceInfo>{});
}

std::unique_ptr<HidPort> SimHidBackend::open(const std::string& path, std::string& whyNot) {
    auto socket = std::make_unique<Socket>(socketPath_);
    const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    if (!socket->connected() || !socket->send(SimHidFrame::Open, body)) {
        whyNot = "The USB simulator at " + socketPath_ + " does not answer.\nStart isp-devsim --usb " + socketPath_ +
                 " or change [usb] backend in the settings.";
        return nullptr;
    }
    bool closed = false;
    const auto frame = socket->receive(kAnswerWithinMs, closed);
    // An empty body is sorted out here because the status byte is read right after.
    if (!frame || frame->kind != SimHidFrame::Opened || frame->body.empty()) {
        whyNot = "The USB simulator at " + socketPath_ + " did not open " + path + ". Start the run again.";
        return nullptr;
    }
    if (frame->body[0] != 1 || frame->body.size() < 3) {
        whyNot.assign(frame->body.begin() + 1, frame->body.end());
        return nullptr;
    }
    // The report length follows the status byte, high byte first: the body 01 00 41 gives 0x0041,
    // which is 65 bytes.
    const std::size_t length = static_cast<std::size_t>(frame->body[1] << 8 | frame->body[2]);
    return std::make_unique<SocketHidPort>(std::move(socket), length);
}

} // namespace isp
