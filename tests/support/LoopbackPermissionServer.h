#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "platform/TcpClient.h"
#include "sim/PermissionServer.h"
#include "support/VirtualHost.h"

namespace isp::test {

/// The tool's connection to a permission server on loopback, in virtual time: only
/// 127.0.0.1 at the port of the settings answers; every other endpoint never connects. The
/// server's answers arrive as it says, piece by piece, unless the connection was closed first.
class LoopbackPermissionServer final : public TcpClient {
public:
    LoopbackPermissionServer(VirtualHost& host, const Settings& settings, sim::PermissionAnswer answer)
        : server(settings.permission, answer), host_(host), port_(settings.permission.port) {}

    void connectTo(std::string_view host, std::uint16_t port) override {
        close();
        endpoints.push_back(std::string(host) + ":" + std::to_string(port));
        if (host != "127.0.0.1" || port != port_ || refuseConnections) return;
        host_.after(kConnectMs, [this, g = generation_] {
            if (g != generation_) return;
            connected_ = true;
            server.connectionOpened();
        });
    }
    bool connected() override { return connected_; }
    void write(std::string_view bytes) override {
        if (!connected_) return;
        std::uint32_t delay = kAnswerMs;
        for (auto& piece : server.receive(bytes)) {
            delay += piece.delayMs;
            host_.after(delay, [this, g = generation_, b = std::move(piece.bytes)] {
                if (g == generation_) received_ += b;
            });
        }
    }
    std::size_t bytesAvailable() override { return received_.size(); }
    std::string readAll() override { return std::exchange(received_, {}); }
    void close() override {
        ++generation_;
        connected_ = false;
        received_.clear();
    }

    sim::PermissionServer server;
    std::vector<std::string> endpoints; ///< every endpoint the tool connected to, in order
    bool refuseConnections = false;     ///< no server listens: no connection ever comes up

private:
    static constexpr std::uint32_t kConnectMs = 2;
    static constexpr std::uint32_t kAnswerMs = 5;

    VirtualHost& host_;
    std::uint16_t port_;
    bool connected_ = false;
    std::string received_;
    unsigned generation_ = 0;
};

} // namespace isp::test
