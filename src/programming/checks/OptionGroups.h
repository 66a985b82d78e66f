#pragma once
#include <cstdint>

namespace isp {

struct FirmwareImage;

/// The processor groups whose option registers and protection the tool checks, told apart by
/// the stored length of the sized image that is loaded.
enum class OptionGroup : std::uint8_t {
    None,
    A,      ///< option bytes with their complements; protected unless the protection byte is AA
    APrime, ///< option bytes alone; protected when the protection byte is AA
    B,      ///< three protection bytes
    C,      ///< a 6-byte protection block
    D,      ///< a protection flag answered by "+"
};

OptionGroup OptionGroupOf(const FirmwareImage& image);

} // namespace isp
