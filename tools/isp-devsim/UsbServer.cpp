/*
 * Runs a single-threaded loop that offers one simulated USB device to the clients of a local
 * socket. Each round handles a cable toggle, accepts a connection, reads and answers frames, lets
 * the device run and then sends what is queued. Answers and the device's own reports are only
 * appended to a client's `out`, so sending, closing and removal happen in one place at the end of
 * the round. `holder` marks the connection that has the device open.
 */
#include "UsbServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <iostream>
#include <list>
#include <stdexcept>

#include "transport/SimHidProtocol.h"

namespace isp::devsim {
namespace {

// The longest wait of a round, and so about how often the device is polled when no socket is
// active.
constexpr int kPollMs = 2;

/// One connection of the tool: a question, or the opened device.
struct Client {
    int fd = -1;
    SimHidFrameReader reader;
    SimHidBytes out;
    bool device = false; ///< carries the opened device
    // The connection ends once `out` is empty, so a last answer still gets through.
    bool closing = false;

    void send(SimHidFrame kind, std::span<const std::uint8_t> body) {
        const SimHidBytes frame = encodeSimHidFrame(kind, body);
        out.insert(out.end(), frame.begin(), frame.end());
    }
};

int listenAt(const std::string& path) {
    sockaddr_un address{};
    // The path needs room for its ending zero: with the 108 bytes Linux gives sun_path, 107
    // characters is the longest.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("the socket path " + path + " is too long");
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
        throw std::runtime_error("cannot serve at " + path + ": " + std::strerror(errno) + "; choose another path");
    return fd;
}

void answer(Client& c, const SimHidFrameReader::Frame& frame, sim::UsbDevice& device, Client*& holder) {
    switch (frame.kind) {
    case SimHidFrame::Enumerate: {
        // The vendor comes high byte first: 0x12 0x34 is 0x1234. Vendor 0, or a body of another
        // length, matches any vendor.
        const std::uint16_t vendor = frame.body.size() == 2 ? static_cast<std::uint16_t>(frame.body[0] << 8 | frame.body[1]) : 0;
        std::vector<HidDeviceInfo> devices;
        if (device.present() && (vendor == 0 || device.info().vendorId == vendor)) devices.push_back(device.info());
        c.send(SimHidFrame::List, encodeSimHidList(devices));
        c.closing = true;
        return;
    }
    case SimHidFrame::Open: {
        const std::string path(frame.body.begin(), frame.body.end());
        // The device keeps this pointer in its callbacks for as long as it is connected, so the
        // Client must neither move nor go before disconnect().
        Client* client = &c;
        if (device.present() && device.info().path == path &&
            device.connect({[client](SimHidBytes r) { client->send(SimHidFrame::Input, r); },
                            [client] { client->send(SimHidFrame::Gone, {}); }})) {
            c.device = true;
            holder = &c;
            const auto length = static_cast<std::uint16_t>(device.reportLength());
            // A success is 1 and the report length, high byte first: a length of 64 gives 1, 0,
            // 64. A failure is 0 followed by the text to show.
            const std::array<std::uint8_t, 3> ok = {1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
            c.send(SimHidFrame::Opened, ok);
            std::cerr << "isp-devsim: opened " << path << std::endl;
        } else {
            const std::string why = "The USB device " + path + " is no longer there. Plug it in again.";
            SimHidBytes body{0};
            body.insert(body.end(), why.begin(), why.end());
            c.send(SimHidFrame::Opened, body);
            c.closing = true;
        }
        return;
    }
    case SimHidFrame::Write:
        // Writes from a connection that does not hold the device are dropped without an answer.
        if (c.device && holder == &c) device.outputReport(frame.body);
        return;
    default: return;
    }
}

} // namespace

void serveUsb(const std::string& path, sim::UsbDevice& device, const volatile std::sig_atomic_t& stop,
              volatile std::sig_atomic_t& replug, const std::function<void()>& ready) {
    const int listener = listenAt(path);
    ready();
    // A list, because adding or erasing other clients leaves the addresses in `holder` and in the
    // callbacks valid; a vector would move them.
    std::list<Client> clients;
    Client* holder = nullptr; ///< the connection the device sends to
    while (stop == 0) {
        if (replug != 0) {
            // Cleared before acting, so a signal that comes meanwhile toggles the cable again in
            // the next round.
            replug = 0;
            const bool pulling = device.cablePlugged();
            std::cerr << "isp-devsim: USB cable " << (pulling ? "pulled" : "plugged in") << std::endl;
            if (pulling) device.unplug();
            else device.plug();
        }
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        // POLLOUT is asked for only with bytes queued; an idle socket is nearly always writable
        // and would end each poll at once.
        for (const Client& c : clients)
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        ::poll(fds.data(), fds.size(), kPollMs);
        if ((fds[0].revents & POLLIN) != 0) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients.emplace_back().fd = fd;
        }
        std::size_t i = 1;
        for (Client& c : clients) {
            const pollfd& p = fds[i++];
            if (p.fd != c.fd) continue; // accepted during this round
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                std::array<std::uint8_t, 4096> buffer{};
                const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    c.closing = true;
                    // No one is left to read the queued bytes, and keeping them would hold up the
                    // removal below.
                    c.out.clear();
                } else {
                    c.reader.feed(std::span(buffer.data(), static_cast<std::size_t>(n)));
                    while (auto frame = c.reader.next()) answer(c, *frame, device, holder);
                }
            }
        }
        // After the reading and before the sending, so the device sees this round's writes and its
        // reports leave in the same round.
        device.poll();
        for (auto it = clients.begin(); it != clients.end();) {
            Client& c = *it;
            while (!c.out.empty()) {
                // Never blocks: a client that reads slowly keeps its bytes in `out` and does not
                // stall the device.
                const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK) c.out.clear(), c.closing = true;
                    break;
                }
                c.out.erase(c.out.begin(), c.out.begin() + n);
            }
            if (c.closing && c.out.empty()) {
                if (holder == &c) {
                    // The device must let go of its callbacks before the Client they point to is
                    // erased.
                    device.disconnect();
                    holder = nullptr;
                }
                ::close(c.fd);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Client& c : clients) ::close(c.fd);
    ::close(listener);
    ::unlink(path.c_str());
}

} // namespace isp::devsim
