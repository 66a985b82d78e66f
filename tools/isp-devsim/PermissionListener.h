#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "config/PermissionConstants.h"
#include "sim/PermissionServer.h"

namespace isp::devsim {

/// The permission server on a real socket at 127.0.0.1 only, serving one connection at a time
/// on a thread of its own until destroyed. It shares nothing with the device but the settings.
class PermissionListener {
public:
    /// Listens at `port`; throws std::runtime_error when the port cannot be had.
    PermissionListener(std::uint16_t port, const PermissionConstants& constants, sim::PermissionAnswer answer);
    ~PermissionListener();
    PermissionListener(const PermissionListener&) = delete;
    PermissionListener& operator=(const PermissionListener&) = delete;

    /// Requests understood so far, and replies carrying a permission.
    [[nodiscard]] unsigned requests() const { return requests_; }
    [[nodiscard]] unsigned grants() const { return grants_; }

private:
    void serve();
    void serveConnection(int fd);

    sim::PermissionServer server_;
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> requests_{0};
    std::atomic<unsigned> grants_{0};
    std::thread thread_;
};

} // namespace isp::devsim
