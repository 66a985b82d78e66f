/*
 * Walks the items of a HID report descriptor and adds up the output bits of each report ID, then
 * turns the largest sum into a byte length. Global items set the size, count and ID that later
 * Output items use.
 */
#include "transport/HidReportDescriptor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace isp {
namespace {

// Item types and tags of the short items that decide a report's size.
constexpr std::uint8_t kMain = 0, kGlobal = 1;
constexpr std::uint8_t kOutput = 9;
constexpr std::uint8_t kReportSize = 7, kReportId = 8, kReportCount = 9, kPush = 10, kPop = 11;
constexpr std::uint8_t kLongItem = 0xFE;

// The values in force until another global item replaces them; push and pop save and restore all
// three together.
struct Globals {
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    std::uint8_t id = 0;
};

} // namespace

std::size_t OutputReportLength(std::span<const std::uint8_t> descriptor) {
    std::array<std::uint64_t, 256> bits{}; // output bits per report ID
    Globals g;
    std::vector<Globals> stack;
    std::size_t i = 0;
    while (i < descriptor.size()) {
        const std::uint8_t prefix = descriptor[i++];
        if (prefix == kLongItem) {
            if (i >= descriptor.size()) break;
            // Skips the size byte, the tag byte and the data: 5 data bytes move i on by 7.
            i += 2u + descriptor[i];
            continue;
        }
        // The two low bits give the data length, except that 3 stands for four bytes.
        const std::size_t length = (prefix & 3u) == 3 ? 4 : prefix & 3u;
        // A cut-off item ends the walk; the bits counted so far still decide the result.
        if (i + length > descriptor.size()) break;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < length; ++k) value |= std::uint32_t{descriptor[i + k]} << (8 * k);
        i += length;
        const std::uint8_t type = (prefix >> 2) & 3u;
        const std::uint8_t tag = prefix >> 4;
        // Several Output items under one ID share a report, so their bits add up; the product is
        // 64 bits wide because size and count can each fill 32.
        if (type == kMain && tag == kOutput) bits[g.id] += std::uint64_t{g.size} * g.count;
        if (type != kGlobal) continue;
        switch (tag) {
        case kReportSize: g.size = value; break;
        case kReportCount: g.count = value; break;
        case kReportId: g.id = static_cast<std::uint8_t>(value); break;
        case kPush: stack.push_back(g); break;
        case kPop:
            if (!stack.empty()) {
                g = stack.back();
                stack.pop_back();
            }
            break;
        default: break;
        }
    }
    const std::uint64_t longest = *std::max_element(bits.begin(), bits.end());
    // Rounds up to whole bytes and adds the ID byte: 504 bits give 63 + 1 = 64.
    return longest == 0 ? 0 : static_cast<std::size_t>((longest + 7) / 8 + 1);
}

} // namespace isp
