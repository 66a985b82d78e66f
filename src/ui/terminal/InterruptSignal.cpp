#include "ui/terminal/InterruptSignal.h"

#include "platform/Host.h"

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace isp {

#ifndef _WIN32
namespace {

// A signal handler can reach nothing but process-wide state, and a signal is process-wide by
// nature: the write end of the wake-up pipe is the one such value, set while an instance lives.
volatile std::sig_atomic_t wakeFd = -1;

void onSigint(int) {
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const auto n = ::write(wakeFd, &byte, 1);
    errno = saved;
}

} // namespace

InterruptSignal::InterruptSignal(Host& host, std::function<void()> onInterrupt)
    : host_(host), onInterrupt_(std::move(onInterrupt)) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wakeFd = writeFd_;
    watch_ = host_.watch(readFd_, Host::Readiness::Input, [this] { drain(); });
    struct sigaction action {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

InterruptSignal::~InterruptSignal() {
    if (readFd_ < 0) return;
    host_.unwatch(watch_);
    std::signal(SIGINT, SIG_DFL);
    wakeFd = -1;
    ::close(readFd_);
    ::close(writeFd_);
}

void InterruptSignal::drain() {
    // Each press is its own command: a second one that arrived before the first was handled
    // still counts as a second.
    char buf[16];
    ssize_t n = 0;
    while ((n = ::read(readFd_, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (onInterrupt_) onInterrupt_();
}
#else
InterruptSignal::InterruptSignal(Host& host, std::function<void()> onInterrupt)
    : host_(host), onInterrupt_(std::move(onInterrupt)) {}
InterruptSignal::~InterruptSignal() = default;
void InterruptSignal::drain() {}
#endif

} // namespace isp
