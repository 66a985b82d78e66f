#pragma once
#include <csignal>
#include <functional>
#include <string>

#include "sim/UsbDevice.h"

namespace isp::devsim {

/// Serves `device` at the local socket `path` to the tool's simulated-USB backend until `stop`
/// is set; `replug` set makes the device leave the bus, or come back, as a pulled cable would.
/// The socket file is made anew and removed at the end; `ready` is called once it takes
/// connections, so whoever is told then finds the device. Throws when it cannot be made.
void serveUsb(const std::string& path, sim::UsbDevice& device, const volatile std::sig_atomic_t& stop,
              volatile std::sig_atomic_t& replug, const std::function<void()>& ready);

} // namespace isp::devsim
