#pragma once

namespace isp {

struct LinkSession;

/// One pass of every wait: lets pending events run (Stop, timers, device notifications) and
/// the USB link take its input and look for devices that came or went,
/// then counts the milliseconds since the previous pass down from `run.timeoutMs`. A pass
/// counts at most 100 ms, so a long stall of the event loop cannot eat a whole time-out.
/// A countdown that runs out sets `run.timedOut` and stays armed at 1, so later passes keep
/// it set; a countdown of 0 is no limit and never times out.
void Pump(LinkSession& tool);

} // namespace isp
