#pragma once
#include <cstdint>
#include <span>

namespace isp {

class Tool;

/// What a card on a panel's module bus is asked and answers, each 3 bytes after the card
/// address. Cards with a second pair are asked with it first at every address.
struct CardCommands {
    std::span<const std::uint8_t> command;
    std::span<const std::uint8_t> reply;
    std::span<const std::uint8_t> secondCommand; ///< empty: the family has one pair
    std::span<const std::uint8_t> secondReply;
};

/// The entry of the cards on a panel's module bus. Outside restart entry it asks, at 4800
/// bit/s with even parity, the card at `run.busAddress` (255: every address 0..15 in turn,
/// showing "#N" as it goes) until one answers; a found card's address goes into
/// `run.busAddress`. Then the boot loader's prompt is awaited at `runDivisor` (restart entry:
/// `restartDivisor`, without limit). A missing prompt or a card that never answered leaves
/// `run.timedOut` clear: the confirmation decides. Only a stop leaves it set, and the device
/// answer limit of an automatic run, when one address was asked that long without an answer
/// (a fixed address, or another card that never stops talking): the run then ends with 3.
void BusCardEntry(Tool& tool, const CardCommands& commands, std::uint16_t runDivisor, std::uint16_t restartDivisor);

} // namespace isp
