/*
 * Turns the frames and device lists of the simulated-USB link into bytes and back. Received bytes
 * pile up in the frame reader until a whole frame can be taken off; the body of a list frame is
 * then decoded by a cursor that checks each read against the end. Numbers go high byte first and
 * texts carry a one-byte length, so encoder and decoder must agree on the order of fields.
 */
#include "transport/SimHidProtocol.h"

#include <algorithm>

namespace isp {
namespace {

constexpr std::size_t kHeader = 3;
constexpr std::size_t kMaxText = 255;

void putText(SimHidBytes& out, const std::string& text) {
    // The length byte holds at most 255, so a longer text is cut to match what it announces.
    const std::size_t n = std::min(text.size(), kMaxText);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

void put16(SimHidBytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

/// Reads the list body front to back; any read past its end spoils it.
class Cursor {
public:
    // Keeps a view and no copy, so the bytes must outlive the cursor.
    explicit Cursor(std::span<const std::uint8_t> body) : body_(body) {}
    [[nodiscard]] bool atEnd() const { return at_ == body_.size(); }
    [[nodiscard]] bool ok() const { return ok_; }
    std::uint16_t u16() {
        // The position never passes the end, so this subtraction cannot wrap.
        if (body_.size() - at_ < 2) return fail(), 0;
        const auto v = static_cast<std::uint16_t>(body_[at_] << 8 | body_[at_ + 1]);
        at_ += 2;
        return v;
    }
    std::string text() {
        if (at_ >= body_.size()) return fail(), std::string();
        const std::size_t n = body_[at_++];
        // A length byte of 5 with three bytes left fails here, before anything is copied.
        if (body_.size() - at_ < n) return fail(), std::string();
        std::string t(body_.begin() + static_cast<std::ptrdiff_t>(at_), body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return t;
    }

private:
    void fail() {
        ok_ = false;
        // Moving to the end makes later reads of a number or text fail as well and stops a loop on
        // atEnd, so one look at ok() after a whole record is enough.
        at_ = body_.size();
    }
    std::span<const std::uint8_t> body_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

} // namespace

SimHidBytes encodeSimHidFrame(SimHidFrame kind, std::span<const std::uint8_t> body) {
    SimHidBytes out;
    out.reserve(kHeader + body.size());
    out.push_back(static_cast<std::uint8_t>(kind));
    // The length field has 16 bits, so a body may be at most 65,535 bytes.
    put16(out, static_cast<std::uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<SimHidFrameReader::Frame> SimHidFrameReader::next() {
    // An incomplete frame stays in the buffer untouched and is looked at again after the next
    // feed.
    if (buffer_.size() < kHeader) return std::nullopt;
    // Length bytes 1 and 2 mean 258, so the frame is whole once 261 bytes are there.
    const std::size_t length = static_cast<std::size_t>(buffer_[1] << 8 | buffer_[2]);
    if (buffer_.size() < kHeader + length) return std::nullopt;
    Frame frame{static_cast<SimHidFrame>(buffer_[0]),
                SimHidBytes(buffer_.begin() + kHeader, buffer_.begin() + static_cast<std::ptrdiff_t>(kHeader + length))};
    // Bytes after this frame stay for the next call. One feed may complete several frames, so
    // callers repeat until nothing comes back.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(kHeader + length));
    return frame;
}

SimHidBytes encodeSimHidList(const std::vector<HidDeviceInfo>& devices) {
    SimHidBytes out;
    for (const HidDeviceInfo& d : devices) {
        // The fields carry no marks of their own; their order here must match the reads in
        // decodeSimHidList.
        putText(out, d.path);
        put16(out, d.vendorId);
        put16(out, d.productId);
        putText(out, d.product);
        putText(out, d.serial);
        putText(out, d.manufacturer);
    }
    return out;
}

std::optional<std::vector<HidDeviceInfo>> decodeSimHidList(std::span<const std::uint8_t> body) {
    std::vector<HidDeviceInfo> devices;
    Cursor c(body);
    // An empty body is a valid list of no devices.
    while (!c.atEnd()) {
        HidDeviceInfo d;
        d.path = c.text();
        d.vendorId = c.u16();
        d.productId = c.u16();
        d.product = c.text();
        d.serial = c.text();
        d.manufacturer = c.text();
        // One record cut short rejects the whole list, including the devices already read.
        if (!c.ok()) return std::nullopt;
        devices.push_back(std::move(d));
    }
    return devices;
}

} // namespace isp
