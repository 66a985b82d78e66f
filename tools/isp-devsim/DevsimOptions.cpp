/*
 * Turns the simulator's command line into one DevsimOptions object, or throws UsageError with a
 * message that names the option at fault. Small helpers check single values and lists, while the
 * main loop walks the arguments once and stores what they return. Rules that involve several
 * options are tested only after the loop, so options may come in any order. Those final checks run
 * in a fixed sequence, as help, a bus and a file fetch each return before demands that do not
 * apply to them.
 */
#include "DevsimOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace isp::devsim {
namespace {

// Accepts plain decimal digits only and gives the option's name to the message. With a maximum of
// 15, "15" passes, while "16", "15x", "-1" and an empty text all throw.
std::uint32_t number(const std::string& option, const std::string& text, std::uint32_t max) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops quietly at the first character that is no digit, so the end pointer must be
    // compared too; otherwise "12abc" would count as 12. A number too large for 32 bits is
    // reported through ec.
    if (ec != std::errc() || end != text.data() + text.size() || v > max)
        throw UsageError(option + " needs a whole number from 0 to " + std::to_string(max) + ", not '" + text + "'");
    return v;
}

// Takes exactly one digit, a point and two digits: "1.05" passes, "10.05" and "1.5" do not. The
// length is tested first, which keeps the indexing inside the string.
bool versionText(const std::string& v) {
    auto d = [](char c) { return c >= '0' && c <= '9'; };
    return v.size() == 4 && d(v[0]) && v[1] == '.' && d(v[2]) && d(v[3]);
}

// Two checks with two messages: text that is no number or lies above 115200 fails in number(),
// whereas 14400 gets past it and fails here because the table lacks it.
std::uint32_t lineSpeed(const std::string& option, const std::string& text) {
    constexpr std::uint32_t kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};
    const std::uint32_t baud = number(option, text, 115200);
    for (const std::uint32_t s : kSpeeds)
        if (s == baud) return baud;
    throw UsageError(option + " needs a line speed: 1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600 or 115200");
}

std::uint32_t portNumber(const std::string& option, const std::string& text) {
    const std::uint32_t port = number(option, text, 65535);
    // number() lets 0 through, so it is refused separately. The upper bound of 65535 lets the
    // caller narrow the result to 16 bits without loss.
    if (port == 0) throw UsageError(option + " needs a port from 1 to 65535");
    return port;
}

/// The boot loader's option word: 16 hexadecimal digits, its bytes in order.
std::array<std::uint8_t, 8> optionWord(const std::string& option, const std::string& text) {
    // The length is settled here so that the loop below can take eight pairs without running past
    // the end. The lambda takes an unsigned char because isxdigit is undefined for negative
    // values, which a plain char may hold.
    const bool hex = text.size() == 16 &&
                     std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!hex) throw UsageError(option + " needs 16 hexadecimal digits, e.g. 0100000000000000");
    std::array<std::uint8_t, 8> word{};
    // Byte i comes from the digits at 2i and 2i + 1, so "0100000000000000" gives 1 in word[0] and
    // zeros after it. The pairs are not swapped for any byte order.
    for (std::size_t i = 0; i < word.size(); ++i)
        word[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    return word;
}

// There is no default step: an empty value, as from "silent-from" without an equals sign, throws
// like an unknown word.
sim::CyclePhase cyclePhase(const std::string& text) {
    if (text == "erase") return sim::CyclePhase::Erase;
    if (text == "write") return sim::CyclePhase::Write;
    if (text == "verify") return sim::CyclePhase::Verify;
    throw UsageError("--fault silent-from needs the step the device hangs at: erase, write or verify, not '" + text + "'");
}

// Applies one --fault value such as "noise=20" to the options. Only the fields of the named fault
// change, so several faults add up over repeated calls, and repeating a fault with a number keeps
// the last one.
void addFault(DevsimOptions& o, const std::string& spec) {
    const auto eq = spec.find('=');
    // Without an equals sign eq is npos, and substr(0, npos) yields the whole text as the name.
    const std::string name = spec.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : spec.substr(eq + 1);
    // An empty value means the fallback, so "drop" and "drop=" both give 50. The number may be 0
    // here; faults that cannot accept that use atLeastOne instead.
    auto count = [&](std::uint32_t fallback) {
        return value.empty() ? fallback : number("--fault " + name, value, 1'000'000);
    };
    // Builds on count(), so the default and the limit of 1,000,000 hold here as well.
    auto atLeastOne = [&](std::uint32_t fallback) {
        const std::uint32_t n = count(fallback);
        if (n == 0) throw UsageError("--fault " + name + " needs a number from 1 up, not 0");
        return n;
    };
    if (name == "silent") o.faults.silent = true;
    else if (name == "refuse") o.faults.refuseAll = true;
    else if (name == "noise") o.faults.noiseEvery = count(50);
    else if (name == "drop") o.faults.dropEvery = count(50);
    else if (name == "silent-after") o.faults.silentAfterBlocks = count(10);
    else if (name == "late") o.faults.lateMs = count(1500);
    else if (name == "refuse-record") o.faults.refuseRecord = true;
    else if (name == "silent-from") o.faults.silentFrom = cyclePhase(value);
    else if (name == "flip-bit" || name == "flip-bit-once") {
        // Both spellings write the same two fields, so the later one on the command line decides
        // the block and whether the flip happens once.
        o.faults.flipBitInBlock = atLeastOne(1);
        o.faults.flipBitOnce = name == "flip-bit-once";
    } else if (name == "line-noise") o.faults.lineNoise = atLeastOne(200);
    else if (name == "unplug-after") o.faults.unplugAfterBlocks = count(10);
    else if (name == "junk-first") o.faults.junkBeforeFirstReply = atLeastOne(16);
    else
        throw UsageError("unknown fault '" + name +
                         "'; use silent, refuse, noise[=N], drop[=N], silent-after[=BLOCKS], late[=MS], "
                         "silent-from=erase|write|verify, flip-bit[=N], flip-bit-once[=N], line-noise[=N], "
                         "unplug-after[=BLOCKS], junk-first[=BYTES] or refuse-record");
}

/// "190@3,190@4,217@9": each entry a type and a bus address.
std::vector<DevsimOptions::BusEntry> busEntries(const std::string& list) {
    std::vector<DevsimOptions::BusEntry> entries;
    std::size_t at = 0;
    // The comparison includes the end of the list on purpose: an empty list, or the text after a
    // trailing comma as in "190@3,", is still looked at as an empty item and refused for lacking
    // its @.
    while (at <= list.size()) {
        // For the last item find() returns npos, which min() turns into the list's length. The
        // position then moves one past the end and the loop finishes.
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        const auto sign = item.find('@');
        if (sign == std::string::npos)
            throw UsageError("--bus needs entries like 193@5 (type@address), not '" + item + "'");
        entries.push_back({static_cast<std::uint16_t>(number("--bus type", item.substr(0, sign), 65535)),
                           static_cast<std::uint16_t>(number("--bus address", item.substr(sign + 1), 1023))});
        at = comma + 1;
    }
    return entries;
}

/// "190=old190.bin" for every expander of type 190; "193@5=old193.bin" for the one at 5.
DevsimOptions::BusImage busImage(const std::string& spec) {
    // Splits at the first equals sign, so the file name may contain others. A missing sign and an
    // empty file name are both refused.
    const auto eq = spec.find('=');
    if (eq == std::string::npos || eq + 1 == spec.size())
        throw UsageError("--bus-image needs TYPE=FILE or TYPE@ADDRESS=FILE, e.g. 190=old190.bin, not '" + spec + "'");
    const std::string target = spec.substr(0, eq);
    // The @ is sought only before the equals sign, so one in the file name is not mistaken for an
    // address. Without an @, substr takes the whole target as the type.
    const auto sign = target.find('@');
    DevsimOptions::BusImage image;
    image.type = static_cast<std::uint16_t>(number("--bus-image type", target.substr(0, sign), 65535));
    // When no address is written, the field keeps the default of BusImage, and the entry stands
    // for the type as a whole.
    if (sign != std::string::npos)
        image.address = static_cast<std::uint16_t>(number("--bus-image address", target.substr(sign + 1), 1023));
    image.file = spec.substr(eq + 1);
    return image;
}

} // namespace

// Returns one string literal that lives as long as the program, so the caller has nothing to free.
// The defaults named in it, such as 50 for noise and 1500 for late, are written a second time in
// addFault(); change both together.
const char* devsimUsage() {
    return "Usage: isp-devsim --type T [--image FILE [--kind sized|block|parts]] [--layout N]\n"
           "                  [--link PATH] [--memory-out FILE] [--version X.YY] [--knows FILE]...\n"
           "                  [--module-version X.YY] [--hardware-code N] [--fault F]... [--pace]\n"
           "                  [--config FILE] [--exit-after-restart] [--power-cycle-on-open] [--in-loader]\n"
           "                  [--card-address N] [--firmware-baud 19200|9600|4800|...]\n"
           "                  [--serial-number N] [--serial-number-broken] [--usb SOCKET]\n"
           "                  [--option-word HEX16] [--permission-server PORT [--permission-answer A]]\n"
           "Plays the device of type T on a new pseudo-terminal until SIGINT or SIGTERM;\n"
           "SIGUSR1 switches the device off and on. A card on a panel's module bus answers\n"
           "at its card address N (0-15, default 0). A tester or a panel on a tester bus\n"
           "that the tool resets takes the --link away while it restarts, as its USB port\n"
           "would vanish. --firmware-baud: the running firmware hears its requests and\n"
           "settings commands only at this speed. --serial-number: the number a device with\n"
           "one reports (0-16777215, default 1); --serial-number-broken makes its check\n"
           "wrong. At exit it says whether the default settings were restored.\n"
           "--option-word: the boot loader's protected option region (default all FF).\n"
           "--permission-server: the in-house permission server at 127.0.0.1:PORT, answering\n"
           "grant (default), refuse, silent, late, wrong-tag, wrong-check, long, split or\n"
           "replay; at exit it says how many requests it heard.\n"
           "--usb: plays a USB device instead, served at the local socket SOCKET (the tool\n"
           "reaches it with [usb] backend = \"sim:SOCKET\"); SIGUSR2 pulls its cable or plugs\n"
           "it in again. It says when it leaves the bus and when it is back.\n"
           "faults (--fault, each may be given with others):\n"
           "  silent                  hears everything, answers nothing\n"
           "  refuse                  the boot loader answers every command with \"-\"\n"
           "  noise[=N]               every N-th byte the device sends is altered (default 50)\n"
           "  drop[=N]                every N-th byte from the tool is lost (default 50)\n"
           "  silent-after[=BLOCKS]   answers nothing once BLOCKS blocks were written (default 10)\n"
           "  late[=MS]               every answer of the boot loader leaves MS later (default 1500)\n"
           "  silent-from=STEP        the boot loader hangs at the first command of STEP: erase,\n"
           "                          write, or verify (the first block check after a write)\n"
           "  flip-bit[=N]            the N-th block of every write pass is stored with one bit\n"
           "                          flipped, acknowledged all the same (default 1)\n"
           "  flip-bit-once[=N]       the same in the first write pass only\n"
           "  line-noise[=N]          each byte, either way, is altered with a chance of 1 in N\n"
           "                          (default 200)\n"
           "  unplug-after[=BLOCKS]   the cable is pulled once BLOCKS blocks were written (default\n"
           "                          10): the terminal closes, the --link goes and isp-devsim ends\n"
           "  junk-first[=BYTES]      BYTES bytes of power-up garbage come before the first thing\n"
           "                          the device sends (default 16)\n"
           "  refuse-record           the boot loader answers the version record request \"-\"\n"
           "       isp-devsim --type 166|167|168 --fetch NAME [--fetch NAME]... [--fetched-out DIR]\n"
           "                  [--link PATH]\n"
           "Plays a control panel that fetches its expanders' firmware from the tool's file\n"
           "server (isp --file-server), one file after the other, then ends; it reports each\n"
           "file's size and CRC-32 and writes the files into DIR.\n"
           "\n"
           "       isp-devsim --bus TYPE@ADDRESS[,TYPE@ADDRESS]... [--bus-image TYPE[@ADDRESS]=FILE]...\n"
           "                  [--knows FILE]... [--link PATH] [--pace] [--config FILE]\n"
           "Plays a control panel's RS-485 bus of expanders (38400 bit/s): each at its\n"
           "address (0-1023; 0-126 for types 190, 217, 225, 226), running the block image\n"
           "given for its address, else for its type (blank without one, its memory the size\n"
           "of the first --knows image, else 1024 blocks for types 193-207), taking the\n"
           "--knows images as its own once it holds their blocks. At exit it lists every\n"
           "expander and the firmware it holds.\n";
}

// Starts at the first element, so args must not include the program's name. A single-valued option
// given twice keeps its last value, while --knows, --fetch and --bus-image collect theirs in
// order.
DevsimOptions parseDevsimOptions(const std::vector<std::string>& args) {
    DevsimOptions o;
    bool typeGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i forward so that the loop does not read the value as an option; call it once per
        // option. The name a is a reference to the earlier element and stays correct for messages
        // after the step. The next argument is taken whatever it looks like, even if it begins
        // with dashes.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        // Help does not end the loop, so a bad argument beside it still throws.
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--type") {
            o.type = static_cast<std::uint16_t>(number(a, value(), 65535));
            // Remembered separately so that the check after the loop does not depend on the
            // default held in o.type.
            typeGiven = true;
        } else if (a == "--image") o.image = value();
        else if (a == "--kind") {
            o.kind = value();
            // Checked right after storing; an empty value is refused too, so an empty kind after
            // the loop means that the option was not given.
            if (o.kind != "sized" && o.kind != "block" && o.kind != "parts")
                throw UsageError("--kind must be sized, block or parts");
        } else if (a == "--layout") o.layout = number(a, value(), 10'420'420);
        else if (a == "--link") o.link = value();
        else if (a == "--usb") o.usbSocket = value();
        else if (a == "--memory-out") o.memoryOut = value();
        else if (a == "--config") o.config = value();
        else if (a == "--knows") o.knows.push_back(value());
        else if (a == "--version" || a == "--module-version") {
            // Both version options share this check. The conditional expression below it yields
            // the chosen field itself, which is then assigned.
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
        else if (a == "--fetch") o.fetch.push_back(value());
        else if (a == "--fetched-out") o.fetchedOut = value();
        else if (a == "--permission-server") o.permissionPort = static_cast<std::uint16_t>(portNumber(a, value()));
        else if (a == "--permission-answer") {
            // The answer is written straight into the options, and a false result means that the
            // word was not recognised.
            if (!sim::ParsePermissionAnswer(value(), o.permissionAnswer))
                throw UsageError("--permission-answer must be grant, refuse, silent, late, wrong-tag, wrong-check, "
                                 "long, split or replay");
        } else if (a == "--option-word") o.module.optionWord = optionWord(a, value());
        else if (a == "--bus") o.bus = busEntries(value());
        else if (a == "--bus-image") o.busImages.push_back(busImage(value()));
        else throw UsageError("unknown argument '" + a + "'");
    }
    // A bus takes its types from its own entries, so it must return before --type and the memory
    // are demanded.
    if (o.help || !o.bus.empty()) return o;
    // Reached only without a --bus, where images for expanders would have nothing to apply to.
    if (!o.busImages.empty()) throw UsageError("--bus-image belongs to a --bus: give the expanders with --bus");
    // An explicit --type 0 is refused like a missing one.
    if (!typeGiven || o.type == 0) throw UsageError("--type is required: the device type to play, e.g. --type 1");
    if (!o.fetch.empty()) {
        // The range test comes after the check for a type, so a forgotten --type gets the plainer
        // message.
        if (o.type < 166 || o.type > 168)
            throw UsageError("--fetch plays a control panel of type 166, 167 or 168; give one of them with --type");
        // Every name is checked before anything starts: "panel166.bin" has exactly 12 characters
        // and passes, one more would throw.
        for (const auto& name : o.fetch)
            if (name.empty() || name.size() > 12)
                throw UsageError("--fetch needs a file name of 1 to 12 characters, not '" + name + "'");
        // Fetching needs no memory image, so it leaves before the last check.
        return o;
    }
    // Since the fetch case has already returned, a directory given here has no files to receive.
    if (!o.fetchedOut.empty()) throw UsageError("--fetched-out goes with --fetch NAME: name the files to fetch");
    // A layout of 0 counts as not given, so --layout 0 alone does not satisfy this check.
    if (o.image.empty() && o.layout == 0 && o.kind.empty())
        throw UsageError("give the memory: --image FILE, or --layout N for an erased device of that layout");
    return o;
}

} // namespace isp::devsim
