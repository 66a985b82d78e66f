#pragma once
#include <cstdint>
#include <vector>

namespace isp {

/// Device constants of the memory cycle, from the [unlock] and [closing] sections of the
/// settings: the keys that unlock a boot loader's flash before the erase, and the commands
/// some boot loaders expect after the last step. The boot loaders define them; the simulated
/// devices read the same keys. Each is checked for its exact length when the settings are read.
struct UnlockConstants {
    using Bytes = std::vector<std::uint8_t>;

    Bytes type262First;       ///< unlock.type262First
    Bytes type262Second;      ///< unlock.type262Second
    Bytes commonFirst;        ///< unlock.commonFirst
    Bytes commonSecond;       ///< unlock.commonSecond
    Bytes layout63424First;   ///< unlock.layout63424First
    Bytes layout63424Second;  ///< unlock.layout63424Second
    Bytes flashFirst;         ///< unlock.flashFirst: also the first key of the option registers
    Bytes flashSecond;        ///< unlock.flashSecond: also the second key of the option registers
    Bytes layout524288First;  ///< unlock.layout524288First
    Bytes layout524288Second; ///< unlock.layout524288Second
    Bytes types49And92;       ///< unlock.types49And92: after the keys, for types 49 and 92
};

struct ClosingConstants {
    using Bytes = std::vector<std::uint8_t>;

    Bytes layout105671;  ///< closing.layout105671
    Bytes largeFlash;    ///< closing.largeFlash: layouts 1,064,512 and 2,145,856
    Bytes types49And92;  ///< closing.types49And92: after the last block, for types 49 and 92
};

} // namespace isp
