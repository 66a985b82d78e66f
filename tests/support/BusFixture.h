#pragma once
#include <string>
#include <vector>

#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "sim/ExpanderBus.h"
#include "support/ByteText.h"
#include "support/SerialFixture.h"

namespace isp::test {

/// A block image of `blocks` blocks for an expander of `type`, its record at `version`;
/// `seed` varies the program.
inline Bytes expanderImage(std::uint16_t type, const std::string& version, std::uint32_t blocks = 8,
                           std::uint32_t seed = 1) {
    ImageSpec spec;
    spec.kind = EntryKind::Block;
    spec.blocks = blocks;
    spec.seed = seed;
    spec.record = RecordSpec{5, type, version, "2026-01-01", "", 0xFF};
    return buildSampleImage(spec, LegacyVersionTable{});
}

inline sim::ExpanderConfig expanderAt(std::uint16_t type, std::uint16_t address, Bytes image = {},
                                      std::vector<Bytes> known = {}) {
    sim::ExpanderConfig c;
    c.type = type;
    c.address = address;
    c.image = std::move(image);
    c.blocks = 8;
    c.knownImages = std::move(known);
    return c;
}

/// A tool on a simulated panel bus in virtual time: the bus answers while the tool waits.
/// `runType` is the type of the firmware the run has loaded.
struct BusFixture : SerialFixture {
    BusFixture(std::uint16_t runType, std::vector<sim::ExpanderConfig> expanders)
        : bus(host, line.device(), std::move(expanders), &tool.settings) {
        host.onTick([this](std::uint32_t) { bus.poll(); });
        tool.run.deviceType = runType;
        tool.run.serialChosen = 1;
        // A run that hangs is a failure, not a test that never ends.
        host.after(6 * 60 * 60 * 1000, [this] { tool.run.requestStop(); });
    }

    /// The port at the bus speed, as the run opens it.
    void openBus() { open("COM1", 3, 'N'); }

    /// The payloads the bus heard whose first byte is `command`.
    [[nodiscard]] std::vector<Bytes> heardWith(std::uint8_t command) const {
        std::vector<Bytes> out;
        for (const auto& f : bus.heard())
            if (!f.payload.empty() && f.payload[0] == command) out.push_back(f.payload);
        return out;
    }

    sim::ExpanderBus bus;
};

} // namespace isp::test
