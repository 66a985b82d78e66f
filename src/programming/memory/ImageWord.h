#pragma once
#include <cstddef>
#include <cstdint>

namespace isp {

class Tool;

/// The 32-bit word of the working image at byte `offset`, least significant byte first.
/// Bytes past the image's data count as 0.
std::uint32_t ImageWord(const Tool& tool, std::size_t offset);

} // namespace isp
