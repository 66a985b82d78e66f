#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/Device.h"
#include "sim/Expander.h"
#include "sim/FrameReceiver.h"
#include "sim/SerialLine.h"

namespace isp {
class Host;
struct Settings;
} // namespace isp

namespace isp::sim {

/// What happened on the bus, for tests and benchmarks.
struct BusCounters {
    unsigned frames = 0;     ///< good frames heard from the tool
    unsigned answers = 0;    ///< answers the expanders gave
    unsigned collisions = 0; ///< times two or more answers overlapped on the line
};

/// A control panel's RS-485 bus on the device end of a serial line: every expander hears
/// every frame at 38,400 bit/s, each answers on its own address and acts on the group
/// address. The bus is one pair of wires: answers that overlap in time come out as one
/// garbled stream (a 0 bit of any sender wins), never as two clean replies. Expanders that
/// share an address all answer what is asked of it, at the same moment: what differs between
/// their answers (the free value of the version answer, if nothing else) comes out garbled.
///
/// Addressing by family: 16-bit addresses, group 1,024 (the expanders updated one by one);
/// an 8-bit address, group 0 (type 159); a 7-bit address with a flag, the flag set for the
/// group (the range-scanned families 190, 217, 225, 226).
class ExpanderBus {
public:
    static constexpr std::uint32_t kBaud = 38400;

    /// With `settings`, the expanders switched into ISP mode run a boot loader there (a
    /// simulated `Device` of their type at their address, holding their image or blank) that
    /// takes the commands of an ordinary update; without, they only answer the scan and
    /// identification.
    ExpanderBus(Host& host, SerialLine::DeviceEnd& end, std::vector<ExpanderConfig> expanders,
                const Settings* settings = nullptr);
    ExpanderBus(const ExpanderBus&) = delete;
    ExpanderBus& operator=(const ExpanderBus&) = delete;

    /// Sends the answers that are due by now.
    void poll();
    /// When the next answer is due (host milliseconds); nothing while none waits.
    [[nodiscard]] std::optional<std::uint32_t> nextDueMs() const;

    [[nodiscard]] std::size_t size() const { return expanders_.size(); }
    [[nodiscard]] Expander& at(std::size_t i) { return expanders_[i]; }
    /// The boot loader of expander `i`, or nullptr when it has none.
    [[nodiscard]] const Device* loaderOf(std::size_t i) const { return loaders_[i].device.get(); }
    /// Whether expander `i` holds the blocks of `image` (in its boot loader's memory when it has one).
    [[nodiscard]] bool holds(std::size_t i, const Bytes& image) const;
    [[nodiscard]] const BusCounters& counters() const { return counters_; }
    [[nodiscard]] FrameKind family() const { return family_; }
    /// Every good frame heard, in order (unless switched off for a long run).
    [[nodiscard]] const std::vector<ReceivedFrame>& heard() const { return heard_; }
    void recordFrames(bool on) { recordFrames_ = on; }

    /// The frame family of a bus whose expanders are of these types: that of the first
    /// known expander type, the one-by-one family when none is known.
    static FrameKind familyOf(const std::vector<ExpanderConfig>& expanders);

private:
    /// A boot loader on a line of its own, fed the frames addressed to its expander.
    struct Loader {
        std::unique_ptr<SerialLine> line;
        std::unique_ptr<Device> device;
    };
    void pollLoaders();
    bool toLoader(std::size_t i, const ReceivedFrame& frame);
    struct Pending {
        std::uint32_t dueMs;
        Bytes wire;
    };
    void onFrame(const ReceivedFrame& frame);
    [[nodiscard]] Bytes framed(const Expander& e, const ExpanderReply& reply) const;
    [[nodiscard]] std::uint32_t durationMs(std::size_t bytes) const;

    Host& host_;
    SerialLine::DeviceEnd& end_;
    FrameKind family_;
    FrameReceiver frames_;
    std::vector<Expander> expanders_;
    std::vector<Loader> loaders_;
    std::vector<Pending> pending_;
    BusCounters counters_;
    bool recordFrames_ = true;
    std::vector<ReceivedFrame> heard_;
};

} // namespace isp::sim
