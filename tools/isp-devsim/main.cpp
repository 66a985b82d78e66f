// isp-devsim: a simulated device on a pseudo-terminal, in real time.
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <thread>

#include "DevsimOptions.h"
#include "PtyLink.h"
#include "UsbServer.h"
#include "app/Settings.h"
#include "firmware/ContainerFormat.h"
#include "link/FrameKind.h"
#include "sim/Device.h"
#include "sim/UsbDevice.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t powerCycleSignal = 0;
volatile std::sig_atomic_t replugSignal = 0;

void onStop(int) { stopSignal = 1; }
void onPowerCycle(int) { powerCycleSignal = 1; }
void onReplug(int) { replugSignal = 1; }

/// The machine's steady clock; nothing to process between waits.
class RealHost final : public isp::Host {
public:
    std::uint32_t tickMs() override {
        using namespace std::chrono;
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void sleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void processEvents() override {}
    void reseedRandom() override { random_.seed(std::random_device{}()); }
    std::uint32_t random(std::uint32_t bound) override { return static_cast<std::uint32_t>(random_() % bound); }

private:
    std::mt19937 random_{std::random_device{}()};
};

isp::sim::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + "; check the path");
    return isp::sim::Bytes(std::istreambuf_iterator<char>(in), {});
}

isp::EntryKind kindOf(const isp::devsim::DevsimOptions& o, std::size_t length) {
    if (o.kind == "block") return isp::EntryKind::Block;
    if (o.kind == "parts") return isp::EntryKind::PartTable;
    if (o.kind == "sized" || length == 0 || isp::findSizedLayout(static_cast<std::uint32_t>(length)) != nullptr)
        return isp::EntryKind::Sized;
    if (length >= 72 && (length - 68) % 128 == 0) return isp::EntryKind::Block;
    return isp::EntryKind::PartTable;
}

isp::sim::DeviceConfig configFrom(const isp::devsim::DevsimOptions& o) {
    isp::sim::DeviceConfig c;
    c.type = o.type;
    if (!o.image.empty()) c.image = readFile(o.image);
    c.kind = kindOf(o, c.image.size());
    if (c.kind == isp::EntryKind::Sized) {
        c.layout = c.image.empty() ? o.layout : static_cast<std::uint32_t>(c.image.size());
        if (isp::findSizedLayout(c.layout) == nullptr)
            throw std::runtime_error("no sized layout has the data length " + std::to_string(c.layout) +
                                     "; give an image made by isp-pack or one of the layouts");
    } else if (c.image.empty()) {
        throw std::runtime_error("a block or part-table device needs --image");
    }
    c.version = o.version;
    for (const auto& f : o.knows) c.knownImages.push_back(readFile(f));
    if (!c.image.empty()) c.knownImages.push_back(c.image);
    c.module = o.module;
    c.faults = o.faults;
    c.startInBootLoader = o.startInLoader;
    c.cardAddress = o.cardAddress;
    c.requestBaud = o.firmwareBaud;
    c.serialNumber = o.serialNumber;
    c.serialNumberBroken = o.serialNumberBroken;
    return c;
}

void writeMemory(const std::string& path, const isp::sim::Device& device) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < device.processors(); ++i) {
            // The module's small second processor is no part of the firmware's memory.
            if (device.config().kind == isp::EntryKind::Sized && i > 0) break;
            const auto& m = device.memory(i);
            out.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size()));
        }
        if (!out) throw std::runtime_error("cannot write " + path + "; check the folder");
    }
    std::rename(temporary.c_str(), path.c_str());
}

/// A USB device at a local socket instead of a device on a pseudo-terminal.
int serveUsbDevice(const isp::devsim::DevsimOptions& o, const isp::Settings& settings, RealHost& host) {
    if (isp::hidLayoutOf(o.type) == isp::HidLayout::None)
        throw isp::devsim::UsageError("type " + std::to_string(o.type) + " is not a USB device; leave out --usb");
    isp::sim::UsbDevice usb(host, settings, configFrom(o), "sim-usb-" + std::to_string(o.type));
    usb.device().onStatus = [](std::string_view s) { std::cerr << "isp-devsim: " << s << std::endl; };
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    std::signal(SIGUSR2, onReplug);
    std::signal(SIGPIPE, SIG_IGN);
    std::cout << o.usbSocket << std::endl;
    std::cerr << "isp-devsim: USB type " << o.type << " at " << o.usbSocket << std::endl;
    isp::devsim::serveUsb(o.usbSocket, usb, stopSignal, replugSignal);
    if (!o.memoryOut.empty()) writeMemory(o.memoryOut, usb.device());
    return 0;
}

int run(const isp::devsim::DevsimOptions& o) {
    const char* env = std::getenv("ISP_CONFIG");
    const std::string configPath = !o.config.empty() ? o.config : (env != nullptr ? env : "");
    const isp::Settings settings =
        isp::loadSettingsFile(configPath.empty() ? std::nullopt : std::optional<std::filesystem::path>(configPath));

    RealHost host;
    if (!o.usbSocket.empty()) return serveUsbDevice(o, settings, host);
    isp::sim::SerialLine line(host);
    line.setInstant(!o.pace);
    line.useClockNs([] {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    });
    line.host().answerTo({"pty"});
    line.host().recordWrites(false);
    line.host().open("pty", 115200, isp::SerialParity::None);

    isp::sim::Device device(host, line.device(), settings, configFrom(o));
    device.onStatus = [](std::string_view s) { std::cerr << "isp-devsim: " << s << std::endl; };

    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    std::signal(SIGUSR1, onPowerCycle);
    std::signal(SIGPIPE, SIG_IGN);

    isp::devsim::PtyLink pty(o.link);
    // A converter's or tester's port leaves and returns while the device restarts.
    device.onPortPresence = [&pty](bool present) {
        std::cerr << "isp-devsim: port " << (present ? "back" : "gone") << std::endl;
        pty.setPresent(present);
    };
    std::cout << pty.name() << std::endl;
    std::cerr << "isp-devsim: type " << o.type << " on " << pty.name() << (o.link.empty() ? "" : " (" + o.link + ")")
              << std::endl;

    // What crossed the line, for the benchmarks' line time.
    std::uint64_t fromTool = 0;
    std::uint64_t toTool = 0;
    bool toolThere = false;
    std::optional<std::uint32_t> restartSeenAt;
    while (stopSignal == 0) {
        if (powerCycleSignal != 0) {
            powerCycleSignal = 0;
            device.powerCycle();
        }
        // Sleep until the next byte, the device's next timer, or 50 ms to look at the terminal.
        std::int64_t timeoutNs = 50'000'000;
        const std::uint32_t now = host.tickMs();
        if (auto due = device.nextDueMs())
            timeoutNs = std::min<std::int64_t>(timeoutNs, std::max<std::int32_t>(0, std::int32_t(*due - now)) * 1'000'000ll);
        if (auto arrival = line.nextArrivalNs()) {
            const auto nowNs = line.nowNs();
            timeoutNs = std::min<std::int64_t>(timeoutNs, *arrival <= nowNs ? 0 : std::int64_t(*arrival - nowNs));
        }
        const int timeout = static_cast<int>((timeoutNs + 999'999) / 1'000'000);
        pollfd p{pty.fd(), static_cast<short>(POLLIN | (pty.pending() ? POLLOUT : 0)), 0};
        const timespec wait{timeoutNs / 1'000'000'000, timeoutNs % 1'000'000'000};
        const int ready = ::ppoll(&p, 1, &wait, nullptr);
        // With no one on the other end the terminal reports a hang-up at once: wait instead.
        const bool hangUp = ready > 0 && (p.revents & POLLHUP) != 0;
        if (hangUp) {
            toolThere = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 10)));
        } else if (!toolThere && ready >= 0) {
            toolThere = true;
            if (o.cycleOnOpen) device.powerCycle();
        }
        if (auto s = pty.toolSettings()) {
            // A pseudo-terminal carries no parity: take the one the device listens with.
            s->parity = line.device().uart().parity;
            if (!(*s == line.host().settings())) line.host().setSettings(*s);
        }
        if (ready > 0 && (p.revents & POLLIN) != 0) {
            const std::string bytes = pty.read();
            fromTool += bytes.size();
            if (!bytes.empty()) line.host().write(bytes);
        }
        line.service();
        device.poll();
        line.service();
        std::string out;
        std::uint8_t b = 0;
        while (line.host().readByte(b)) out.push_back(static_cast<char>(b));
        toTool += out.size();
        if (!out.empty()) pty.write(out);
        else pty.flush();
        if (o.exitAfterRestart && device.restarted()) {
            // Let the acknowledgement of the restart reach the tool first.
            if (!restartSeenAt) restartSeenAt = host.tickMs();
            if (host.tickMs() - *restartSeenAt > 300 && !pty.pending() && !line.nextArrivalNs()) break;
        }
    }
    if (!o.memoryOut.empty()) writeMemory(o.memoryOut, device);
    std::cerr << "isp-devsim: " << fromTool << " bytes from the tool, " << toTool << " bytes to the tool, last at "
              << line.host().settings().baud << " bit/s" << std::endl;
    const unsigned restored = device.counters().defaultsRestored;
    std::cerr << "isp-devsim: default settings "
              << (restored == 0 ? std::string("not restored") : "restored " + std::to_string(restored) + " time(s)")
              << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const auto options = isp::devsim::parseDevsimOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << isp::devsim::devsimUsage();
            return 0;
        }
        return run(options);
    } catch (const isp::devsim::UsageError& e) {
        std::cerr << "isp-devsim: " << e.what() << "\n" << isp::devsim::devsimUsage();
        return 64;
    } catch (const isp::SettingsError& e) {
        std::cerr << "isp-devsim: " << e.what() << "\n";
        return 78;
    } catch (const std::exception& e) {
        std::cerr << "isp-devsim: " << e.what() << "\n";
        return 1;
    }
}
