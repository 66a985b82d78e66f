// isp-devsim: a simulated device on a pseudo-terminal, in real time.
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <random>
#include <thread>

#include "DevsimOptions.h"
#include "PermissionListener.h"
#include "PtyLink.h"
#include "UsbServer.h"
#include "config/Settings.h"
#include "firmware/ContainerFormat.h"
#include "link/FrameKind.h"
#include "platform/Checksums.h"
#include "sim/Device.h"
#include "sim/ExpanderBus.h"
#include "sim/ExpanderFilePanel.h"
#include "sim/UsbDevice.h"

namespace {

// The handlers only store a flag, since little else is allowed in a signal handler; the loops act
// on it between waits. Several signals of one kind that arrive before the loop looks count as one.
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
        // Cut to 32 bits, the count wraps after about 49.7 days, so ticks must be compared by
        // their difference and not by size.
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void sleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void processEvents() override {}
    void reseedRandom() override { random_.seed(std::random_device{}()); }
    // Gives 0 to bound - 1; `bound` must not be 0.
    std::uint32_t random(std::uint32_t bound) override { return static_cast<std::uint32_t>(random_() % bound); }

private:
    std::mt19937 random_{std::random_device{}()};
};

isp::sim::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + "; check the path");
    // An empty file gives an empty image, which configFrom() treats like no image at all.
    return isp::sim::Bytes(std::istreambuf_iterator<char>(in), {});
}

// A kind given by the user wins; otherwise the length decides. Sized layouts are tried first, so a
// length that fits both a sized layout and the block pattern counts as sized unless the kind says
// otherwise.
isp::EntryKind kindOf(const isp::devsim::DevsimOptions& o, std::size_t length) {
    if (o.kind == "block") return isp::EntryKind::Block;
    if (o.kind == "parts") return isp::EntryKind::PartTable;
    if (o.kind == "sized" || length == 0 || isp::findSizedLayout(static_cast<std::uint32_t>(length)) != nullptr)
        return isp::EntryKind::Sized;
    // 1092 bytes make a block image: 1092 - 68 = 1024, which is 8 times 128. The lower bound keeps
    // out a 68-byte file, which would pass the remainder test with no block in it.
    if (length >= 72 && (length - 68) % 128 == 0) return isp::EntryKind::Block;
    return isp::EntryKind::PartTable;
}

isp::sim::DeviceConfig configFrom(const isp::devsim::DevsimOptions& o) {
    isp::sim::DeviceConfig c;
    c.type = o.type;
    if (!o.image.empty()) c.image = readFile(o.image);
    // Needs the image loaded first, because kindOf() goes by its length.
    c.kind = kindOf(o, c.image.size());
    if (c.kind == isp::EntryKind::Sized) {
        // The image's own length stands over the layout option, which counts only for an erased
        // device.
        c.layout = c.image.empty() ? o.layout : static_cast<std::uint32_t>(c.image.size());
        if (isp::findSizedLayout(c.layout) == nullptr)
            throw std::runtime_error("no sized layout has the data length " + std::to_string(c.layout) +
                                     "; give an image made by isp-pack or one of the layouts");
    } else if (c.image.empty()) {
        throw std::runtime_error("a block or part-table device needs --image");
    }
    c.version = o.version;
    for (const auto& f : o.knows) c.knownImages.push_back(readFile(f));
    // The device's own starting image counts as known too, after those given with --knows.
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

// Builds one configuration per expander. The known files are read once and copied to each, while a
// starting image is read again for every expander that takes it.
std::vector<isp::sim::ExpanderConfig> busFrom(const isp::devsim::DevsimOptions& o) {
    std::vector<isp::sim::Bytes> known;
    for (const auto& f : o.knows) known.push_back(readFile(f));
    std::vector<isp::sim::ExpanderConfig> bus;
    for (const auto& entry : o.bus) {
        isp::sim::ExpanderConfig c;
        c.type = entry.type;
        // Two passes make the result independent of the order of the options: with one image for
        // type 5 and another for type 5 at address 3, the expander at 3 ends with the second.
        // Within a pass the last match wins.
        c.address = entry.address;
        // The image for its address stands over the one for its type.
        for (const auto& image : o.busImages)
            if (image.type == entry.type && !image.address) c.image = readFile(image.file);
        for (const auto& image : o.busImages)
            if (image.type == entry.type && image.address == entry.address) c.image = readFile(image.file);
        // Blank, it still has the memory of the firmware it is meant to run.
        if (c.image.empty() && !known.empty()) c.blocks = static_cast<std::uint32_t>((known.front().size() - 68) / 128);
        // The --knows images come first and in the order of the options; reportBus() relies on it
        // to match an index with a file name. The starting image may only be added behind them.
        c.knownImages = known;
        if (!c.image.empty()) c.knownImages.push_back(c.image);
        bus.push_back(std::move(c));
    }
    return bus;
}

/// One line per expander: where it is and which firmware it holds (the --knows file, or the
/// image it started with, or neither).
void reportBus(isp::sim::ExpanderBus& bus, const isp::devsim::DevsimOptions& o) {
    for (std::size_t i = 0; i < bus.size(); ++i) {
        const auto& e = bus.at(i);
        std::string holds = "other firmware";
        // knownImages[k] is the content of knows[k], as busFrom() laid them out. When several
        // files match, the last is named.
        for (std::size_t k = 0; k < o.knows.size(); ++k)
            if (bus.holds(i, e.config().knownImages[k])) holds = o.knows[k];
        // Asked only when no --knows file matched, so a file name is preferred over this general
        // wording.
        if (holds == "other firmware" && !e.config().image.empty() && bus.holds(i, e.config().image))
            holds = "its first firmware";
        std::cerr << "isp-devsim: expander type " << e.config().type << " at " << e.config().address << " holds " << holds
                  << ", restarted " << e.counters().restarts << " time(s)" << std::endl;
    }
}

void writeMemory(const std::string& path, const isp::sim::Device& device) {
    // Written under another name and renamed at the end, so that a reader waiting for `path` does
    // not find a half-written file. The inner scope closes the stream, and so writes out its
    // buffer, before the rename.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < device.processors(); ++i) {
            // The module's small second processor is no part of the firmware's memory.
            if (device.config().kind == isp::EntryKind::Sized && i > 0) break;
            // The memories of several processors follow one another without a gap or header.
            const auto& m = device.memory(i);
            out.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size()));
        }
        if (!out) throw std::runtime_error("cannot write " + path + "; check the folder");
    }
    std::rename(temporary.c_str(), path.c_str());
}

/// What plays the far end of the terminal, as the line loop sees it.
struct FarEnd {
    std::function<void()> poll;
    // A time on the host's tickMs() scale, or nothing when no timer is running.
    std::function<std::optional<std::uint32_t>()> nextDueMs;
    std::function<void()> powerCycle;
    /// True when the simulator has nothing more to do and ends by itself.
    std::function<bool()> finished;
};

/// Carries bytes between the terminal and the simulated line until a stop signal or until
/// the far end has finished; counts what crossed the line, for the benchmarks' line time.
void runLine(RealHost& host, isp::sim::SerialLine& line, isp::devsim::PtyLink& pty, bool cycleOnOpen,
             const FarEnd& far) {
    std::uint64_t fromTool = 0;
    std::uint64_t toTool = 0;
    // Each byte at the speed and parity it crossed at: entry requests go at a few thousand bit/s.
    std::uint64_t lineNs = 0;
    // How late the bytes for the tool left, summed over each handing-over.
    std::uint64_t lateNs = 0;
    // Counts the rounds that gave the tool bytes, not the bytes: lateness is measured once per
    // round.
    std::uint64_t handovers = 0;
    // Remembers the last state of the terminal, so that opening it is acted on once and not in
    // each round.
    bool toolThere = false;
    while (stopSignal == 0) {
        if (powerCycleSignal != 0) {
            // Cleared before the call, so a signal during the power cycle asks for another one.
            powerCycleSignal = 0;
            far.powerCycle();
        }
        // Sleep until the next byte, the far end's next timer, or 50 ms to look at the terminal.
        std::int64_t timeoutNs = 50'000'000;
        const std::uint32_t now = host.tickMs();
        // The signed difference stays right when the tick wraps: now 0xFFFFFFF0 and due 0x00000010
        // give 32 ms. A time already past gives 0, so the far end is polled at once.
        if (auto due = far.nextDueMs())
            timeoutNs = std::min<std::int64_t>(timeoutNs, std::max<std::int32_t>(0, std::int32_t(*due - now)) * 1'000'000ll);
        if (auto arrival = line.nextArrivalNs()) {
            const auto nowNs = line.nowNs();
            // Compared before subtracting, since an arrival already past would give a negative
            // wait, which ppoll() refuses.
            timeoutNs = std::min<std::int64_t>(timeoutNs, *arrival <= nowNs ? 0 : std::int64_t(*arrival - nowNs));
        }
        // Rounded up to whole milliseconds for the sleep after a hang-up: 200'000 ns becomes 1 ms
        // and not 0, which would spin.
        const int timeout = static_cast<int>((timeoutNs + 999'999) / 1'000'000);
        // POLLOUT only while bytes are kept back; otherwise a writable terminal would end each
        // wait at once.
        pollfd p{pty.fd(), static_cast<short>(POLLIN | (pty.pending() ? POLLOUT : 0)), 0};
        const timespec wait{timeoutNs / 1'000'000'000, timeoutNs % 1'000'000'000};
        // Waits in nanoseconds, as byte times are far below a millisecond. A signal ends the wait
        // early with -1, so its flag is seen in the next round; revents is looked at only when
        // `ready` is above 0.
        const int ready = ::ppoll(&p, 1, &wait, nullptr);
        // With no one on the other end the terminal reports a hang-up at once: wait instead.
        const bool hangUp = ready > 0 && (p.revents & POLLHUP) != 0;
        if (hangUp) {
            toolThere = false;
            // At most 10 ms, so a newly opened port is noticed soon, and no longer than the next
            // timer or byte allows.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 10)));
        } else if (!toolThere && ready >= 0) {
            // No hang-up means the port is open, even when the wait just ran out. An interrupted
            // wait tells nothing and changes nothing.
            toolThere = true;
            if (cycleOnOpen) far.powerCycle();
        }
        // Read before the bytes are taken, so that they cross the line at the speed the tool has
        // set by now.
        if (auto s = pty.toolSettings()) {
            // A pseudo-terminal carries no parity: take the one the device listens with.
            s->parity = line.device().uart().parity;
            if (!(*s == line.host().settings())) line.host().setSettings(*s);
        }
        if (ready > 0 && (p.revents & POLLIN) != 0) {
            const std::string bytes = pty.read();
            fromTool += bytes.size();
            // Charged at the tool's own speed, while bytes the other way are charged at the
            // device's; the two can differ while the ends are mismatched.
            lineNs += bytes.size() * isp::sim::byteTimeNs(line.host().settings());
            if (!bytes.empty()) line.host().write(bytes);
        }
        // Serviced on both sides of the poll: first to bring the far end what has arrived, then to
        // move on what it wrote, without waiting for another round.
        line.service();
        far.poll();
        line.service();
        std::string out;
        std::uint8_t b = 0;
        while (line.host().readByte(b)) out.push_back(static_cast<char>(b));
        toTool += out.size();
        lineNs += out.size() * isp::sim::byteTimeNs(line.device().uart());
        if (!out.empty()) {
            pty.write(out);
            // Measured from the arrival of the last byte only, so a group of bytes adds one figure
            // and not one for each.
            lateNs += line.nowNs() - line.host().lastArrivalNs();
            ++handovers;
        } else {
            // Nothing new to send, but bytes kept from an earlier round may fit now; write() does
            // this by itself.
            pty.flush();
        }
        // Asked last, after this round's bytes were handed to the terminal.
        if (far.finished()) break;
    }
    // The lateness is an average in microseconds: 600'000 ns over 4 handovers prints 150.0.
    // Without a handover it prints 0.0 instead of dividing by zero.
    std::cerr << "isp-devsim: " << fromTool << " bytes from the tool, " << toTool << " bytes to the tool, last at "
              << line.host().settings().baud << " bit/s, " << std::fixed << std::setprecision(3)
              << static_cast<double>(lineNs) / 1e9 << " s of line time, bytes to the tool handed over "
              << std::setprecision(1) << (handovers == 0 ? 0.0 : static_cast<double>(lateNs) / 1e3 / handovers)
              << " us after their time" << std::endl;
}

/// The panel's report: one line per file, with a check value to compare against the original.
void reportFetched(const isp::devsim::DevsimOptions& o, const isp::sim::ExpanderFilePanel& panel) {
    for (const auto& file : panel.files()) {
        // A file without contents is reported with its size and skipped, so the others are still
        // listed and written.
        if (!file.contents) {
            std::cerr << "isp-devsim: fetch " << file.name << ": not served (size " << file.size << ")" << std::endl;
            continue;
        }
        // Eight hexadecimal digits and the ending zero.
        char crc[9];
        // The MPEG-2 form of CRC-32 differs from the one in zip files: for the text 123456789 it
        // is 0376E6E7 and not CBF43926. The format keeps leading zeros.
        std::snprintf(crc, sizeof crc, "%08X", isp::crc32Mpeg2(*file.contents));
        std::cerr << "isp-devsim: fetched " << file.name << ": " << file.contents->size() << " bytes, CRC-32 " << crc
                  << std::endl;
        if (o.fetchedOut.empty()) continue;
        const std::filesystem::path path = std::filesystem::path(o.fetchedOut) / file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.contents->data()), static_cast<std::streamsize>(file.contents->size()));
        if (!out) throw std::runtime_error("cannot write " + path.string() + "; check the folder given to --fetched-out");
    }
}

/// A USB device at a local socket instead of a device on a pseudo-terminal.
int serveUsbDevice(const isp::devsim::DevsimOptions& o, const isp::Settings& settings, RealHost& host) {
    // Checked before anything is built. main() catches this error apart from the others and prints
    // the usage text with it.
    if (isp::hidLayoutOf(o.type) == isp::HidLayout::None)
        throw isp::devsim::UsageError("type " + std::to_string(o.type) + " is not a USB device; leave out --usb");
    isp::sim::UsbDevice usb(host, settings, configFrom(o), "sim-usb-" + std::to_string(o.type));
    usb.device().onStatus = [](std::string_view s) { std::cerr << "isp-devsim: " << s << std::endl; };
    usb.onStatus = usb.device().onStatus;
    // With handlers in place a stop signal ends serveUsb() normally, so the socket file is removed
    // and the memory below still gets written.
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    std::signal(SIGUSR2, onReplug);
    std::signal(SIGPIPE, SIG_IGN);
    // Called when the socket already listens. Standard output carries only the path, flushed at
    // once, so a script can wait for that line and then connect; messages for people go to
    // standard error.
    isp::devsim::serveUsb(o.usbSocket, usb, stopSignal, replugSignal, [&o] {
        std::cout << o.usbSocket << std::endl;
        std::cerr << "isp-devsim: USB type " << o.type << " at " << o.usbSocket << std::endl;
    });
    if (!o.memoryOut.empty()) writeMemory(o.memoryOut, usb.device());
    return 0;
}

int run(const isp::devsim::DevsimOptions& o) {
    const char* env = std::getenv("ISP_CONFIG");
    // The file named on the command line goes before ISP_CONFIG. An empty variable counts as
    // unset.
    const std::string configPath = !o.config.empty() ? o.config : (env != nullptr ? env : "");
    const isp::Settings settings =
        isp::loadSettingsFile(configPath.empty() ? std::nullopt : std::optional<std::filesystem::path>(configPath));

    RealHost host;
    // The USB device needs no line or terminal and installs its own signal handlers, so it leaves
    // here.
    if (!o.usbSocket.empty()) return serveUsbDevice(o, settings, host);
    isp::sim::SerialLine line(host);
    line.setInstant(!o.pace);
    // Milliseconds are too coarse for the line: at 115200 bit/s a byte of ten bits takes about 87
    // us.
    line.useClockNs([] {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    });
    // The name is only a label inside the simulated line and must be the same here and in open().
    // The speed given there holds until runLine() reads the tool's own.
    line.host().answerTo({"pty"});
    line.host().recordWrites(false);
    line.host().open("pty", 115200, isp::SerialParity::None);

    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    std::signal(SIGUSR1, onPowerCycle);
    std::signal(SIGPIPE, SIG_IGN);

    // The modes exclude each other in this order: fetching panel, bus, single device. Given both,
    // the files to fetch win over the bus.
    if (!o.fetch.empty()) {
        // A control panel fetching its expanders' firmware from the tool's file server.
        isp::sim::ExpanderFilePanel panel(host, line.device());
        for (const auto& name : o.fetch) panel.fetch(name);
        isp::devsim::PtyLink pty(o.link);
        // Printed after the terminal and its link exist, so whoever reads this line can open the
        // port right away.
        std::cout << pty.name() << std::endl;
        std::cerr << "isp-devsim: panel of type " << o.type << " fetching files on " << pty.name() << std::endl;
        // The panel ends the loop by itself once it is done. Its power cycle is empty, so SIGUSR1
        // is taken and has no effect.
        runLine(host, line, pty, false,
                {[&] { panel.poll(); }, [&] { return panel.nextDueMs(); }, [] {}, [&] { return panel.done(); }});
        reportFetched(o, panel);
        return 0;
    }

    if (!o.bus.empty()) {
        // A control panel's RS-485 bus of expanders.
        isp::sim::ExpanderBus bus(host, line.device(), busFrom(o), &settings);
        bus.recordFrames(false);
        isp::devsim::PtyLink pty(o.link);
        std::cout << pty.name() << std::endl;
        std::cerr << "isp-devsim: " << o.bus.size() << " expanders on " << pty.name()
                  << (o.link.empty() ? "" : " (" + o.link + ")") << std::endl;
        // A bus never finishes by itself: only a stop signal ends the loop, and the report follows
        // then.
        runLine(host, line, pty, false,
                {[&] { bus.poll(); }, [&] { return bus.nextDueMs(); }, [] {}, [] { return false; }});
        reportBus(bus, o);
        return 0;
    }

    isp::sim::Device device(host, line.device(), settings, configFrom(o));
    std::optional<isp::devsim::PermissionListener> permission;
    // Started only for a single device. Its thread runs beside the line loop and is joined when
    // `permission` is destroyed at the end of run().
    if (o.permissionPort) permission.emplace(*o.permissionPort, settings.permission, o.permissionAnswer);
    device.onStatus = [](std::string_view s) { std::cerr << "isp-devsim: " << s << std::endl; };

    isp::devsim::PtyLink pty(o.link);
    // A converter's or tester's port leaves and returns while the device restarts.
    device.onPortPresence = [&pty](bool present) {
        std::cerr << "isp-devsim: port " << (present ? "back" : "gone") << std::endl;
        pty.setPresent(present);
    };
    // The link, if there is one, appears only in the message below; standard output names the
    // terminal itself.
    std::cout << pty.name() << std::endl;
    std::cerr << "isp-devsim: type " << o.type << " on " << pty.name() << (o.link.empty() ? "" : " (" + o.link + ")")
              << std::endl;

    bool unplugged = false;
    // Called while the loop is running. The flag makes finished() end the loop in that round,
    // since the terminal cannot be opened again.
    device.onCablePulled = [&pty, &unplugged] {
        pty.close();
        unplugged = true;
    };

    // Set at the first look after the restart and then kept, so the waiting time does not start
    // over.
    std::optional<std::uint32_t> restartSeenAt;
    const auto finished = [&] {
        // A pulled cable ends the run with or without the exit-after-restart option.
        if (unplugged) return true;
        if (!o.exitAfterRestart || !device.restarted()) return false;
        // Let the acknowledgement of the restart reach the tool first.
        if (!restartSeenAt) restartSeenAt = host.tickMs();
        // More than 300 ms must pass, and no byte may be left in the terminal's store or on the
        // line. The unsigned difference stays right across a wrap: seen at 4294967200 and now 250
        // gives 346.
        return host.tickMs() - *restartSeenAt > 300 && !pty.pending() && !line.nextArrivalNs();
    };
    // Only the single device honours cycleOnOpen and SIGUSR1; the device's power cycle serves
    // both.
    runLine(host, line, pty, o.cycleOnOpen,
            {[&] { device.poll(); }, [&] { return device.nextDueMs(); }, [&] { device.powerCycle(); }, finished});
    // Written after the loop however it ended, by a signal, a restart or a pulled cable.
    if (!o.memoryOut.empty()) writeMemory(o.memoryOut, device);
    // The server's thread is still running here; its counters are atomic and can be read without
    // stopping it.
    if (permission)
        std::cerr << "isp-devsim: permission server heard " << permission->requests() << " request(s), granted "
                  << permission->grants() << std::endl;
    std::cerr << "isp-devsim: option region writes " << device.counters().regionWrites << ", serial number writes "
              << device.counters().serialNumberWrites << std::endl;
    const unsigned restored = device.counters().defaultsRestored;
    std::cerr << "isp-devsim: default settings "
              << (restored == 0 ? std::string("not restored") : "restored " + std::to_string(restored) + " time(s)")
              << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // The program name is left out, as the parser expects. Parsing stays inside the try block
        // so that its UsageError is caught below.
        const auto options = isp::devsim::parseDevsimOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            // Help that was asked for goes to standard output with status 0; after an error the
            // same text goes to standard error.
            std::cout << isp::devsim::devsimUsage();
            return 0;
        }
        return run(options);
    } catch (const isp::devsim::UsageError& e) {
        std::cerr << "isp-devsim: " << e.what() << "\n" << isp::devsim::devsimUsage();
        // The value of EX_USAGE in sysexits.h. This handler must stand before the one for
        // std::exception, which would also catch a UsageError.
        return 64;
    } catch (const isp::SettingsError& e) {
        std::cerr << "isp-devsim: " << e.what() << "\n";
        // The value of EX_CONFIG in sysexits.h, so a caller can tell bad settings from a bad
        // command line or a failure while running.
        return 78;
    } catch (const std::exception& e) {
        std::cerr << "isp-devsim: " << e.what() << "\n";
        // Everything else ends here, such as an unreadable image, a port already taken or a link
        // that cannot be made.
        return 1;
    }
}
