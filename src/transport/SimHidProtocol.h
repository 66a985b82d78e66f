#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/HidApi.h"

namespace isp {

/// The framed protocol between the tool's simulated-USB backend and `isp-devsim --usb` over a
/// local stream socket. A frame is its kind (one byte), the length of its body (two bytes, high
/// first) and the body.
///
/// A connection asks one thing. Enumerate: `Enumerate` with the vendor id (two bytes, high first;
/// 0 for every vendor), answered by one `List`. Open: `Open` with the path, answered by `Opened`
/// (1, then the output report length, two bytes) or `Opened` (0, then why not, as text); an
/// opened connection then carries the device: `Write` frames from the tool (one output report
/// each, report ID first), `Input` frames from the device (one input report each) and `Gone`
/// once the device left the bus. Closing the connection closes the device.
enum class SimHidFrame : std::uint8_t {
    Enumerate = 'E',
    List = 'L',
    Open = 'O',
    Opened = 'o',
    Write = 'W',
    Input = 'R',
    Gone = 'G',
};

using SimHidBytes = std::vector<std::uint8_t>;

/// One frame, ready to send.
SimHidBytes encodeSimHidFrame(SimHidFrame kind, std::span<const std::uint8_t> body);

/// Takes frames off the front of a stream of received bytes.
class SimHidFrameReader {
public:
    struct Frame {
        SimHidFrame kind;
        SimHidBytes body;
    };
    void feed(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
    /// The next whole frame, if one is there.
    std::optional<Frame> next();

private:
    SimHidBytes buffer_;
};

/// The body of a `List` frame, and back; nothing for a body that is not one.
SimHidBytes encodeSimHidList(const std::vector<HidDeviceInfo>& devices);
std::optional<std::vector<HidDeviceInfo>> decodeSimHidList(std::span<const std::uint8_t> body);

} // namespace isp
