#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace isp {

/// The 12-byte challenge a boot loader of the challenge families sends: "ISP", eight bytes, CR.
using Challenge = std::array<std::uint8_t, 12>;

/// Picks the challenge out of the bytes a device sends: leading bytes are dropped until the
/// text begins with "ISP", and a 12-byte text whose last byte is not CR is thrown away.
class ChallengeCollector {
public:
    /// Takes one received byte; the challenge once the text is complete.
    std::optional<Challenge> feed(std::uint8_t byte);

private:
    std::string text_;
};

/// The answer the boot loader expects: "isp", the eight middle bytes mixed nine times over
/// from the state byte `state` with the addend `addend`, and CR.
Challenge ChallengeAnswer(const Challenge& challenge, std::uint8_t state, std::uint8_t addend);

} // namespace isp
