#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/posix/PosixHost.h"
#include "transport/qt/QtSerialBackend.h"

namespace isp {
namespace ISP_TEST_FILE {

/// A pseudo-terminal pair: the backend opens the follower side by its path; the test plays
/// the device on the controlling side.
class PtyPair {
public:
    PtyPair() {
        controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
        if (const char* name = ::ptsname(controller_)) path_ = name;
    }
    ~PtyPair() { hangUp(); }
    /// The device's side closes: the port's handle is hung up.
    void hangUp() {
        if (controller_ >= 0) ::close(controller_);
        controller_ = -1;
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

    void send(const std::string& bytes) const { ASSERT_EQ(::write(controller_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    /// What arrives on the controlling side within about a second.
    std::string receive(std::size_t count) const {
        std::string got;
        for (int tries = 0; got.size() < count && tries < 1000; ++tries) {
            char buf[64];
            const ssize_t n = ::read(controller_, buf, sizeof buf);
            if (n > 0) got.append(buf, std::size_t(n));
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return got;
    }

private:
    int controller_ = -1;
    std::string path_;
};

/// Reads through the backend until `count` bytes came or about a second passed.
std::string readSome(QtSerialBackend& port, std::size_t count) {
    std::string got;
    std::uint8_t b = 0;
    for (int tries = 0; got.size() < count && tries < 1000; ++tries) {
        if (port.readByte(b)) {
            got.push_back(char(b));
            tries = 0;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return got;
}

TEST(QtSerialBackend, APseudoTerminalOpensWithParityAndModemLinesAndCarriesBytesBothWays) {
    PtyPair pty;
    ASSERT_FALSE(pty.path().empty());
    PosixHost host;
    QtSerialBackend port(host);
    EXPECT_TRUE(port.deviceExists(pty.path()));
    ASSERT_EQ(port.open(pty.path(), 9600, SerialParity::Even), "");
    port.setDtr(false);
    port.setRts(false);
    port.setDtr(true);
    port.setRts(true);
    EXPECT_FALSE(port.cts()); // a pseudo-terminal has no modem lines

    // Raw bytes, including ones a terminal would otherwise act on.
    const std::string request{"?\r\n\x00\x03\x11\x13\xFF", 8};
    port.write(request);
    EXPECT_EQ(pty.receive(request.size()), request);

    std::uint8_t b = 0;
    EXPECT_FALSE(port.readByte(b)); // nothing waiting: answers at once
    const std::string reply{"+\x00\x7F\r", 4};
    pty.send(reply);
    EXPECT_EQ(readSome(port, reply.size()), reply);

    // Opened again at other settings, the port still works.
    ASSERT_EQ(port.open(pty.path(), 115200, SerialParity::None), "");
    port.write("again");
    EXPECT_EQ(pty.receive(5), "again");
    port.close();
    EXPECT_FALSE(port.readByte(b));
}

TEST(QtSerialBackend, ArrivingBytesEndTheHostsWaitAndAreReadyToReadAndAHangUpEndsTheWatch) {
    PtyPair pty;
    ASSERT_FALSE(pty.path().empty());
    PosixHost host;
    bool rescued = false;
    const int rescue = host.startTicking(10'000, [&] { rescued = true; });
    QtSerialBackend port(host);
    ASSERT_EQ(port.open(pty.path(), 115200, SerialParity::None), "");
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.send("abc");
    });
    // Nothing else wakes this wait: the bytes must, and the backend holds them when it ends.
    while (port.bytesWaiting() < 3 && !rescued) host.waitForEvents(Host::kNoDeadline);
    device.join();
    EXPECT_EQ(readSome(port, 3), "abc");

    pty.hangUp();
    std::uint8_t b = 0;
    EXPECT_FALSE(port.readByte(b));
    // A hung-up port is ready for good; its watch must end rather than end every wait.
    for (int i = 0; i < 3; ++i) host.waitForEvents(0);
    const auto start = std::chrono::steady_clock::now();
    host.waitForEvents(40);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_FALSE(port.stillConnected());
    host.stopTicking(rescue);
    EXPECT_FALSE(rescued);
}

TEST(QtSerialBackend, APortWhoseDeviceWentAwayOrWasReplacedIsNoLongerConnected) {
    // Named through a link, as a station names its converter; the link follows the device.
    char dirTemplate[] = "/tmp/isp-port-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string link = std::string(dirTemplate) + "/port";
    auto pointLinkAt = [&](const PtyPair& pty) {
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(pty.path().c_str(), link.c_str()), 0);
    };
    PosixHost host;
    QtSerialBackend port(host);
    {
        PtyPair unplugged;
        pointLinkAt(unplugged);
        ASSERT_EQ(port.open(link, 115200, SerialParity::None), "");
        EXPECT_TRUE(port.stillConnected());
    } // its other side closes: the handle is hung up
    EXPECT_FALSE(port.stillConnected());

    PtyPair first;
    pointLinkAt(first);
    ASSERT_EQ(port.open(link, 115200, SerialParity::None), "");
    EXPECT_TRUE(port.stillConnected());
    PtyPair second; // the name now leads to another device, the opened one still there
    pointLinkAt(second);
    EXPECT_FALSE(port.stillConnected());
    port.close();
    EXPECT_FALSE(port.stillConnected());

    ::unlink(link.c_str());
    ::rmdir(dirTemplate);
}

TEST(QtSerialBackend, FailuresSayWhatToDo) {
    PosixHost host;
    QtSerialBackend port(host);
    const std::string unmapped = port.open("COM7", 115200, SerialParity::None);
    EXPECT_NE(unmapped.find("[ports]"), std::string::npos) << unmapped;
    EXPECT_NE(unmapped.find("COM7 = "), std::string::npos) << unmapped;

    const std::string missing = port.open("/dev/isp-no-such-port", 115200, SerialParity::None);
    EXPECT_NE(missing.find("/dev/isp-no-such-port"), std::string::npos) << missing;
    EXPECT_FALSE(port.deviceExists("/dev/isp-no-such-port"));
}

TEST(QtSerialBackend, PermissionDeniedNamesTheGroupThatOwnsTheDevice) {
    PtyPair pty;
    ASSERT_FALSE(pty.path().empty());
    // Serial devices belong to a group of their own (dialout); a pseudo-terminal's owner may
    // give it one.
    if (const group* dialout = ::getgrnam("dialout"); dialout != nullptr && ::geteuid() == 0) {
        ASSERT_EQ(::chown(pty.path().c_str(), uid_t(-1), dialout->gr_gid), 0);
    }
    // Root tries as an unprivileged user; anyone else is kept out by the mode alone.
    ASSERT_EQ(::chmod(pty.path().c_str(), ::geteuid() == 0 ? 0660 : 0), 0);
    struct stat info {};
    ASSERT_EQ(::stat(pty.path().c_str(), &info), 0);
    const group* owner = ::getgrgid(info.st_gid);
    ASSERT_NE(owner, nullptr);

    // Tried by a user who may not open the device: a child process without privileges, which
    // both opens the port and asks without opening it, as the port listing does.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        PosixHost host;
    QtSerialBackend port(host);
        const std::string reasons = port.open(pty.path(), 115200, SerialParity::None) + '\n' +
                                    port.accessProblem(pty.path());
        (void)!::write(fds[1], reasons.data(), reasons.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string reasons;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) reasons.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto split = reasons.find('\n');
    ASSERT_NE(split, std::string::npos) << reasons;
    // Joining the group helps only when the group may read and write the device.
    const bool groupHelps = owner->gr_gid != 0 && (info.st_mode & 060) == 060;
    const std::string hint = groupHelps ? "group '" + std::string(owner->gr_name) + "'" : "administrator";
    for (const std::string& reason : {reasons.substr(0, split), reasons.substr(split + 1)}) {
        EXPECT_NE(reason.find(pty.path()), std::string::npos) << reason;
        EXPECT_NE(reason.find(hint), std::string::npos) << reason;
    }
}

TEST(QtSerialBackend, AccessProblemIsEmptyForAPortTheUserMayOpenAndNamesAMissingOne) {
    PtyPair pty;
    ASSERT_FALSE(pty.path().empty());
    PosixHost host;
    QtSerialBackend port(host);
    EXPECT_EQ(port.accessProblem(pty.path()), "");
    const std::string missing = port.accessProblem("/dev/isp-no-such-port");
    EXPECT_NE(missing.find("/dev/isp-no-such-port"), std::string::npos) << missing;
    EXPECT_NE(port.accessProblem("COM7").find("[ports]"), std::string::npos);
}

} // namespace
} // namespace isp
