/*
 * Holds the fixed tables of the container format, entry markers and sized layouts, and answers
 * lookups in them. A marker is joined from its two halves on request and recognised by comparing
 * the halves separately, so the tables never hold its 16 bytes in order. Layouts are found by
 * exact data length, which relies on their table staying in ascending order.
 */
#include "firmware/ContainerFormat.h"

#include <algorithm>
#include <cstring>

namespace isp {
namespace {

/// A marker as stored: second half first, each half behind its own length byte.
struct StoredMarker {
    std::uint8_t secondLength;
    std::uint8_t second[8];
    std::uint8_t firstLength;
    std::uint8_t first[8];
};

// The sixteen primes 167..251 ascending; or fifteen of them descending and a kind byte.
constexpr StoredMarker kMarkers[3] = {
    {8, {0xD3, 0xDF, 0xE3, 0xE5, 0xE9, 0xEF, 0xF1, 0xFB}, 8, {0xA7, 0xAD, 0xB3, 0xB5, 0xBF, 0xC1, 0xC5, 0xC7}},
    {8, {0xC7, 0xC5, 0xC1, 0xBF, 0xB5, 0xB3, 0xAD, 0x01}, 8, {0xFB, 0xF1, 0xEF, 0xE9, 0xE5, 0xE3, 0xDF, 0xD3}},
    {8, {0xC7, 0xC5, 0xC1, 0xBF, 0xB5, 0xB3, 0xAD, 0x02}, 8, {0xFB, 0xF1, 0xEF, 0xE9, 0xE5, 0xE3, 0xDF, 0xD3}},
};

// data length, record offset (-1 legacy), check table T (0 none), blocks checked against it
constexpr SizedLayout kLayouts[] = {
    {6'471, 6'400, 0, 0},
    {8'519, 8'448, 8'192, 64},
    {25'540, 25'476, 24'704, 192},
    {28'672, 0, 0, 0},
    {29'632, 29'568, 28'672, 224},
    {32'768, -1, 0, 0},
    {33'863, 33'792, 32'768, 256},
    {34'919, 34'848, 33'792, 256},
    {54'976, 54'912, 53'248, 416},
    {57'344, 0, 0, 0},
    {59'200, 59'136, 57'344, 448},
    {63'424, 63'360, 61'440, 480},
    {65'536, -1, 0, 0},
    {67'655, 67'584, 65'536, 512},
    {105'671, 105'600, 102'400, 800},
    {118'336, 118'272, 114'688, 896},
    {120'448, 120'384, 116'736, 912},
    {122'880, 240, 0, 0},
    {132'071, 132'000, 128'000, 1'000},
    {135'239, 135'168, 131'072, 1'024},
    {137'351, 137'280, 133'120, 1'040},
    {253'504, 253'440, 245'760, 1'920},
    {261'952, 261'888, 253'952, 1'984},
    {262'084, 262'020, 254'080, 1'985},
    {524'288, 68, 0, 0},
    {532'288, 532'224, 516'096, 4'032},
    {993'828, 993'764, 985'824, 1'984}, // blocks from 2,016 use a check the device computes
    {1'051'712, 1'051'648, 1'019'904, 7'968},
    {1'051'840, 1'051'776, 1'019'904, 7'968},
    {1'064'512, 1'064'448, 1'032'192, 8'064},
    {1'068'736, 1'068'672, 1'036'288, 8'096},
    {1'266'864, 1'266'800, 1'228'800, 9'500}, // blocks from 9,500 use a computed check
    {1'326'656, 1'326'592, 1'286'400, 10'048},
    {2'145'856, 2'145'792, 2'080'768, 16'256},
};

} // namespace

std::array<std::uint8_t, 16> markerBytes(EntryKind kind) {
    // The enum value is the row index, so the rows of kMarkers must keep the order of EntryKind,
    // and `kind` must be one of its three values.
    const auto& m = kMarkers[static_cast<int>(kind)];
    std::array<std::uint8_t, 16> out{};
    std::memcpy(out.data(), m.first, m.firstLength);
    std::memcpy(out.data() + 8, m.second, m.secondLength);
    return out;
}

std::optional<EntryKind> markerKind(std::span<const std::uint8_t, 16> window) {
    for (int k = 0; k < 3; ++k) {
        const auto& m = kMarkers[k];
        // Block and PartTable share their first half and differ only in the last byte of the
        // second, 0x01 or 0x02, so both halves must match.
        if (std::memcmp(window.data() + 8, m.second, 8) == 0 && std::memcmp(window.data(), m.first, 8) == 0)
            return static_cast<EntryKind>(k);
    }
    return std::nullopt;
}

std::uint32_t SizedLayout::storedCheckEntries() const {
    // Legacy layouts have offset -1, which would turn into a huge unsigned number in the
    // subtraction below.
    if (checkTable == 0 || recordOffset <= 0) return 0;
    // Each entry takes 4 bytes. For data length 1,051,712 the room is (1,051,648 - 1,019,904) / 4
    // = 7,936 entries, fewer than the 7,968 checked blocks, so 7,936 is returned.
    const auto fit = (static_cast<std::uint32_t>(recordOffset) - checkTable) / 4;
    return std::min(fit, checkedBlocks);
}

std::span<const SizedLayout> sizedLayouts() { return kLayouts; }

const SizedLayout* findSizedLayout(std::uint32_t dataLength) {
    auto it = std::lower_bound(std::begin(kLayouts), std::end(kLayouts), dataLength,
                               [](const SizedLayout& l, std::uint32_t len) { return l.dataLength < len; });
    // The search stops at the first layout not shorter than the request, so equality must still be
    // tested: 60,000 lands on 63,424 and gives null. The pointer refers to the static table and
    // stays valid.
    return (it != std::end(kLayouts) && it->dataLength == dataLength) ? &*it : nullptr;
}

} // namespace isp
