#pragma once
#include <cstdint>
#include <vector>

namespace isp {

/// Device constants of the option-register checks, from the [optionRegisters] section of the
/// settings: the commands the boot loaders of processor groups A, A′ and D take before their
/// registers may be written. The boot loaders define them; the simulated devices read the
/// same keys. Each is checked for its exact length when the settings are read.
struct OptionRegisterConstants {
    using Bytes = std::vector<std::uint8_t>;

    Bytes groupAFirst;       ///< optionRegisters.groupAFirst: 7 bytes, "1" first
    Bytes groupASecond;      ///< optionRegisters.groupASecond: 7 bytes, "1" first
    Bytes groupAPrimeFirst;  ///< optionRegisters.groupAPrimeFirst: 7 bytes, "1" first
    Bytes groupAPrimeSecond; ///< optionRegisters.groupAPrimeSecond: 7 bytes, "1" first
    Bytes groupDUnprotect;   ///< optionRegisters.groupDUnprotect: 9 bytes
};

/// The read-unlock exchange of the legacy boot loaders (layouts 65,536 and 32,768), from the
/// [readUnlock] section: the eight bytes the tool sends must add up to these values.
struct ReadUnlockConstants {
    std::uint8_t sum65536 = 0; ///< readUnlock.sum65536
    std::uint8_t sum32768 = 0; ///< readUnlock.sum32768
};

} // namespace isp
