/*
 * Turns the address bytes of a write or check request into a 128-byte block number, and works out
 * the four check bytes returned for a block. A map starts as one table row, found by exact size,
 * and a switch on the same size then adds that layout's exceptions. Write and check requests share
 * one decoder and differ in the block that level 1 starts from. The decoded block goes to checkOf,
 * which yields the method and seed that blockCheckReply needs.
 */
#include "sim/MemoryMap.h"

#include <array>

#include "link/PacketCheck.h"
#include "platform/Checksums.h"

namespace isp::sim {
namespace {

// Marks a map without an information record, so a caller of recordOffset() has to compare with
// this value before using it as an offset.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

/// One layout as its boot loader knows it.
struct LayoutRow {
    std::uint32_t size;
    AddressBytes form;
    std::uint32_t base;        ///< address of block 0
    BlockCheck check;
    std::uint32_t blankStep;   ///< progress the tool counts per "." (8192 in all)
    std::uint32_t record;      ///< offset of the information record
    std::uint32_t blocks;      ///< blocks the block plan writes
};

constexpr auto B3 = AddressBytes::High3;
constexpr auto L3 = AddressBytes::Low3;
constexpr auto L2 = AddressBytes::Low2;
constexpr auto Crc = BlockCheck::Crc;
constexpr auto Cmp = BlockCheck::Computed;
constexpr auto Pair = BlockCheck::Pair;

// The size is the lookup key and the first match wins, so sizes must stay unique. A size that also
// appears in the switch in ofLayout has to be changed in both places, or the layout loses its
// exceptions.
constexpr LayoutRow kRows[] = {
    {6'471, B3, 0x8700, Cmp, 327, 6'400, 50},
    {8'519, B3, 0x8000, Crc, 372, 8'448, 64},
    {25'540, B3, 0, Crc, 1, 25'476, 193},
    {28'672, L2, 0x8000, Pair, 64, 0, 224},
    {29'632, B3, 0, Crc, 3, 29'568, 224},
    {32'768, L2, 0, Pair, 64, 32'704, 256},
    {33'863, B3, 0x8000, Crc, 32, 33'792, 256},
    {34'919, B3, 0x8000, Crc, 69, 34'848, 256},
    {54'976, B3, 0, Crc, 39, 54'912, 416},
    {57'344, L2, 0x1000, Pair, 32, 0, 448},
    {59'200, B3, 0, Crc, 36, 59'136, 448},
    {63'424, B3, 0, Crc, 35, 63'360, 480},
    {65'536, L2, 0, Pair, 32, 65'472, 512},
    {67'655, B3, 0x8000, Crc, 32, 67'584, 512},
    {105'671, B3, 0x9000, Crc, 32, 105'600, 800},
    {118'336, B3, 0, Crc, 16, 118'272, 896},
    {120'448, B3, 0, Crc, 16, 120'384, 912},
    {122'880, L3, 0, Pair, 17, 240, 960},
    {132'071, B3, 0x8C00, Crc, 32, 132'000, 1'000},
    {135'239, B3, 0x8000, Crc, 32, 135'168, 1'024},
    {137'351, B3, 0x8000, Crc, 32, 137'280, 1'040},
    {253'504, B3, 0, Crc, 7, 253'440, 1'920},
    {261'952, B3, 0, Crc, 8, 261'888, 1'984},
    {262'084, B3, 0, Crc, 128, 262'020, 1'985},
    {524'288, L3, 0, Pair, 4, 68, 4'096},
    {532'288, B3, 0, Crc, 4, 532'224, 4'032},
    {993'828, B3, 0, Crc, 6, 993'764, 7'702},
    {1'051'712, B3, 0, Crc, 2, 1'051'648, 7'968},
    {1'051'840, B3, 0, Crc, 2, 1'051'776, 7'968},
    {1'064'512, B3, 0, Crc, 2, 1'064'448, 8'064},
    {1'068'736, B3, 0, Crc, 2, 1'068'672, 8'096},
    {1'266'864, B3, 0, Crc, 52, 1'266'800, 9'600},
    {1'326'656, B3, 0, Crc, 64, 1'326'592, 10'050},
    {2'145'856, B3, 0, Crc, 1, 2'145'792, 16'256},
};

// Rounds up, so a last partial step still gets its dot: a step of 327 gives 26 (25 full steps
// cover 8,175), a step of 64 gives 128. The step must not be zero.
std::uint32_t dotsFor(std::uint32_t step) { return (8192 + step - 1) / step; }

} // namespace

std::optional<MemoryMap> MemoryMap::ofLayout(std::uint32_t layout) {
    for (const LayoutRow& r : kRows) {
        if (r.size != layout) continue;
        MemoryMap m;
        m.size_ = r.size;
        m.form_ = r.form;
        m.base_ = r.base;
        m.check_ = r.check;
        m.blankDots_ = dotsFor(r.blankStep);
        m.recordOffset_ = r.record;
        // Counted from block 0, even where a boot loader fills the first blocks. The end can lie
        // below the record: 193 blocks end at 24,704 while that row's record is at 25,476.
        m.programBytes_ = r.blocks * 128;
        // With 20 blocks, programStart() is 2,560; other rows keep 0 until setLoaderBlocks is
        // called.
        if (r.form == B3 && r.base == 0x8000) m.firstBlock_ = 20; // the boot loader sits at 0x8000
        switch (layout) {
        case 33'863:
        case 67'655:
        case 135'239:
        case 137'351:
            // Blocks from 1,024 sit in a window below 0x8000: block 1,024 answers at 0x4000.
            m.lowWindowTop_ = 0x8000;
            // Block 1,025 therefore answers at 0x4080. The two smaller sizes have fewer than 1,024
            // blocks, so decode refuses their window addresses at its final range test.
            m.lowWindowBase_ = 0x4000;
            m.lowWindowBlock_ = 1'024;
            break;
        case 6'471: m.seedIsAddress_ = true; break;
        case 32'768: m.wrap_ = true; break;
        case 993'828:
            m.letterCComputes_ = true;
            m.computedFrom_ = 2'016;
            break;
        case 1'266'864:
            m.computedFrom_ = 9'500;
            m.computedSeedLess_ = 1'197'568;
            break;
        case 1'326'656:
            // The second processor holds the blocks from 1,985; a check names them one block
            // earlier (the first processor answers for block 1,984).
            m.writeLevel1Block_ = 1'985;
            m.checkLevel1Block_ = 1'984;
            break;
        default: break;
        }
        return m;
    }
    return std::nullopt;
}

// Fields not set here keep their defaults: three address bytes from 0, CRC for each block, no
// second processor and 128 dots.
MemoryMap MemoryMap::plain(std::uint32_t bytes) {
    MemoryMap m;
    m.size_ = bytes;
    m.programBytes_ = bytes;
    m.recordOffset_ = kNone;
    return m;
}

std::optional<BlockRef> MemoryMap::decode(std::span<const std::uint8_t> a, std::uint8_t level,
                                          std::uint32_t level1Base) const {
    // The indexing below relies on this length test.
    if (a.size() != addressLength()) return std::nullopt;
    std::uint32_t address = 0;
    switch (form_) {
    case AddressBytes::High3: address = std::uint32_t(a[0]) << 16 | std::uint32_t(a[1]) << 8 | a[2]; break;
    case AddressBytes::Low3: address = std::uint32_t(a[2]) << 16 | std::uint32_t(a[1]) << 8 | a[0]; break;
    case AddressBytes::Low2: address = std::uint32_t(a[1]) << 8 | a[0]; break;
    }
    if (address % 128 != 0) return std::nullopt;
    std::uint32_t block = 0;
    if (level != 0) {
        // A level-1 base of 0 stands for "no second processor", so block 0 cannot serve as a real
        // base.
        if (level1Base == 0 || level != 1) return std::nullopt;
        // Level-1 addresses count from 0 again. With bases 1,985 and 1,984, address 0x80 names
        // block 1,986 in a write but 1,985 in a check.
        block = level1Base + address / 128;
    } else if (lowWindowTop_ != 0 && address < lowWindowTop_) {
        if (address < lowWindowBase_) return std::nullopt;
        block = lowWindowBlock_ + (address - lowWindowBase_) / 128;
    } else {
        // Tested before the subtraction, which is unsigned and would wrap to a huge block number.
        if (address < base_) return std::nullopt;
        block = (address - base_) / 128;
    }
    // Rounded up so that a partly filled last block can be named: 6,471 bytes give 51 blocks, and
    // block 50 runs from 6,400 to 6,528. Code that reads a whole block has to allow for that
    // overhang.
    const std::uint32_t blocks = (size_ + 127) / 128;
    // With 256 blocks, address 0x8080 gives block 257 and wraps to 1. The BlockRef still carries
    // the address as sent.
    if (wrap_) block %= blocks;
    if (block >= blocks) return std::nullopt;
    return BlockRef{block, address};
}

std::optional<BlockRef> MemoryMap::writeTarget(std::span<const std::uint8_t> address, std::uint8_t level) const {
    return decode(address, level, writeLevel1Block_);
}

std::optional<BlockRef> MemoryMap::checkTarget(std::span<const std::uint8_t> address, std::uint8_t level) const {
    return decode(address, level, checkLevel1Block_);
}

BlockCheck MemoryMap::checkOf(const BlockRef& ref, char letter, std::uint32_t& seed) const {
    const std::uint32_t a = ref.block * 128;
    if (seedIsAddress_) {
        // The address as sent, base included: block 2 of this layout is seeded with 0x8800, not
        // with its offset 0x100.
        seed = ref.address;
        return BlockCheck::Computed;
    }
    if (letterCComputes_) {
        seed = a;
        return letter == 'C' ? BlockCheck::Computed : BlockCheck::Crc;
    }
    if (ref.block >= computedFrom_) {
        // For the layout that starts at block 9,500, the first seed is 1,216,000 - 1,197,568 =
        // 18,432. The subtraction must not be moved ahead of the range test, as lower blocks could
        // wrap.
        seed = a - computedSeedLess_;
        return BlockCheck::Computed;
    }
    seed = 0;
    return check_;
}

std::array<std::uint8_t, 4> blockCheckReply(std::span<const std::uint8_t, 128> block, BlockCheck method,
                                            std::uint32_t seed) {
    std::uint32_t v = 0;
    switch (method) {
    case BlockCheck::Crc: v = crc32Mpeg2(block); break;
    case BlockCheck::Computed:
        v = seed;
        // The order of the steps is part of the result, since each works on the sum left by the
        // one before. From seed 0, a first byte of 0x80 gives 0x80, the shifted bits 0x10 turn it
        // into 0x90, i % 7 adds 0, and then it is rotated. Overflow wraps at 32 bits.
        for (std::uint32_t i = 0; i < 128; ++i) {
            v += block[i];
            v ^= (v & 0x7F80u) >> 3;
            v += i % 7;
            v = rotl32(v);
        }
        break;
    case BlockCheck::Pair: {
        PacketCheck regs{0x9B, 0x45};
        regs.add(block);
        // Returns directly because the registers are already single bytes; the other two methods
        // share the split of v below.
        return {regs.r1, regs.r2, static_cast<std::uint8_t>(~regs.r1), static_cast<std::uint8_t>(~regs.r2)};
    }
    }
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

} // namespace isp::sim
