// The link layer's byte loop and packet building, in wall time:
//  - ReceiveByte through the reply parser of each family, fed from a port that always has a
//    byte (a stream of valid replies), in bytes per second;
//  - SendCommand of a scrambled 132-byte block write as a boot-loader packet, onto a port
//    that takes every write at once, in packets per second.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "programming/run/Tool.h"
#include "sim/ReplyFrames.h"
#include "support/ScriptedOperator.h"
#include "support/VirtualHost.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

/// A port that replays a stream of bytes for ever and takes writes without looking at them.
class ReplayPort final : public isp::SerialBackend {
public:
    // Must be filled before the first read: readByte indexes it unchecked, while bytesWaiting
    // reports 0 for an empty one.
    Bytes stream;
    std::uint64_t served = 0;
    std::uint64_t written = 0;

    std::vector<std::string> listPorts() override { return {"bench"}; }
    bool deviceExists(std::string_view) override { return true; }
    std::string accessProblem(std::string_view) override { return {}; }
    std::string open(std::string_view, std::uint32_t, isp::SerialParity) override { return {}; }
    void close() override {}
    // Wraps from the last byte straight to the first, so replies follow each other without a gap.
    // The count in served is what ends the loop of receiveBench.
    bool readByte(std::uint8_t& byte) override {
        byte = stream[at_];
        if (++at_ == stream.size()) at_ = 0;
        ++served;
        return true;
    }
    [[nodiscard]] std::size_t bytesWaiting() const override { return stream.empty() ? 0 : 1; }
    void write(std::string_view bytes) override { written += bytes.size(); }
    bool cts() override { return false; }
    void setDtr(bool) override {}
    void setRts(bool) override {}

private:
    std::size_t at_ = 0;
};

// The host and operator are declared before the tool because members are built in that order and
// the tool's initialiser takes both.
struct Bench {
    isp::test::VirtualHost host;
    isp::test::ScriptedOperator op;
    isp::Tool tool{host, op, isp::loadSettings()};
    ReplayPort port;

    explicit Bench(std::uint16_t type) {
        tool.serial.attach(port);
        tool.serial.SelectedPort = "bench";
        tool.serial.RSinit(1, 'N');
        tool.run.deviceType = type;
        tool.run.serialChosen = 1;
    }
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Appends whole rounds of the replies, so the replay wraps between two replies and never inside
// one. The result may be longer than asked; one 8-byte reply and 65536 give exactly 8192 copies.
// The replies must hold at least one byte between them, or the loop never ends.
Bytes repeated(const std::vector<Bytes>& replies, std::size_t atLeast) {
    Bytes out;
    while (out.size() < atLeast)
        for (const auto& r : replies) out.insert(out.end(), r.begin(), r.end());
    return out;
}

struct Family {
    const char* name;
    std::uint16_t type;
    std::vector<Bytes> replies;
};

void receiveBench(const Family& family) {
    Bench b(family.type);
    // Set for the Crc32 family alone, whose replies main builds with the marked argument true.
    b.tool.link.markerFlag = family.type == 166;
    b.port.stream = repeated(family.replies, 1 << 16);
    // 67,108,864 line bytes, at most 1024 passes over a stream of at least 65536 bytes.
    constexpr std::uint64_t kBytes = 64ull << 20;
    // A sum of byte values, not a count: a delivered 0x30 adds 49, and a zero byte still adds 1.
    std::uint64_t delivered = 0;
    std::uint8_t out = 0;
    const auto start = Clock::now();
    // The limit is tested between calls, so the last call may read past it; the rate therefore
    // divides the bytes really served.
    while (b.port.served < kBytes)
        if (isp::ReceiveByte(b.tool, out)) delivered += out | 1;
    const double s = secondsSince(start);
    std::printf("ReceiveByte %-12s %8.1f MB/s  (%llu line bytes, %llu delivered)\n", family.name,
                b.port.served / s / 1e6, static_cast<unsigned long long>(b.port.served),
                static_cast<unsigned long long>(delivered));
}

void sendBench() {
    Bench b(1);
    b.tool.run.scrambleOn = true;
    b.tool.run.scrambleState = 0x12345678;
    Bytes command = {'L', 0x01, 0x23, 0x80};
    // The fixed seed gives the same 128 random bytes after the four-byte head in each run, so runs
    // stay comparable.
    std::mt19937 random(1);
    while (command.size() < 132) command.push_back(static_cast<std::uint8_t>(random()));
    constexpr int kPackets = 4'000'000;
    const auto start = Clock::now();
    for (int i = 0; i < kPackets; ++i) {
        // Changes one byte per packet, repeating after 256, so that consecutive commands differ.
        command[3] = static_cast<std::uint8_t>(i);
        isp::SendCommand(b.tool, command, 0);
    }
    const double s = secondsSince(start);
    std::printf("SendCommand  scrambled 132-byte write: %.2f million packets/s (%.0f ns each, %.1f bytes each)\n",
                kPackets / s / 1e6, s / kPackets * 1e9, double(b.port.written) / kPackets);
}

} // namespace

int main() {
    using namespace isp::sim;
    const Bytes data = {0x2B, 0x10, 0x20, 0x30, 0x00, 0xFF, 0x7E, 0x31};
    // The type and the replies of an entry must belong to the same family, since receiveBench
    // tells the tool only the type. Raw and Vg replay the eight data bytes without a frame.
    const std::vector<Family> families = {
        {"Addressed16", 195, {addressed16Reply(3, data), addressed16Reply(3, {0x2B, 0x2B})}},
        {"Sum8", 159, {sum8Reply(0, data), sum8Reply(0, {0x2B, 0x2B})}},
        {"SLink", 190, {sLinkReply(3, sLinkData('Y', data)), sLinkReply(3, sLinkAck())}},
        {"Crc32", 166, {crc32Reply(data, true, 0), crc32Reply({0x2B}, true, 0)}},
        {"Addressed0", 210, {addressed0Reply(data), addressed0Reply({0x2B})}},
        {"HexText", 86, {hexTextReply(data), hexTextReply({0x2B})}},
        {"Raw", 1, {data}},
        {"Vg", 95, {data}},
    };
    for (const auto& f : families) receiveBench(f);
    sendBench();
    return 0;
}
