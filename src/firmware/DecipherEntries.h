#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "firmware/ImageCipher.h"

namespace isp {

/// How entries are stepped side by side: in the processor's widest vector registers where it
/// has them, or in plain registers, which every processor runs.
enum class DecipherLanes { Widest, Plain };

/// Deciphers independent entries in place, each exactly as `decipherInPlace` would, and returns
/// their check registers in the order given.
///
/// One entry cannot go faster than the latency of its own register chain (about nine dependent
/// operations per byte), but entries do not depend on each other: several are stepped side by
/// side in one loop (sixteen in one vector register where the processor has 512-bit vectors,
/// four in plain registers otherwise), and when there is enough to do the entries are shared
/// among the processor's cores. `threads` caps the cores used; 0 means as many as the machine has.
std::vector<std::uint32_t> decipherEntries(std::span<const std::span<std::uint8_t>> entries, CipherSeeds seeds,
                                           unsigned threads = 0, DecipherLanes lanes = DecipherLanes::Widest);

/// Whether this processor steps entries in vector registers (`DecipherLanes::Widest` falls back
/// to plain registers when it does not).
bool vectorLanesAvailable();

} // namespace isp
