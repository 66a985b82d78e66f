/*
 * On Linux, reads the terminal's settings through TCGETS2 and reports the output speed only when
 * CBAUD selects BOTHER.
 */
#include "CustomSpeed.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace isp::devsim {

std::uint32_t customSpeedOf(int fd) {
#if defined(__linux__)
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return (t.c_cflag & CBAUD) == BOTHER ? t.c_ospeed : 0;
#else
    (void)fd;
    return 0;
#endif
}

} // namespace isp::devsim
