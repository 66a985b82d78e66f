#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include "support/SerialFixture.h"
#include "support/WireRecorder.h"

namespace isp::test {

/// A tool about to enter the boot loader of `type` on a simulated line, its port open at
/// 115200 bit/s as the driver leaves it, with every write and opening written down.
struct EntryFixture : SerialFixture {
    explicit EntryFixture(std::uint16_t type) {
        tool.run.deviceType = type;
        tool.run.serialChosen = 1;
        tool.serial.attach(wire);
        open();
        wire.opens.clear();
    }

    /// The device sends `bytes` at `baud`, `afterMs` from now.
    void deviceSends(std::string bytes, std::uint32_t baud, std::uint32_t afterMs = 20) {
        host.after(afterMs, [this, bytes = std::move(bytes), baud] {
            line.device().listen({baud});
            line.device().send(bytes);
        });
    }

    /// Once the tool's writes end with `tail`, the device answers `reply` at `baud`.
    void answerAfter(Bytes tail, std::string reply, std::uint32_t baud, std::uint32_t afterMs = 20) {
        wire.onWrite = [this, tail = std::move(tail), reply = std::move(reply), baud, afterMs](const WireWrite&) {
            const Bytes all = wire.all();
            if (all.size() < tail.size() || !std::equal(tail.rbegin(), tail.rend(), all.rbegin())) return;
            deviceSends(reply, baud, afterMs);
            wire.onWrite = nullptr; // destroys this function: nothing of it is used after
        };
    }

    /// Speed the tool's port is open at now.
    [[nodiscard]] std::uint32_t portBaud() { return line.host().settings().baud; }

    WireRecorder wire{line.host(), host};
};

} // namespace isp::test
