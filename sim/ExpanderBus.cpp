#include "sim/ExpanderBus.h"

#include <algorithm>

#include "app/Host.h"
#include "sim/DeviceFamily.h"
#include "sim/DeviceReplies.h"
#include "sim/ReplyFrames.h"

namespace isp::sim {
namespace {

constexpr std::uint16_t kGroup16 = 1024;
constexpr std::uint8_t kGroup8 = 0;
constexpr std::uint8_t kSLinkGroupFlag = 0xFF;
constexpr std::uint8_t kSLinkOwnFlag = 0x7F;
/// The byte the addressed families put before the answer; the tool does not keep it.
constexpr std::uint8_t kLead = 0x00;
/// Ends the running firmware's record answer: 64 record bytes and one more.
constexpr std::uint8_t kRecordEnd = 0xFF;
// SLink data answers say by a letter what they carry.
constexpr std::uint8_t kSLinkVersion = 'Y';
constexpr std::uint8_t kSLinkRecord = 'W';
constexpr std::uint8_t kSLinkData = 'D';

/// The memory of a blank expander that nobody gave a size: 128 KiB.
constexpr std::uint32_t kBlankBlocks = 1024;

bool switchesIntoIsp(FrameKind family) { return family == FrameKind::Addressed16; }

Bytes withRecordEnd(Bytes record) {
    record.push_back(kRecordEnd);
    return record;
}

} // namespace

FrameKind ExpanderBus::familyOf(const std::vector<ExpanderConfig>& expanders) {
    for (const ExpanderConfig& e : expanders) {
        const std::uint16_t t = e.type;
        if (t == 159) return FrameKind::Sum8;
        if (t == 190 || t == 217 || t == 225 || t == 226) return FrameKind::SLink;
        if (t >= 193 && t <= 207) return FrameKind::Addressed16;
    }
    return FrameKind::Addressed16;
}

ExpanderBus::ExpanderBus(Host& host, SerialLine::DeviceEnd& end, std::vector<ExpanderConfig> expanders,
                         const Settings* settings)
    : host_(host), end_(end), family_(familyOf(expanders)), frames_(family_) {
    std::uint32_t seed = 1;
    for (ExpanderConfig& config : expanders) {
        Loader loader;
        // A blank one has a boot loader too: that is how it gets its first firmware.
        if (settings != nullptr && switchesIntoIsp(family_) && familyProfile(config.type)) {
            DeviceConfig d = DeviceConfig::holding(config.type, config.image, EntryKind::Block);
            d.blocks = config.blocks != 0 ? config.blocks : kBlankBlocks;
            d.knownImages = config.knownImages;
            d.busAddress = config.address;
            d.module.version = config.moduleVersion;
            d.faults.lateMs = config.slowAnswerMs;
            loader.line = std::make_unique<SerialLine>(host);
            loader.line->setInstant(true);
            loader.line->host().answerTo({"bus"});
            loader.line->host().recordWrites(false);
            loader.line->host().open("bus", kBaud, SerialParity::None);
            loader.device = std::make_unique<Device>(host, loader.line->device(), *settings, std::move(d));
        }
        loaders_.push_back(std::move(loader));
        expanders_.emplace_back(std::move(config), switchesIntoIsp(family_), seed++);
    }
    end_.listen({kBaud, SerialParity::None});
    end_.onReceive = [this](std::uint8_t b, const LineSettings& sentAt) {
        const auto heard = receivedByte(b, sentAt, end_.uart());
        if (!heard) return;
        if (auto frame = frames_.feed(*heard)) onFrame(*frame);
    };
}

void ExpanderBus::onFrame(const ReceivedFrame& frame) {
    ++counters_.frames;
    if (recordFrames_) heard_.push_back(frame);
    const std::uint32_t now = host_.tickMs();
    const std::size_t n = expanders_.size();
    std::vector<bool> own(n), group(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t address = expanders_[i].config().address;
        switch (family_) {
        case FrameKind::Sum8:
            group[i] = frame.address == kGroup8;
            own[i] = address < 256 && frame.address == address;
            break;
        case FrameKind::SLink:
            group[i] = frame.typeByte == kSLinkGroupFlag;
            own[i] = frame.typeByte == kSLinkOwnFlag && frame.address == address;
            break;
        default:
            group[i] = frame.address == kGroup16;
            own[i] = frame.address == address;
            break;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        Expander& e = expanders_[i];
        if (own[i] && toLoader(i, frame)) continue;
        const bool wasInIsp = e.inIspMode();
        if (auto reply = e.hear(frame.payload, own[i], group[i])) {
            ++counters_.answers;
            pending_.push_back({now + reply->delayMs, framed(e, *reply)});
        }
        // Switched into ISP mode: its boot loader starts afresh.
        if (!wasInIsp && e.inIspMode() && loaders_[i].device) loaders_[i].device->powerCycle();
    }
}

/// Hands an addressed frame to the expander's boot loader while it is in ISP mode; the scan,
/// the switch, the details question and the version (whose free value is the expander's own,
/// not a constant of its boot loader's family) stay with the bus side of the expander.
bool ExpanderBus::toLoader(std::size_t i, const ReceivedFrame& frame) {
    Loader& loader = loaders_[i];
    if (!loader.device || !expanders_[i].inIspMode() || frame.payload.empty()) return false;
    const std::uint8_t c = frame.payload[0];
    if (c == 0xFD || c == 0xFE || c == 0xFC || c == 0xA4 || c == 0xDD || c == 'Y') return false;
    const Bytes wire = addressed16Reply(frame.address, frame.payload);
    loader.line->host().write(std::string(wire.begin(), wire.end()));
    loader.line->service();
    // The restart takes the expander out of ISP mode as well.
    if (c == 0xF4) expanders_[i].hear(frame.payload, true, false);
    return true;
}

void ExpanderBus::pollLoaders() {
    const std::uint32_t now = host_.tickMs();
    for (Loader& loader : loaders_) {
        if (!loader.device) continue;
        loader.line->service();
        loader.device->poll();
        loader.line->service();
        std::string out;
        std::uint8_t b = 0;
        while (loader.line->host().readByte(b)) out.push_back(static_cast<char>(b));
        if (!out.empty()) pending_.push_back({now, Bytes(out.begin(), out.end())});
    }
}

bool ExpanderBus::holds(std::size_t i, const Bytes& image) const {
    const Device* loader = loaders_[i].device.get();
    if (loader == nullptr) return expanders_[i].holds(image);
    const std::size_t program = image.size() < 68 ? 0 : (image.size() - 68) / 128 * 128;
    const Bytes& memory = loader->memory();
    return memory.size() >= program && std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(program),
                                                  memory.begin());
}

Bytes ExpanderBus::framed(const Expander& e, const ExpanderReply& reply) const {
    const std::uint16_t address = e.config().address;
    Bytes data = reply.data;
    if (family_ == FrameKind::SLink) {
        const auto a = static_cast<std::uint8_t>(address & 0x7F);
        switch (reply.kind) {
        case ExpanderAnswer::Ack: return sLinkReply(a, sLinkAck());
        case ExpanderAnswer::Version: return sLinkReply(a, sLinkData(kSLinkVersion, Bytes(data.begin() + 1, data.end())));
        case ExpanderAnswer::Record: return sLinkReply(a, sLinkData(kSLinkRecord, data));
        default: return sLinkReply(a, sLinkData(kSLinkData, data));
        }
    }
    if (reply.kind == ExpanderAnswer::Ack) data = {'+'};
    // In ISP mode the boot loader answers, and its record answer ends with the record's sum.
    if (reply.kind == ExpanderAnswer::Record) data = e.inIspMode() ? versionRecordReply(data) : withRecordEnd(data);
    data.insert(data.begin(), kLead);
    if (family_ == FrameKind::Sum8) return sum8Reply(static_cast<std::uint8_t>(address), data);
    return addressed16Reply(address, data);
}

std::uint32_t ExpanderBus::durationMs(std::size_t bytes) const {
    return static_cast<std::uint32_t>((bytes * 10 * 1000 + kBaud - 1) / kBaud);
}

void ExpanderBus::poll() {
    pollLoaders();
    const std::uint32_t now = host_.tickMs();
    for (;;) {
        auto due = [now](const Pending& p) { return static_cast<std::int32_t>(now - p.dueMs) >= 0; };
        if (std::none_of(pending_.begin(), pending_.end(), due)) return;
        std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return static_cast<std::int32_t>(a.dueMs - b.dueMs) < 0;
        });
        // Everything that starts while the first answer is still on the wires overlaps it,
        // and so on down the chain: one stream, each sender's bytes where they fell.
        const std::uint32_t start = pending_.front().dueMs;
        std::uint32_t busyUntil = start + durationMs(pending_.front().wire.size());
        std::size_t n = 1;
        while (n < pending_.size() && static_cast<std::int32_t>(pending_[n].dueMs - busyUntil) < 0) {
            busyUntil = std::max(busyUntil, pending_[n].dueMs + durationMs(pending_[n].wire.size()));
            ++n;
        }
        Bytes stream;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t offset = std::size_t{pending_[i].dueMs - start} * kBaud / 10000;
            const Bytes& wire = pending_[i].wire;
            if (stream.size() < offset + wire.size()) stream.resize(offset + wire.size(), 0xFF);
            for (std::size_t k = 0; k < wire.size(); ++k) stream[offset + k] &= wire[k];
        }
        if (n > 1) ++counters_.collisions;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        end_.send(std::string(stream.begin(), stream.end()));
    }
}

std::optional<std::uint32_t> ExpanderBus::nextDueMs() const {
    std::optional<std::uint32_t> next;
    for (const Pending& p : pending_)
        if (!next || static_cast<std::int32_t>(p.dueMs - *next) < 0) next = p.dueMs;
    for (const Loader& loader : loaders_) {
        if (!loader.device) continue;
        const auto due = loader.device->nextDueMs();
        if (due && (!next || static_cast<std::int32_t>(*due - *next) < 0)) next = due;
    }
    return next;
}

} // namespace isp::sim
