#include "DevsimOptions.h"

#include <charconv>

namespace isp::devsim {
namespace {

std::uint32_t number(const std::string& option, const std::string& text, std::uint32_t max) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v > max)
        throw UsageError(option + " needs a whole number from 0 to " + std::to_string(max) + ", not '" + text + "'");
    return v;
}

bool versionText(const std::string& v) {
    auto d = [](char c) { return c >= '0' && c <= '9'; };
    return v.size() == 4 && d(v[0]) && v[1] == '.' && d(v[2]) && d(v[3]);
}

std::uint32_t lineSpeed(const std::string& option, const std::string& text) {
    constexpr std::uint32_t kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};
    const std::uint32_t baud = number(option, text, 115200);
    for (const std::uint32_t s : kSpeeds)
        if (s == baud) return baud;
    throw UsageError(option + " needs a line speed: 1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600 or 115200");
}

void addFault(DevsimOptions& o, const std::string& spec) {
    const auto eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : spec.substr(eq + 1);
    auto count = [&](std::uint32_t fallback) {
        return value.empty() ? fallback : number("--fault " + name, value, 1'000'000);
    };
    if (name == "silent") o.faults.silent = true;
    else if (name == "refuse") o.faults.refuseAll = true;
    else if (name == "noise") o.faults.noiseEvery = count(50);
    else if (name == "drop") o.faults.dropEvery = count(50);
    else if (name == "silent-after") o.faults.silentAfterBlocks = count(10);
    else if (name == "late") o.faults.lateMs = count(1500);
    else
        throw UsageError("unknown fault '" + name +
                         "'; use silent, refuse, noise[=N], drop[=N], silent-after[=BLOCKS] or late[=MS]");
}

} // namespace

const char* devsimUsage() {
    return "usage: isp-devsim --type T [--image FILE [--kind sized|block|parts]] [--layout N]\n"
           "                  [--link PATH] [--memory-out FILE] [--version X.YY] [--knows FILE]...\n"
           "                  [--module-version X.YY] [--hardware-code N] [--fault F]... [--pace]\n"
           "                  [--config FILE] [--exit-after-restart] [--power-cycle-on-open] [--in-loader]\n"
           "                  [--card-address N] [--firmware-baud 19200|9600|4800|...]\n"
           "                  [--serial-number N] [--serial-number-broken] [--usb SOCKET]\n"
           "Plays the device of type T on a new pseudo-terminal until SIGINT or SIGTERM;\n"
           "SIGUSR1 switches the device off and on. A card on a panel's module bus answers\n"
           "at its card address N (0-15, default 0). A tester or a panel on a tester bus\n"
           "that the tool resets takes the --link away while it restarts, as its USB port\n"
           "would vanish. --firmware-baud: the running firmware hears its requests and\n"
           "settings commands only at this speed. --serial-number: the number a device with\n"
           "one reports (0-16777215, default 1); --serial-number-broken makes its check\n"
           "wrong. At exit it says whether the default settings were restored.\n"
           "--usb: plays a USB device instead, served at the local socket SOCKET (the tool\n"
           "reaches it with [usb] backend = \"sim:SOCKET\"); SIGUSR2 unplugs it or plugs it\n"
           "in again.\n"
           "faults: silent, refuse, noise[=N], drop[=N], silent-after[=BLOCKS], late[=MS]\n";
}

DevsimOptions parseDevsimOptions(const std::vector<std::string>& args) {
    DevsimOptions o;
    bool typeGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--type") {
            o.type = static_cast<std::uint16_t>(number(a, value(), 65535));
            typeGiven = true;
        } else if (a == "--image") o.image = value();
        else if (a == "--kind") {
            o.kind = value();
            if (o.kind != "sized" && o.kind != "block" && o.kind != "parts")
                throw UsageError("--kind must be sized, block or parts");
        } else if (a == "--layout") o.layout = number(a, value(), 10'420'420);
        else if (a == "--link") o.link = value();
        else if (a == "--usb") o.usbSocket = value();
        else if (a == "--memory-out") o.memoryOut = value();
        else if (a == "--config") o.config = value();
        else if (a == "--knows") o.knows.push_back(value());
        else if (a == "--version" || a == "--module-version") {
            const std::string& v = value();
            if (!versionText(v)) throw UsageError(a + " must read like 1.05, not '" + v + "'");
            (a == "--version" ? o.version : o.module.version) = v;
        } else if (a == "--hardware-code") o.module.hardwareCode = static_cast<std::uint16_t>(number(a, value(), 65535));
        else if (a == "--fault") addFault(o, value());
        else if (a == "--pace") o.pace = true;
        else if (a == "--exit-after-restart") o.exitAfterRestart = true;
        else if (a == "--power-cycle-on-open") o.cycleOnOpen = true;
        else if (a == "--in-loader") o.startInLoader = true;
        else if (a == "--card-address") o.cardAddress = static_cast<std::uint8_t>(number(a, value(), 15));
        else if (a == "--firmware-baud") o.firmwareBaud = lineSpeed(a, value());
        else if (a == "--serial-number") o.serialNumber = number(a, value(), 0xFFFFFF);
        else if (a == "--serial-number-broken") o.serialNumberBroken = true;
        else throw UsageError("unknown argument '" + a + "'");
    }
    if (o.help) return o;
    if (!typeGiven || o.type == 0) throw UsageError("--type is required: the device type to play, e.g. --type 1");
    if (o.image.empty() && o.layout == 0 && o.kind.empty())
        throw UsageError("give the memory: --image FILE, or --layout N for an erased device of that layout");
    return o;
}

} // namespace isp::devsim
