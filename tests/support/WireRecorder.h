#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/SerialBackend.h"
#include "support/ByteText.h"

namespace isp::test {

/// One write of the tool: the bytes, the line settings they went out at and when.
struct WireWrite {
    Bytes bytes;
    std::uint32_t baud = 0;
    SerialParity parity = SerialParity::None;
    std::uint32_t atMs = 0;
};

/// One opening of the port.
struct WireOpen {
    std::uint32_t baud = 0;
    SerialParity parity = SerialParity::None;
    std::uint32_t atMs = 0;
};

/// A serial backend in front of another that writes down what the tool does with the port:
/// every opening and every write with its speed, parity and time. What goes on the wire can
/// then be compared byte for byte, speed for speed.
class WireRecorder final : public SerialBackend {
public:
    WireRecorder(SerialBackend& inner, Host& clock) : inner_(inner), clock_(clock) {}

    std::vector<std::string> listPorts() override { return inner_.listPorts(); }
    bool deviceExists(std::string_view name) override { return inner_.deviceExists(name); }
    std::string accessProblem(std::string_view name) override { return inner_.accessProblem(name); }
    std::string open(std::string_view name, std::uint32_t baud, SerialParity parity) override {
        std::string why = inner_.open(name, baud, parity);
        if (why.empty()) {
            baud_ = baud;
            parity_ = parity;
            opens.push_back({baud, parity, clock_.tickMs()});
        }
        return why;
    }
    void close() override {
        ++closes;
        inner_.close();
    }
    bool readByte(std::uint8_t& byte) override { return inner_.readByte(byte); }
    [[nodiscard]] std::size_t bytesWaiting() const override { return inner_.bytesWaiting(); }
    void write(std::string_view bytes) override {
        writes.push_back({Bytes(bytes.begin(), bytes.end()), baud_, parity_, clock_.tickMs()});
        inner_.write(bytes);
        if (onWrite) onWrite(writes.back());
    }
    bool cts() override { return inner_.cts(); }
    void setDtr(bool on) override { inner_.setDtr(on); }
    void setRts(bool on) override { inner_.setRts(on); }

    /// Everything written, as one stream.
    [[nodiscard]] Bytes all() const {
        Bytes out;
        for (const auto& w : writes) out.insert(out.end(), w.bytes.begin(), w.bytes.end());
        return out;
    }
    /// Everything written at `baud`, as one stream.
    [[nodiscard]] Bytes at(std::uint32_t baud) const {
        Bytes out;
        for (const auto& w : writes)
            if (w.baud == baud) out.insert(out.end(), w.bytes.begin(), w.bytes.end());
        return out;
    }
    /// The speeds of the writes in order, each speed once per run of writes at it.
    [[nodiscard]] std::vector<std::uint32_t> speeds() const {
        std::vector<std::uint32_t> out;
        for (const auto& w : writes)
            if (out.empty() || out.back() != w.baud) out.push_back(w.baud);
        return out;
    }

    std::vector<WireWrite> writes;
    std::vector<WireOpen> opens;
    unsigned closes = 0;
    std::function<void(const WireWrite&)> onWrite;

private:
    SerialBackend& inner_;
    Host& clock_;
    std::uint32_t baud_ = 0;
    SerialParity parity_ = SerialParity::None;
};

} // namespace isp::test
