#pragma once
#include <cstdint>

namespace isp {

struct LinkSession;

/// Waits `ms` milliseconds of pumped time, or until `run.timedOut`. The countdown is first
/// raised to at least ms + 120 so the wait itself cannot time out; it is lowered by `ms`
/// on return. With `drain`, reply bytes arriving meanwhile are read and dropped.
void WaitMs(LinkSession& tool, std::uint32_t ms, bool drain);

} // namespace isp
