#pragma once

namespace isp {

class Tool;

/// The busy state of a run: Program, Open and Info disabled; Stop too when `lock` is set (an
/// automatic run). Clears the stop request and the time-out flag, so a new run starts clean.
void AllDisable(Tool& tool, bool lock);

/// The idle state after a run: Program and Info enabled, "&Manual firmware select" offered
/// when several firmwares are carried. Forgets the chosen port unless the run reached the
/// device (result 4, 5 or 6) without a stop, so the next run asks for the port again only when
/// this one did not get through. Clears the stop request and the time-out flag.
/// `bringToFront` is the window's business.
void AllEnable(Tool& tool, bool bringToFront);

} // namespace isp
