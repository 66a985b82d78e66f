/*
 * Passes a fixed preamble to SendFrame, which adds the framing and holds back the last byte for
 * the pause.
 */
#include "link/session/WakeSequence.h"

#include <array>

#include "link/session/SendFrame.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 8> kWake = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint16_t kPauseBeforeLastMs = 200;

} // namespace

void WakeSequence(LinkSession& session) { SendFrame(session, kWake, kPauseBeforeLastMs); }

} // namespace isp
