// The bus expanders in virtual time (the figures are what the bus would take; the program
// prints them, it does not time itself):
//  - identification of a bus of 16 expanders: mask-scan questions and virtual time, against
//    the least a halving scan can ask for that address set (every half that may hold an
//    expander asked once);
//  - the group update of 8 expanders of one type against a single one: the time ratio.
#include <cstdio>
#include <set>
#include <vector>

#include "programming/bus/ExpanderScan.h"
#include "programming/bus/IdentifyExpanders.h"
#include "programming/bus/UpdateExpanderGroup.h"
#include "support/BusFixture.h"

namespace {

using isp::test::BusFixture;
using isp::test::expanderAt;
using isp::test::expanderImage;

/// The questions of a halving scan over `addresses` that asks every candidate half once:
/// at each level, both halves of every prefix that still holds an expander.
unsigned leastQuestions(const std::set<std::uint16_t>& addresses) {
    unsigned questions = 0;
    for (unsigned level = 0; level < 10; ++level) {
        std::set<unsigned> parents;
        for (const std::uint16_t a : addresses) parents.insert(a >> (10 - level));
        questions += 2 * static_cast<unsigned>(parents.size());
    }
    return questions;
}

void identification() {
    // Its frames carry 8-bit addresses, and a reply from 255 reads as a frame start: 1..254.
    const std::set<std::uint16_t> addresses = {1, 2, 3, 17, 40, 64, 65, 100, 130, 131, 160, 200, 201, 230, 250, 254};
    std::vector<isp::sim::ExpanderConfig> expanders;
    for (const std::uint16_t a : addresses) expanders.push_back(expanderAt(159, a, expanderImage(159, "1.00")));
    BusFixture f(159, expanders);
    f.tool.firmware.presence.set(159);
    f.openBus();
    f.op.okAsTicked();
    const std::uint32_t start = f.host.tickMs();
    std::array<std::uint16_t, 1024> types{};
    isp::MaskScan(f.tool, "Identification", types, isp::bus::kMaskQuestion);
    const std::uint32_t scanMs = f.host.tickMs() - start;
    const auto scanQuestions = f.heardWith(isp::bus::kMaskQuestion).size();
    const std::uint32_t identifyStart = f.host.tickMs();
    isp::IdentifyExpanders(f.tool);
    const std::uint32_t identifyMs = f.host.tickMs() - identifyStart;
    const unsigned least = leastQuestions(addresses);
    std::printf("identification of 16 expanders (type 159, mask scan):\n");
    std::printf("  mask scan: %zu questions, %.1f s virtual; least for this set %u questions (%.2fx)\n", scanQuestions,
                scanMs / 1000.0, least, static_cast<double>(scanQuestions) / least);
    std::printf("  whole identification (scan, versions, records, tags): %.1f s virtual, %zu found\n",
                identifyMs / 1000.0, f.tool.expanders.items.size());
}

/// Virtual milliseconds of the group update of `count` expanders of type 190 (64 blocks).
std::uint32_t groupUpdate(std::uint16_t count) {
    const auto oldImage = expanderImage(190, "1.00", 64, 2);
    const auto newImage = expanderImage(190, "1.05", 64, 1);
    std::vector<isp::sim::ExpanderConfig> expanders;
    for (std::uint16_t i = 0; i < count; ++i) expanders.push_back(expanderAt(190, 10 + i, oldImage, {newImage}));
    BusFixture f(190, expanders);
    f.tool.firmware.store.push_back({isp::SharedBytes::copyOf(newImage), static_cast<std::int32_t>(newImage.size() + 4), 190, isp::EntryKind::Block});
    f.tool.firmware.presence.set(190);
    f.tool.run.choice.firmwareIndex = 1;
    f.openBus();
    f.op.okAsTicked();
    isp::IdentifyExpanders(f.tool);
    const std::uint32_t start = f.host.tickMs();
    isp::UpdateExpanderGroup(f.tool);
    const std::uint32_t ms = f.host.tickMs() - start;
    for (std::size_t i = 0; i < f.bus.size(); ++i)
        if (!f.bus.at(i).holds(newImage)) std::printf("  expander %zu not updated!\n", i);
    return ms;
}

} // namespace

int main() {
    identification();
    const std::uint32_t one = groupUpdate(1);
    const std::uint32_t eight = groupUpdate(8);
    std::printf("group update, type 190, 64 blocks: 1 expander %.1f s, 8 expanders %.1f s virtual: ratio %.3f "
                "(target <= 1.2)\n",
                one / 1000.0, eight / 1000.0, static_cast<double>(eight) / one);
    return 0;
}
