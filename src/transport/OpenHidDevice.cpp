#include "transport/OpenHidDevice.h"

#include <array>

namespace isp {
namespace {

// How long one read may block: the longest the thread takes to notice it must stop.
constexpr int kReadSliceMs = 50;
// Larger than any report of the maker's devices (ID and 132 data bytes in the single layout).
constexpr std::size_t kReadBufferSize = 1024;

} // namespace

OpenHidDevice::OpenHidDevice(std::unique_ptr<HidPort> port, std::function<void()> arrived)
    : port_(std::move(port)), arrived_(std::move(arrived)), reader_([this] { readLoop(); }) {}

OpenHidDevice::~OpenHidDevice() {
    stopping_ = true;
    reader_.join();
}

bool OpenHidDevice::writeReport(std::span<const std::uint8_t> report) { return port_->write(report); }

std::size_t OpenHidDevice::outputReportLength() const { return port_->outputReportLength(); }

HidError OpenHidDevice::lastError() const { return port_->lastError(); }

void OpenHidDevice::readLoop() {
    std::array<std::uint8_t, kReadBufferSize> buffer{};
    while (!stopping_) {
        const int n = port_->read(buffer, kReadSliceMs);
        if (n < 0) {
            readFailed_ = true;
            if (arrived_) arrived_();
            return;
        }
        if (n == 0) continue;
        queue_.push({buffer[0], {buffer.begin() + 1, buffer.begin() + n}});
        if (arrived_) arrived_();
    }
}

} // namespace isp
