#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace isp::sim {

/// How the boot loader reads an address out of a command.
enum class AddressBytes : std::uint8_t { High3, Low3, Low2 };

/// The check value a boot loader returns for a block.
enum class BlockCheck : std::uint8_t {
    Crc,      ///< CRC-32/MPEG-2 of the block, high byte first (what the image's check table holds)
    Computed, ///< the rotating sum, seeded as the layout says
    Pair,     ///< the two packet-check registers from 9B and 45, then their complements
};

/// A block of the device's memory, as a request names it.
struct BlockRef {
    std::uint32_t block = 0; ///< 128-byte block of the memory (which equals the image's data)
    std::uint32_t address = 0; ///< the address as it was sent
};

/// The memory of one sized layout as its boot loader addresses it: how write and check
/// requests name blocks, how each block is checked, how long the blank check reports.
/// Addresses outside the memory give nothing.
class MemoryMap {
public:
    /// The map of a sized layout (its data length); nothing for a length that is no layout.
    static std::optional<MemoryMap> ofLayout(std::uint32_t layout);
    /// Block and part-table memories: three address bytes, high first, from 0.
    static MemoryMap plain(std::uint32_t bytes);

    [[nodiscard]] std::uint32_t size() const { return size_; }
    [[nodiscard]] AddressBytes addressBytes() const { return form_; }
    [[nodiscard]] std::size_t addressLength() const { return form_ == AddressBytes::Low2 ? 2 : 3; }

    /// The block a write command names: its address bytes at forwarding level `level`.
    [[nodiscard]] std::optional<BlockRef> writeTarget(std::span<const std::uint8_t> address, std::uint8_t level) const;
    /// The block a check request names.
    [[nodiscard]] std::optional<BlockRef> checkTarget(std::span<const std::uint8_t> address, std::uint8_t level) const;
    /// How the block is checked, by the request's letter ("L" or "C"), and the seed of the computed check.
    [[nodiscard]] BlockCheck checkOf(const BlockRef& ref, char letter, std::uint32_t& seed) const;
    /// Blank-check progress dots the boot loader sends while it looks at the memory.
    [[nodiscard]] std::uint32_t blankDots() const { return blankDots_; }
    /// Where the information record lies in the memory (the last 64 bytes of the legacy layouts).
    [[nodiscard]] std::uint32_t recordOffset() const { return recordOffset_; }
    /// The end of what the block plan writes: the rest (check table, record) comes with the firmware.
    [[nodiscard]] std::uint32_t programBytes() const { return programBytes_; }
    /// The start of what the block plan writes; the blocks before hold the boot loader, which
    /// neither erases nor writes them.
    [[nodiscard]] std::uint32_t programStart() const { return firstBlock_ * 128; }
    /// A boot loader that sits in the first `blocks` blocks, whatever the layout says.
    void setLoaderBlocks(std::uint32_t blocks) { firstBlock_ = blocks; }

private:
    std::optional<BlockRef> decode(std::span<const std::uint8_t> address, std::uint8_t level,
                                   std::uint32_t level1Base) const;

    std::uint32_t size_ = 0;
    AddressBytes form_ = AddressBytes::High3;
    std::uint32_t base_ = 0;            ///< address of block 0
    std::uint32_t lowWindowTop_ = 0;    ///< addresses below this name blocks from `lowWindowBlock_`
    std::uint32_t lowWindowBase_ = 0;   ///< address of block `lowWindowBlock_` in the low window
    std::uint32_t lowWindowBlock_ = 0;
    std::uint32_t writeLevel1Block_ = 0; ///< level-1 address 0 names this block when writing (0: no second processor)
    std::uint32_t checkLevel1Block_ = 0; ///< ... and when checking
    bool wrap_ = false;                 ///< addresses past the memory wrap (the small legacy parts)
    BlockCheck check_ = BlockCheck::Crc;
    std::uint32_t computedFrom_ = 0xFFFFFFFF; ///< blocks from here are computed (seed: address - `computedSeedLess_`)
    std::uint32_t computedSeedLess_ = 0;
    bool seedIsAddress_ = false;
    bool letterCComputes_ = false;
    std::uint32_t blankDots_ = 128;
    std::uint32_t recordOffset_ = 0;
    std::uint32_t programBytes_ = 0;
    std::uint32_t firstBlock_ = 0;
};

/// The check value of one 128-byte block, in the order the boot loader sends it.
std::array<std::uint8_t, 4> blockCheckReply(std::span<const std::uint8_t, 128> block, BlockCheck method,
                                            std::uint32_t seed);

} // namespace isp::sim
