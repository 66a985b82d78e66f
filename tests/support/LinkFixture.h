#pragma once
#include <string>
#include <vector>

#include "link/session/ReceiveByte.h"
#include "support/ByteText.h"
#include "support/SerialFixture.h"

namespace isp::test {

/// A tool with an open port on a simulated line, for exchanges at the level of frames.
struct LinkFixture : SerialFixture {
    explicit LinkFixture(std::uint16_t deviceType = 1) {
        tool.run.deviceType = deviceType;
        tool.run.serialChosen = 1;
        open();
    }

    /// The device sends `bytes`; they arrive over the next few virtual milliseconds.
    void deviceSends(const Bytes& bytes) {
        line.device().send(std::string(bytes.begin(), bytes.end()));
    }

    /// Reply bytes that ReceiveByte gives within `ms` virtual milliseconds, polling each one.
    Bytes receive(std::uint32_t ms = 100) {
        Bytes out;
        for (std::uint32_t t = 0; t < ms; ++t) {
            // A wait loop polls far faster than bytes arrive: at most 12 a millisecond.
            for (int poll = 0; poll < 64; ++poll) {
                std::uint8_t b = 0;
                if (ReceiveByte(tool, b)) out.push_back(b);
            }
            host.sleepMs(1);
        }
        return out;
    }

    /// Each write of the tool to the port, in order.
    [[nodiscard]] std::vector<Bytes> writes() {
        std::vector<Bytes> out;
        for (const auto& w : line.host().writes()) out.emplace_back(w.begin(), w.end());
        return out;
    }

    /// Everything the tool wrote, as one stream.
    [[nodiscard]] Bytes written() {
        Bytes out;
        for (const auto& w : line.host().writes()) out.insert(out.end(), w.begin(), w.end());
        return out;
    }
};

} // namespace isp::test
