/*
 * Hands SendFrame eight FF bytes as payload, asking for a 200 ms pause before the frame's last
 * byte.
 */
#include "link/WakeSequence.h"

#include <array>

#include "link/SendFrame.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 8> kWake = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint16_t kPauseBeforeLastMs = 200;

} // namespace

void WakeSequence(Tool& tool) { SendFrame(tool, kWake, kPauseBeforeLastMs); }

} // namespace isp
