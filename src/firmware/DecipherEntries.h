#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "firmware/ImageCipher.h"

namespace isp {

/// Deciphers independent entries in place, each exactly as `decipherInPlace` would, and returns
/// their check registers in the order given.
///
/// One entry cannot go faster than the latency of its own register chain (about nine dependent
/// operations per byte), but entries do not depend on each other: several are stepped side by
/// side in one loop, so the processor works on all of them at once, and when there is enough
/// to do the entries are shared among the processor's cores. `threads` caps the cores used;
/// 0 means as many as the machine has.
std::vector<std::uint32_t> decipherEntries(std::span<const std::span<std::uint8_t>> entries, CipherSeeds seeds,
                                           unsigned threads = 0);

} // namespace isp
