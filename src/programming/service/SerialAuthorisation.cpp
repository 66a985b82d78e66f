/*
 * Mixes the key with a seed, then rotates, multiplies and adds once per round, wrapping at 32
 * bits.
 */
#include "programming/service/SerialAuthorisation.h"

#include <bit>

namespace isp {

std::uint32_t SerialAuthorisation(std::uint32_t k, const SerialNumberConstants& constants) {
    std::uint32_t x = k ^ constants.authSeed;
    for (unsigned round = 0; round < constants.authRounds; ++round)
        x = std::rotl(x, 7) * constants.authMultiplier + constants.authAddend;
    return x;
}

} // namespace isp
