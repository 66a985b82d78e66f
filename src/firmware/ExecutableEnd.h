#pragma once
#include <cstdint>

namespace isp {

class ByteSource;

/// Where the program image of an executable file ends: the first byte that no header,
/// section or segment of it covers. Anything appended after a build (the firmware
/// container) starts at or after this offset. Reads ELF (32/64-bit), PE and Mach-O (64-bit);
/// for any other file the answer is 0, so the whole file is scanned.
std::uint64_t executableImageEnd(const ByteSource& file);

} // namespace isp
