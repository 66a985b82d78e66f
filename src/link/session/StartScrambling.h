#pragma once
#include <cstdint>

namespace isp {

struct LinkSession;

/// Agrees a new link scrambler state with the boot loader and switches scrambling on (off
/// for USB devices and the families without scrambling). Each of up to four attempts sends
/// the resynchronising sequence three times (it also switches the boot loader's scrambling
/// off), adds the start constant of the settings to `run.scrambleState`, sends C4 and the
/// state (lowest byte first) unscrambled and waits about a second for "+". Scrambling is
/// on afterwards whatever the outcome: a boot loader that missed the state refuses the
/// commands that follow, and their retries agree the state again.
void StartScrambling(LinkSession& session);

/// Whether the current device's boot-loader link is scrambled at all.
bool ScramblesLink(const LinkSession& session);

} // namespace isp
