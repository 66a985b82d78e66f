/*
 * Plays the device end of a simulated line. Each byte reaches onByte, which feeds the packet
 * receiver first and the resynchronising window second. Finished packets go to onPacket, which
 * tests in order for a failed check, a scrambler state and a prompt request, and takes the rest as
 * commands. The receiver holds the same scrambler that onPacket sets, so an agreed state applies
 * from the next packet.
 */
#include "sim/BootLoader.h"

#include <algorithm>

namespace isp::sim {
namespace {

constexpr std::array<std::uint8_t, 5> kResync = {0x00, 0x00, 0x01, 0x00, 0xBA};
constexpr std::uint8_t kAgree = 0xC4;

bool onlyQuestionMarks(const std::vector<std::uint8_t>& payload) {
    return !payload.empty() && std::ranges::all_of(payload, [](std::uint8_t b) { return b == '?'; });
}

} // namespace

BootLoader::BootLoader(SerialLine::DeviceEnd& end, BootLoaderConfig cfg) : config(std::move(cfg)), end_(end) {
    scrambler_.step = config.scramblerStep;
    // A window that cannot match before five bytes were heard.
    window_.fill(0xFF);
    end_.onReceive = [this](std::uint8_t b, const LineSettings&) { onByte(b); };
}

void BootLoader::announce() { send(config.prompt); }

unsigned BootLoader::count(Heard what) const {
    return static_cast<unsigned>(std::ranges::count(heard_, what));
}

void BootLoader::send(std::string_view bytes) {
    sent_.append(bytes);
    end_.send(bytes);
}

void BootLoader::sendByte(std::uint8_t b) { send(std::string(1, static_cast<char>(b))); }

void BootLoader::onByte(std::uint8_t b) {
    if (auto packet = receiver_.feed(b)) onPacket(*packet);
    std::shift_left(window_.begin(), window_.end(), 1);
    window_.back() = b;
    if (window_ == kResync) {
        scrambler_.on = false;
        heard_.push_back(Heard::Resync);
    }
}

void BootLoader::onPacket(const ReceivedPacket& packet) {
    const auto& p = packet.payload;
    if (!packet.checkOk) {
        heard_.push_back(Heard::BadPacket);
        if (config.answer != CommandAnswer::Silent) sendByte(kRefusal);
        return;
    }
    // The state comes lowest byte first: C4 78 56 34 12 sets 0x12345678. With scrambling
    // configured off, such a packet counts as an ordinary command.
    if (config.scrambling && p.size() == 5 && p[0] == kAgree) {
        scrambler_.state = std::uint32_t(p[1]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16 |
                           std::uint32_t(p[4]) << 24;
        scrambler_.on = true;
        heard_.push_back(Heard::Agree);
        sendByte(kAck);
        return;
    }
    if (onlyQuestionMarks(p)) {
        heard_.push_back(Heard::PromptRequest);
        send(config.prompt);
        return;
    }
    heard_.push_back(Heard::Command);
    commands_.push_back(p);
    answerCommand();
}

void BootLoader::answerCommand() {
    // The count is never reset: with refuseFirst at 2, the first two commands get "-" even when
    // the answer is Silent, and the third follows the configured answer. Packets with a bad check
    // do not use it up.
    if (refused_ < config.refuseFirst) {
        ++refused_;
        sendByte(kRefusal);
        return;
    }
    switch (config.answer) {
    case CommandAnswer::Acknowledge: sendByte(kAck); break;
    case CommandAnswer::Refuse: sendByte(kRefusal); break;
    case CommandAnswer::Silent: break;
    }
}

} // namespace isp::sim
