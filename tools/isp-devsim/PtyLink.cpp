/*
 * Plays the device's end of a serial cable on the master side of a pseudo-terminal, opened
 * non-blocking so that the caller's loop is never held up. Bytes for the tool pass through
 * unsent_: write() appends, flush() sends from the front, so their order holds when the terminal
 * takes only a part. setPresent() touches just the symbolic link, while close() also ends the
 * terminal and forgets the link's path.
 */
#include "PtyLink.h"

#include "CustomSpeed.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace isp::devsim {
namespace {

std::string why(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

std::uint32_t baudOf(speed_t s) {
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    // The 0 also makes toolSettings() ask customSpeedOf() for a speed that has no constant here.
    default: return 0; // a speed no device of ours uses: never matches
    }
}

} // namespace

PtyLink::PtyLink(const std::string& link) : link_(link) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0) throw std::runtime_error(why("cannot open a pseudo-terminal"));
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ::close(master_);
        throw std::runtime_error(why("cannot unlock the pseudo-terminal"));
    }
    name_ = ptsname(master_);
    // Raw until the tool sets its own mode: no echo, no line editing, no translation.
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        tcsetattr(master_, TCSANOW, &t);
    }
    if (!link_.empty()) {
        struct stat st{};
        // lstat() looks at the link itself, so a link left behind by a terminal that is gone is
        // still found and replaced.
        if (lstat(link_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                ::close(master_);
                throw std::runtime_error(link_ + " exists and is not a symbolic link; choose another --link path");
            }
            unlink(link_.c_str());
        }
        if (symlink(name_.c_str(), link_.c_str()) != 0) {
            const std::string message = why("cannot make the link " + link_);
            ::close(master_);
            throw std::runtime_error(message + "; check that its folder exists and is writable");
        }
    }
}

void PtyLink::setPresent(bool present) {
    if (link_.empty()) return;
    // Removed in both cases: symlink() fails on an existing path, so a repeated "present" would
    // otherwise report an error.
    unlink(link_.c_str());
    if (present && symlink(name_.c_str(), link_.c_str()) != 0) std::perror(("isp-devsim: " + link_).c_str());
}

void PtyLink::close() {
    if (!link_.empty()) unlink(link_.c_str());
    // With the path empty, a later setPresent() cannot bring the link back, and the destructor's
    // second close() does nothing.
    link_.clear();
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    unsent_.clear();
}

PtyLink::~PtyLink() { close(); }

std::optional<sim::LineSettings> PtyLink::toolSettings() const {
    // On a pseudo-terminal's master the terminal settings are those of the other end.
    termios t{};
    if (tcgetattr(master_, &t) != 0) return std::nullopt;
    sim::LineSettings s;
    s.baud = baudOf(cfgetospeed(&t));
    if (s.baud == 0) s.baud = customSpeedOf(master_);
    s.parity = (t.c_cflag & PARENB) == 0 ? SerialParity::None
               : (t.c_cflag & PARODD) != 0 ? SerialParity::Odd
                                           : SerialParity::Even;
    return s;
}

std::string PtyLink::read() {
    std::string out;
    if (master_ < 0) return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        // Nothing waiting and no one at the other end both show up as an error here and end the
        // read alike.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        // A short read is taken as the end: 5000 waiting bytes come as 4096 and 904, without a
        // third call.
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    return out;
}

void PtyLink::write(std::string_view bytes) {
    unsent_.append(bytes);
    flush();
}

bool PtyLink::flush() {
    // After close() the bytes have nowhere to go; kept, they would leave pending() true for good.
    if (master_ < 0) unsent_.clear();
    while (!unsent_.empty()) {
        const ssize_t n = ::write(master_, unsent_.data(), unsent_.size());
        if (n <= 0) break;
        unsent_.erase(0, static_cast<std::size_t>(n));
    }
    return unsent_.empty();
}

} // namespace isp::devsim
