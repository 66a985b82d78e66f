#pragma once

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace isp {

/// Lets the calling thread's timed sleeps end when they are due. A hold-off ends when the last
/// byte it waits for can have arrived: Linux's default 50 us of timer slack would be paid again
/// on every answer. Nothing elsewhere.
inline void usePreciseTimers() {
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

} // namespace isp
