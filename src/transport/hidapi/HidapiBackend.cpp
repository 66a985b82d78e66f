/*
 * Lists, opens, reads and writes HID devices through hidapi. Opening a path works out the output
 * report length once and hands the device handle to a port object, which owns it until its
 * destructor closes it. Where reads and writes must not overlap, one mutex serialises them and a
 * count of waiting writers makes reads step aside. A failed write records its error in the port
 * for later asking, while a failed open explains itself in the caller's string.
 */
#include "transport/hidapi/HidapiBackend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "link/HidReports.h"
#include "transport/HidReportDescriptor.h"
#include "transport/UdevRule.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace isp {
namespace {

// Before 0.15 a read replaces the device's error text just as a write does, so the two must
// not overlap: reads then hold the device for short slices only and give way to writes.
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 15, 0)
constexpr bool kReadsOverlapWrites = true;
#else
constexpr bool kReadsOverlapWrites = false;
#endif
// Bounds how long a write can wait for a read that holds the mutex: a read asked to wait 100 ms
// returns after 2 ms at most, so a result of 0 does not mean that the whole timeout has passed.
constexpr int kSharedReadSliceMs = 2;

/// Device strings arrive as wide characters (UTF-32 on POSIX, UTF-16 on Windows).
std::string utf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const wchar_t* p = text; *p != 0; ++p) {
        auto c = static_cast<std::uint32_t>(*p);
        if constexpr (sizeof(wchar_t) == 2) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. At
            // the end of the text p[1] is the closing zero, which fails the range test; the
            // increment skips the second half.
            if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(*++p) - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Shifts bind tighter than | and &, so U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 =
            // A9.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// The output report length from the device's report descriptor; the chunked report size when
/// the platform does not give the descriptor.
std::size_t outputLengthOf([[maybe_unused]] hid_device* device, [[maybe_unused]] const std::string& path) {
    std::vector<std::uint8_t> descriptor;
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0)
    std::array<unsigned char, HID_API_MAX_REPORT_DESCRIPTOR_SIZE> buffer{};
    const int n = hid_get_report_descriptor(device, buffer.data(), buffer.size());
    if (n > 0) descriptor.assign(buffer.begin(), buffer.begin() + n);
#elif defined(__linux__)
    // A second handle, used only for the two queries; closing it leaves the hidapi device open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        int size = 0;
        hidraw_report_descriptor rd{};
        // The kernel needs rd.size to know how many bytes to copy, so the size is asked first; the
        // upper bound keeps the copy within rd.value.
        if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
            rd.size = static_cast<std::uint32_t>(size);
            if (::ioctl(fd, HIDIOCGRDESC, &rd) == 0) descriptor.assign(rd.value, rd.value + size);
        }
        ::close(fd);
    }
#endif
    const std::size_t length = OutputReportLength(descriptor);
    return length != 0 ? length : kChunkedReportSize;
}

class HidapiPort final : public HidPort {
public:
    HidapiPort(hid_device* device, std::size_t outputLength) : device_(device), outputLength_(outputLength) {}
    ~HidapiPort() override { hid_close(device_); }
    HidapiPort(const HidapiPort&) = delete;
    HidapiPort& operator=(const HidapiPort&) = delete;

    int read(std::span<std::uint8_t> buffer, int timeoutMs) override {
        if constexpr (kReadsOverlapWrites) return hid_read_timeout(device_, buffer.data(), buffer.size(), timeoutMs);
        // A mutex promises no turn to whoever waits longest, so a loop of reads could keep taking
        // it back before a write gets in.
        if (writers_ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        }
        const std::lock_guard lock(mutex_);
        return hid_read_timeout(device_, buffer.data(), buffer.size(), std::min(timeoutMs, kSharedReadSliceMs));
    }

    bool write(std::span<const std::uint8_t> report) override {
        // Counted before locking, so that reads see a writer still waiting; once the lock is held,
        // the mutex alone keeps them out.
        ++writers_;
        const std::lock_guard lock(mutex_);
        --writers_;
        // A successful call may leave errno as it was, so an old value could pass for this write's
        // error.
        errno = 0;
        const int n = hid_write(device_, report.data(), report.size());
        if (n >= 0) return true;
        // Saved at once, as later calls may change errno. When it is 0, hidapi's own text is
        // taken, still under the lock.
        const int code = errno;
        error_.code = static_cast<std::uint32_t>(code);
        error_.text = code != 0 ? std::generic_category().message(code) : utf8(hid_error(device_));
        return false;
    }

    [[nodiscard]] std::size_t outputReportLength() const override { return outputLength_; }
    [[nodiscard]] HidError lastError() const override { return error_; }

private:
    hid_device* device_;
    std::size_t outputLength_;
    std::mutex mutex_;
    std::atomic<int> writers_{0};
    HidError error_;
};

bool permissionDenied([[maybe_unused]] const std::string& path) {
#ifdef __linux__
    // errno is only meaningful after access has failed, hence the order; a path that is gone gives
    // ENOENT and counts as no permission problem.
    return ::access(path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM);
#else
    return false;
#endif
}

} // namespace

HidapiBackend::HidapiBackend(std::uint16_t vendorId) : vendorId_(vendorId) { hid_init(); }

// Ports must be destroyed before this, because their destructors still call hid_close.
HidapiBackend::~HidapiBackend() { hid_exit(); }

std::vector<HidDeviceInfo> HidapiBackend::enumerate(std::uint16_t vendorId) {
    std::vector<HidDeviceInfo> out;
    // Product identifier 0 matches every product of the vendor.
    hid_device_info* all = hid_enumerate(vendorId, 0);
    for (const hid_device_info* d = all; d != nullptr; d = d->next)
        out.push_back({d->path, d->vendor_id, d->product_id, utf8(d->product_string), utf8(d->serial_number),
                       utf8(d->manufacturer_string)});
    hid_free_enumeration(all);
    return out;
}

std::unique_ptr<HidPort> HidapiBackend::open(const std::string& path, std::string& whyNot) {
    hid_device* device = hid_open_path(path.c_str());
    if (device != nullptr) return std::make_unique<HidapiPort>(device, outputLengthOf(device, path));
    if (permissionDenied(path)) {
        whyNot = "Cannot open the USB device " + path + ": permission denied.\n"
                 "Add the user to the group plugdev (then log in again) and plug the device in again.\n"
                 "The isp package installs the udev rule that gives the maker's devices to that group;\n"
                 "without the package, put this line in " + std::string(kUdevRulePath) + ":\n" +
                 UdevRule(vendorId_) + "\n"
                 "and run \"udevadm control --reload && udevadm trigger\" as root (see usb.md in the documentation).";
        return nullptr;
    }
    // With no device handle after a failed open, null asks hidapi for its global error text.
    const std::string reason = utf8(hid_error(nullptr));
    whyNot = "Cannot open the USB device " + path + (reason.empty() ? "" : ": " + reason) +
             ". Plug it in again or check that no other program uses it.";
    return nullptr;
}

} // namespace isp
