#pragma once
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/FrameKind.h"
#include "sim/DeviceScrambler.h"
#include "sim/FrameReceiver.h"
#include "sim/LoaderPacketReceiver.h"
#include "sim/ReplyFrames.h"
#include "sim/SerialLine.h"
#include "support/ByteText.h"

namespace isp::test {

/// One command the scripted boot loader heard, with the forwarding level it came at.
struct HeardCommand {
    Bytes payload;
    std::uint8_t level = 0;
};

/// A boot loader on the device end whose answers the test writes: `answer` gets every command
/// and returns the bytes to send back; without it every command is acknowledged with "+".
/// Packet families agree the scrambler as a real boot loader does (resynchronising sequence,
/// C4 and the state, "+"); those agreements are not listed in `commands`. The Crc32 family
/// gets its commands and its replies framed (with the FF marker), the Addressed0 family in
/// its frames.
class ScriptedLoader {
public:
    using Answer = std::function<Bytes(const HeardCommand&)>;

    ScriptedLoader(sim::SerialLine::DeviceEnd& end, std::uint32_t scramblerStep, FrameKind kind = FrameKind::Raw)
        : end_(end), kind_(kind), frames_(kind) {
        scrambler_.step = scramblerStep;
        window_.fill(0xFF);
        end_.onReceive = [this](std::uint8_t b, const sim::LineSettings&) { onByte(b); };
    }
    ScriptedLoader(const ScriptedLoader&) = delete;
    ScriptedLoader& operator=(const ScriptedLoader&) = delete;

    Answer answer;
    /// Sees every byte as it arrives, before any packet is made of it; what it returns is sent
    /// (a device's running firmware answering its own commands).
    std::function<Bytes(std::uint8_t)> rawAnswer;
    std::vector<HeardCommand> commands;
    unsigned agreements = 0;

    /// The commands whose first byte is `code`, in order.
    [[nodiscard]] std::vector<HeardCommand> commandsStartingWith(std::uint8_t code) const {
        std::vector<HeardCommand> out;
        for (const auto& c : commands)
            if (!c.payload.empty() && c.payload[0] == code) out.push_back(c);
        return out;
    }

private:
    static constexpr std::array<std::uint8_t, 5> kResync = {0x00, 0x00, 0x01, 0x00, 0xBA};
    static constexpr std::uint8_t kAgree = 0xC4;
    static constexpr std::uint8_t kForward = 0xE1;

    void onByte(std::uint8_t b) {
        if (rawAnswer) {
            if (const Bytes reply = rawAnswer(b); !reply.empty()) {
                end_.send(std::string(reply.begin(), reply.end()));
                return;
            }
        }
        if (kind_ == FrameKind::Crc32) {
            if (auto frame = frames_.feed(b)) onCrc32Frame(frame->payload);
            return;
        }
        if (kind_ == FrameKind::Addressed0) {
            if (auto frame = frames_.feed(b))
                respond({frame->payload, 0}, [this](const Bytes& reply) {
                    const Bytes framed = sim::addressed0Reply(reply);
                    end_.send(std::string(framed.begin(), framed.end()));
                });
            return;
        }
        if (auto packet = receiver_.feed(b)) onPacket(*packet);
        std::shift_left(window_.begin(), window_.end(), 1);
        window_.back() = b;
        if (window_ == kResync) scrambler_.on = false;
    }

    void onPacket(const sim::ReceivedPacket& packet) {
        const Bytes& p = packet.payload;
        if (!packet.checkOk) {
            end_.send("-");
            return;
        }
        if (p.size() == 5 && p[0] == kAgree) {
            scrambler_.state = p[1] | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16 | std::uint32_t(p[4]) << 24;
            scrambler_.on = true;
            ++agreements;
            end_.send("+");
            return;
        }
        HeardCommand command{p, 0};
        if (!p.empty() && p[0] == kForward) {
            // A packet for the processor behind this one, sent unscrambled inside the outer one.
            sim::DeviceScrambler plain;
            sim::LoaderPacketReceiver inner(plain);
            for (std::size_t i = 1; i < p.size(); ++i)
                if (auto q = inner.feed(p[i])) command = {q->payload, 1};
        }
        respond(command, [this](const Bytes& reply) { end_.send(std::string(reply.begin(), reply.end())); });
    }

    void onCrc32Frame(const Bytes& frame) {
        // FF [E1|E2 FF] payload
        std::size_t at = 1;
        std::uint8_t level = 0;
        if (frame.size() > 2 && (frame[0] == 0xFF) && (frame[1] == 0xE1 || frame[1] == 0xE2)) {
            level = static_cast<std::uint8_t>(frame[1] - 0xE0);
            at = 3;
        }
        HeardCommand command{Bytes(frame.begin() + static_cast<std::ptrdiff_t>(std::min(at, frame.size())), frame.end()),
                             level};
        respond(command, [this, level](const Bytes& reply) {
            const Bytes framed = sim::crc32Reply(reply, true, level);
            end_.send(std::string(framed.begin(), framed.end()));
        });
    }

    template <typename Send>
    void respond(const HeardCommand& command, Send send) {
        commands.push_back(command);
        const Bytes reply = answer ? answer(command) : Bytes{'+'};
        if (!reply.empty()) send(reply);
    }

    sim::SerialLine::DeviceEnd& end_;
    FrameKind kind_;
    sim::DeviceScrambler scrambler_;
    sim::LoaderPacketReceiver receiver_{scrambler_};
    sim::FrameReceiver frames_;
    std::array<std::uint8_t, 5> window_{};
};

} // namespace isp::test
