#pragma once
#include <cstdint>

namespace isp::devsim {

/// The speed a terminal's settings hold when it was set to a rate outside the standard table
/// (28,800 bit/s, say); 0 when there is none or it cannot be read. Kept apart because the
/// kernel's terminal structures clash with <termios.h>.
std::uint32_t customSpeedOf(int fd);

} // namespace isp::devsim
