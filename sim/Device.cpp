#include "sim/Device.h"

#include <algorithm>

#include "programming/TypeSet.h"
#include "sim/DeviceProcessor.h"
#include "sim/DeviceReplies.h"
#include "sim/ReplyFrames.h"

namespace isp::sim {
namespace {

constexpr std::array<std::uint8_t, 5> kResync = {0x00, 0x00, 0x01, 0x00, 0xBA};
constexpr std::uint32_t kPromptEveryMs = 100;
constexpr std::uint32_t kAnnounceEveryMs = 300;
constexpr std::uint32_t kQuietAfterToolMs = 500;
constexpr std::uint32_t kReadyAfterMs = 50; ///< an unasked confirmation follows the start this late
constexpr std::uint32_t kChallengeEveryMs = 500;
constexpr std::size_t kWindow = 64;
/// A pause this long ends a frame in progress, as a device's receive timer does: a frame whose
/// length was hit by noise must not swallow the tool's next try. Shorter than any pause between
/// two tries, longer than any pause inside a frame.
constexpr std::uint32_t kFrameGapMs = 500;
constexpr std::uint32_t kResetGoneAfterMs = 300;
constexpr std::uint32_t kResetBackAfterMs = 4000;
/// A converter's port leaves this long after the confirmation and returns this much later.
constexpr std::uint32_t kConverterGoneAfterMs = 400;
constexpr std::uint32_t kConverterBackAfterMs = 2000;
constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kBusResetCode = 0xFE;
constexpr std::size_t kReplyPiece = 200; ///< data longer than this goes in several frames
constexpr std::size_t kHexTextPiece = 255;
/// What a line carries while a device powers up: framing errors and half bytes, none of them
/// a byte any family gives a meaning to on its own.
constexpr std::uint8_t kPowerUpJunk[] = {0x00, 0xFF, 0xF0, 0x80, 0xFE, 0xE0, 0xC0, 0xF8, 0xFC, 0x1F, 0x0F, 0x01};

bool due(std::uint32_t dueMs, std::uint32_t now) { return static_cast<std::int32_t>(now - dueMs) >= 0; }

// Firmware that keeps its settings in text commands, and firmware that reports a serial number.
constexpr TypeSet kDefaultSettingsTypes{{12}, {25}, {27}, {29, 30}, {33}, {36, 37}, {40}, {42}, {61}};
constexpr TypeSet kSerialNumberTypes{{28}, {38}, {118}, {134}, {151}, {176}};

bool endsWith(const Bytes& window, const ConstantBytes& tail) {
    return !tail.empty() && window.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), window.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

} // namespace

Device::Device(Host& host, SerialLine::DeviceEnd& end, const Settings& settings, DeviceConfig config)
    : host_(host), end_(end), constants_(deviceConstants(settings)), config_(std::move(config)),
      frames_(FrameKind::Raw) {
    profile_ = familyProfile(config_.type).value_or(FamilyProfile{});
    if (config_.requestBaud) profile_.requestBaud = *config_.requestBaud;
    if (profile_.ispFormat) config_.module.format = *profile_.ispFormat;
    frames_ = FrameReceiver(profile_.frame);
    scrambler_.step = constants_.scramblerStep;
    processors_ = buildProcessors(config_);
    if (profile_.loaderBlocks != 0 && config_.kind == EntryKind::Sized)
        processors_[0].map.setLoaderBlocks(profile_.loaderBlocks);
    options_ = startOptionBytes(config_);
    groupB_ = {0x01, 0xF8, static_cast<std::uint8_t>(storedSize() == 261956 ? 0xFC : 0xF8)};
    groupC_ = {0xD9, 0x02, 0xFF, 0xFF, 0xFF, 0xFC};
    groupDProtected_ = config_.module.optionsProtected;
    const bool groupAPrime = storedSize() == 33867 || storedSize() == 67659;
    protection_ = (config_.module.optionsProtected != groupAPrime) ? 0x00 : 0xAA;
    if (config_.module.optionsProtected) {
        groupB_[0] = 0x00;
        groupC_[5] = 0xFF;
    }
    rng_ ^= config_.type * 0x01000193u;
    if (kDefaultSettingsTypes.contains(config_.type)) defaults_.emplace();
    if (kSerialNumberTypes.contains(config_.type))
        serialNumber_.emplace(config_.serialNumber, config_.serialNumberBroken, config_.serialKey,
                              constants_.serialNumber);
    end_.onReceive = [this](std::uint8_t b, const LineSettings&) { onByte(b); };
    if (config_.startInBootLoader)
        startLoader(true);
    else
        startFirmware();
}

Device::~Device() { end_.onReceive = nullptr; }

// --- Time ---

void Device::after(std::uint32_t ms, std::function<void()> action) {
    timers_.push_back({host_.tickMs() + ms, timerOrder_++, std::move(action)});
}

void Device::poll() {
    const std::uint32_t now = host_.tickMs();
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (!due(it->dueMs, now)) continue;
            if (next == timers_.end() || static_cast<std::int32_t>(it->dueMs - next->dueMs) < 0 ||
                (it->dueMs == next->dueMs && it->order < next->order))
                next = it;
        }
        if (next == timers_.end()) return;
        auto action = std::move(next->action);
        timers_.erase(next);
        action();
    }
}

std::optional<std::uint32_t> Device::nextDueMs() const {
    std::optional<std::uint32_t> best;
    const std::uint32_t now = host_.tickMs();
    for (const auto& t : timers_)
        if (!best || static_cast<std::int32_t>((t.dueMs - now) - (*best - now)) < 0) best = t.dueMs;
    return best;
}

std::uint32_t Device::random32() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_;
}

void Device::status(const std::string& text) {
    if (onStatus) onStatus(text);
}

// --- Faults of the line ---

bool Device::noiseHits() {
    if (config_.faults.lineNoise == 0) return false;
    noiseRng_ ^= noiseRng_ << 13;
    noiseRng_ ^= noiseRng_ >> 17;
    noiseRng_ ^= noiseRng_ << 5;
    return noiseRng_ % config_.faults.lineNoise == 0;
}

std::uint8_t Device::noisy(std::uint8_t b) {
    if (!noiseHits()) return b;
    // Any change but none: the bits the hit flips come from the same draw.
    return static_cast<std::uint8_t>(b ^ (1u + (noiseRng_ >> 8) % 255u));
}

void Device::hangIn(CyclePhase phase) {
    hung_ = true;
    config_.faults.silent = true;
    const char* names[] = {"erase", "write", "verify"};
    status(std::string("hung at ") + names[static_cast<int>(phase)]);
}

void Device::pullCable() {
    hung_ = true;
    config_.faults.silent = true;
    status("cable pulled after " + std::to_string(counters_.blocksWritten) + " blocks");
    if (onCablePulled) onCablePulled();
}

// --- Sending ---

void Device::replyNow(const Bytes& bytes) {
    if (config_.faults.silent) return;
    switch (profile_.frame) {
    case FrameKind::HexText:
        // A reply is at most 255 bytes; a long one (the blank check's dots) takes several.
        for (std::size_t at = 0; at < bytes.size(); at += kHexTextPiece) {
            const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
            sendOnLine(hexTextReply(Bytes(from, from + static_cast<std::ptrdiff_t>(std::min(bytes.size() - at, kHexTextPiece)))));
        }
        return;
    case FrameKind::Crc32:
    case FrameKind::Addressed0:
    case FrameKind::Addressed16: break;
    default: sendOnLine(bytes); return;
    }
    // An acknowledgement is a frame of one byte; data starts with the code of the command
    // it answers, in frames of a size the family allows.
    auto frame = [this](const Bytes& body) {
        if (profile_.frame == FrameKind::Addressed16) sendOnLine(addressed16Reply(config_.busAddress, body));
        else sendOnLine(profile_.frame == FrameKind::Crc32 ? crc32Reply(body, replyMarked_, replyLevel_)
                                                           : addressed0Reply(body));
    };
    // The bus family drops the byte before the answer: its acknowledgement takes two.
    if (bytes == Bytes{'+'} && profile_.frame != FrameKind::Addressed16) {
        frame(bytes);
        return;
    }
    for (std::size_t at = 0; at < bytes.size(); at += kReplyPiece) {
        Bytes body{replyCode_};
        const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + kReplyPiece));
        body.insert(body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), end);
        frame(body);
    }
}

void Device::sendOnLine(Bytes out) {
    if (config_.faults.noiseEvery != 0)
        for (auto& b : out)
            if (++sentBytes_ % config_.faults.noiseEvery == 0) b = static_cast<std::uint8_t>(b ^ (0x5A | 1));
    for (auto& b : out) b = noisy(b);
    if (!junkSent_ && config_.faults.junkBeforeFirstReply != 0) {
        junkSent_ = true;
        Bytes junk;
        for (unsigned i = 0; i < config_.faults.junkBeforeFirstReply; ++i)
            junk.push_back(kPowerUpJunk[i % std::size(kPowerUpJunk)]);
        out.insert(out.begin(), junk.begin(), junk.end());
    }
    end_.send(std::string(out.begin(), out.end()));
}

void Device::reply(Bytes bytes) {
    if (config_.faults.silent) return;
    const std::uint32_t now = host_.tickMs();
    if (config_.faults.lateMs == 0 && due(lastReplyDueMs_, now)) {
        replyNow(bytes);
        return;
    }
    // Late answers keep their order.
    std::uint32_t at = now + config_.faults.lateMs;
    if (static_cast<std::int32_t>(lastReplyDueMs_ - at) > 0) at = lastReplyDueMs_;
    lastReplyDueMs_ = at;
    timers_.push_back({at, timerOrder_++, [this, bytes = std::move(bytes)] { replyNow(bytes); }});
}

void Device::ack() { reply({'+'}); }

void Device::refuse() {
    ++counters_.refused;
    reply({'-'});
}

// --- Receiving ---

void Device::onByte(std::uint8_t b) {
    const std::uint32_t now = host_.tickMs();
    if (heardBytes_++ > 0 && now - lastHeardMs_ > kFrameGapMs) {
        frames_.forget();
        busFrames_.forget();
    }
    lastHeardMs_ = now;
    b = noisy(b);
    if (config_.faults.dropEvery != 0 && heardBytes_ % config_.faults.dropEvery == 0) return;
    window_.push_back(b);
    if (window_.size() > kWindow) window_.erase(window_.begin());
    if (profile_.resetsOnRequest && mode_ != DeviceMode::Off && endsWith(window_, constants_.testerReset)) {
        resetByRequest();
        return;
    }
    if (profile_.busResets && mode_ != DeviceMode::Off) {
        if (auto frame = busFrames_.feed(b); frame && testerBusFrame(frame->payload)) {
            // Not a command for the boot loader: its own receiver starts afresh.
            frames_ = FrameReceiver(profile_.frame);
            return;
        }
    }
    switch (mode_) {
    case DeviceMode::Off: break;
    case DeviceMode::Firmware: firmwareByte(b); break;
    case DeviceMode::BootLoader: loaderByte(b); break;
    }
}

// --- Running firmware ---

void Device::startFirmware() {
    mode_ = DeviceMode::Firmware;
    ++generation_;
    end_.listen({profile_.requestBaud, profile_.requestParity});
    frames_ = FrameReceiver(profile_.frame);
    packets_.reset();
    scrambler_.on = false;
    window_.clear();
    checkedAsked_ = false;
    wakeAnswer_.clear();
}

void Device::firmwareByte(std::uint8_t b) {
    if (settingsByte(b)) return;
    if (profile_.request == EntryRequest::Checked) {
        checkedByte();
        return;
    }
    if (profile_.request == EntryRequest::Card) {
        cardByte();
        return;
    }
    if (profile_.request == EntryRequest::Sealed) {
        sealedByte(b);
        return;
    }
    if (profile_.request != EntryRequest::Phrase) return;
    const auto it = constants_.entryRequests.find(config_.type);
    if (it == constants_.entryRequests.end()) return;
    const ConstantBytes& request = it->second;
    switch (profile_.carrier) {
    case FamilyProfile::Carrier::Raw:
        if (endsWith(window_, request)) startLoader(false);
        break;
    case FamilyProfile::Carrier::Frame:
        if (auto frame = frames_.feed(b); frame && frame->payload == request) startLoader(false);
        break;
    case FamilyProfile::Carrier::Packet:
        if (auto packet = packets_.feed(b); packet && packet->checkOk && packet->payload == request) startLoader(false);
        break;
    }
}

// The firmware's own commands: its settings and its serial number, heard at its line speed.
bool Device::settingsByte(std::uint8_t b) {
    std::optional<Bytes> answer;
    if (defaults_) {
        const unsigned before = defaults_->restores();
        answer = defaults_->feed(b, config_.faults.ignoredRestores);
        if (defaults_->restores() != before) {
            counters_.defaultsRestored = defaults_->restores();
            status("default settings restored");
        }
    }
    if (!answer && serialNumber_) {
        answer = serialNumber_->feed(b);
        if (answer) {
            counters_.serialNumberReads = serialNumber_->reads();
            counters_.serialNumberWrites = serialNumber_->writes();
        }
    }
    if (!answer) return false;
    replyNow(*answer);
    return true;
}

// The fixed request is answered with the fixed reply; the nine bytes after it must be the
// answer: its fixed start, the word B2 FF, and a check byte that starts at the seed and takes
// in bytes 8 down to 2, each time rotating the check left by one bit and adding the addend
// and the byte.
void Device::checkedByte() {
    const auto it = constants_.entryRequests.find(config_.type);
    if (it == constants_.entryRequests.end()) return;
    if (endsWith(window_, it->second)) {
        window_.clear();
        checkedAsked_ = true;
        replyNow(constants_.checkedReply);
        return;
    }
    if (!checkedAsked_ || window_.size() < 9) return;
    checkedAsked_ = false;
    const Bytes& a = window_;
    const ConstantBytes& prefix = constants_.checkedAnswerPrefix;
    bool right = prefix.size() == 6 && std::equal(prefix.begin(), prefix.end(), a.begin()) && a[6] == 0xB2 &&
                 a[7] == 0xFF;
    std::uint8_t check = constants_.checkedSeed;
    for (std::size_t i = 7; i >= 1; --i) {
        const auto rotated = static_cast<std::uint8_t>(check << 1 | check >> 7);
        check = static_cast<std::uint8_t>(rotated + constants_.checkedAddend + a[i]);
    }
    right = right && check == a[8];
    window_.clear();
    if (right) startLoader(false);
}

// A card on a panel's module bus hears every card's questions and answers only those to its
// own address: the address and its reply, after which it starts its boot loader.
void Device::cardByte() {
    const auto it = constants_.cardQuestions.find(config_.type);
    if (it == constants_.cardQuestions.end()) return;
    Bytes asked{config_.cardAddress};
    asked.insert(asked.end(), it->second.command.begin(), it->second.command.end());
    if (!endsWith(window_, asked)) return;
    Bytes answer{config_.cardAddress};
    answer.insert(answer.end(), it->second.reply.begin(), it->second.reply.end());
    replyNow(answer);
    startLoader(false);
}

// The tester bus answers its query, unmarked, with the code FE and four bytes of its own;
// those bytes complemented after FE arm it, and the query once more resets the panel.
bool Device::testerBusFrame(const Bytes& payload) {
    const ConstantBytes& query = constants_.testerBusQuery;
    if (!query.empty() && payload == query) {
        if (busArmed_) {
            busArmed_ = false;
            resetByRequest();
            return true;
        }
        busCode_.clear();
        for (int i = 0; i < 4; ++i) busCode_.push_back(static_cast<std::uint8_t>(random32()));
        Bytes body{kBusResetCode};
        body.insert(body.end(), busCode_.begin(), busCode_.end());
        if (!config_.faults.silent) sendOnLine(crc32Reply(body, false, 0));
        return true;
    }
    if (payload.size() != 5 || payload[0] != kBusResetCode || busCode_.size() != 4) return false;
    bool complemented = true;
    for (std::size_t i = 0; i < 4; ++i) complemented = complemented && payload[i + 1] == static_cast<std::uint8_t>(~busCode_[i]);
    busArmed_ = complemented;
    return true;
}

// The sealed wake-up FF 00 00 00 00 is answered with FF and four random bytes, sealed; that
// answer coming back sealed starts the boot loader. Packets sealed with other keys fail their
// check and go unheard.
void Device::sealedByte(std::uint8_t b) {
    const auto payload = sealing_.feed(b);
    if (!payload) return;
    if (*payload == Bytes{0xFF, 0x00, 0x00, 0x00, 0x00}) {
        wakeAnswer_ = {0xFF};
        for (int i = 0; i < 4; ++i) wakeAnswer_.push_back(static_cast<std::uint8_t>(random32()));
        replyNow(sealing_.seal(wakeAnswer_, [this] { return static_cast<std::uint8_t>(random32()); }));
        return;
    }
    if (!wakeAnswer_.empty() && *payload == wakeAnswer_) startLoader(false);
}

// The reset request restarts a tester: its USB serial port goes away while it restarts and
// comes back with the firmware running, or for some with the boot loader.
void Device::resetByRequest() {
    ++counters_.resets;
    mode_ = DeviceMode::Off;
    timers_.clear();
    ++generation_;
    after(kResetGoneAfterMs, [this] { setPortPresent(false); });
    after(kResetBackAfterMs, [this] {
        if (profile_.resetIntoLoader) startLoader(true);
        else startFirmware();
        setPortPresent(true);
    });
}

// The boot loader keeps running; only the converter's port goes away and comes back.
void Device::leaveThroughConverter() {
    after(kConverterGoneAfterMs, [this] { setPortPresent(false); });
    after(kConverterGoneAfterMs + kConverterBackAfterMs, [this] { setPortPresent(true); });
}

void Device::setPortPresent(bool present) {
    portGone_ = !present;
    if (onPortPresence) onPortPresence(present);
}

void Device::powerCycle() {
    timers_.clear();
    lastReplyDueMs_ = host_.tickMs();
    startLoader(true);
    // Switched on again in the middle of a reset, its port is there as the loader starts.
    if (portGone_) setPortPresent(true);
}

void Device::serviceFunction() {
    if (mode_ == DeviceMode::Firmware) startLoader(false);
}

// --- Boot loader start ---

void Device::startLoader(bool afterPowerUp) {
    mode_ = DeviceMode::BootLoader;
    ++counters_.loaderStarts;
    window_.clear();
    erasedItself_ = false;
    frames_ = FrameReceiver(profile_.frame);
    scrambler_.on = false;
    packets_.reset();
    forwarded_.reset();
    const LoaderStart start = afterPowerUp ? profile_.restartStart : profile_.start;
    end_.listen({afterPowerUp ? profile_.restartBaud : profile_.startBaud, SerialParity::None});
    status("entered boot loader");
    switch (start) {
    case LoaderStart::Prompt: setStage(Stage::Prompting); break;
    case LoaderStart::Announce:
        scrambler_.on = true;
        scrambler_.state = constants_.announceState;
        setStage(Stage::Announcing);
        break;
    case LoaderStart::PlainAnnounce: setStage(Stage::AwaitPlain); break;
    case LoaderStart::Challenge: setStage(Stage::Challenging); break;
    case LoaderStart::Quiet: setStage(Stage::Commands); break;
    case LoaderStart::Ready: {
        setStage(Stage::Commands);
        const unsigned g = generation_;
        after(kReadyAfterMs, [this, g, afterPowerUp] {
            if (g != generation_ || mode_ != DeviceMode::BootLoader) return;
            const std::string text = confirmationText(storedSize());
            replyNow(Bytes(text.begin(), text.end()));
            if (profile_.behindConverter && !afterPowerUp) leaveThroughConverter();
        });
        break;
    }
    }
}

void Device::setStage(Stage stage) {
    stage_ = stage;
    const unsigned g = ++generation_;
    switch (stage) {
    case Stage::Prompting: promptTick(g); break;
    case Stage::Announcing:
    case Stage::AwaitPlain: announceTick(g); break;
    case Stage::Challenging:
        challenge_ = {'I', 'S', 'P'};
        for (int i = 0; i < 8; ++i) challenge_.push_back(static_cast<std::uint8_t>(random32()));
        challenge_.push_back('\r');
        answer_.clear();
        challengeTick(g);
        break;
    default: break;
    }
}

// A boot loader that has just started says "?" until the tool sends it a command.
void Device::promptTick(unsigned generation) {
    if (generation != generation_ || mode_ != DeviceMode::BootLoader) return;
    replyNow({'?'});
    after(kPromptEveryMs, [this, generation] { promptTick(generation); });
}

// Bursts of eight "?" with quiet between them, and none while the tool is talking, so the
// tool's answer never crosses an announcement.
void Device::announceTick(unsigned generation) {
    if (generation != generation_ || mode_ != DeviceMode::BootLoader) return;
    const std::uint32_t now = host_.tickMs();
    if (due(quietUntilMs_, now)) replyNow(Bytes(8, '?'));
    after(kAnnounceEveryMs, [this, generation] { announceTick(generation); });
}

void Device::challengeTick(unsigned generation) {
    if (generation != generation_ || mode_ != DeviceMode::BootLoader) return;
    if (answer_.empty() && due(quietUntilMs_, host_.tickMs())) replyNow(challenge_);
    after(kChallengeEveryMs, [this, generation] { challengeTick(generation); });
}

// The answer: "isp", then nine rounds over bytes 4 to 11 of a running byte s that starts
// at the state byte: b = swapped nibbles of b + s, s = 255 - b + addend; CR stays.
void Device::challengeByte(std::uint8_t b) {
    if (answer_.empty() && b != 'i') return;
    answer_.push_back(b);
    if (answer_.size() < 12) return;
    Bytes expected = challenge_;
    for (int i = 0; i < 3; ++i) expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(expected[static_cast<std::size_t>(i)] | 0x20);
    std::uint8_t s = constants_.challengeState;
    for (int round = 0; round < 9; ++round)
        for (std::size_t i = 3; i < 11; ++i) {
            const std::uint8_t x = expected[i];
            expected[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(x << 4 | x >> 4) + s);
            s = static_cast<std::uint8_t>(255 - expected[i] + constants_.challengeAddend);
        }
    const bool right = answer_ == expected;
    answer_.clear();
    if (!right) return;
    scrambler_.on = true;
    scrambler_.state = constants_.announceState;
    setStage(Stage::Announcing);
}

// --- Boot loader receive path ---

void Device::loaderByte(std::uint8_t b) {
    quietUntilMs_ = host_.tickMs() + kQuietAfterToolMs;
    if (window_.size() >= kResync.size() &&
        std::equal(kResync.begin(), kResync.end(), window_.end() - static_cast<std::ptrdiff_t>(kResync.size())))
        scrambler_.on = false;
    if (stage_ == Stage::Challenging && profile_.frame == FrameKind::Raw) {
        challengeByte(b);
        return;
    }
    // The start request may come as plain text as well as in a packet.
    if (endsWith(window_, constants_.startRequest)) {
        startSeenRaw_ = true;
        command(constants_.startRequest, 0);
        return;
    }
    // The firmware's request reaching a boot loader that is already up: it answers the prompt.
    if (stage_ == Stage::Prompting && profile_.carrier == FamilyProfile::Carrier::Raw) {
        const auto it = constants_.entryRequests.find(config_.type);
        if (it != constants_.entryRequests.end() && endsWith(window_, it->second)) replyNow({'?'});
    }
    if (profile_.frame == FrameKind::Raw) {
        packetByte(b);
        return;
    }
    if (auto frame = frames_.feed(b)) {
        if (stage_ == Stage::Challenging) {
            // One answer byte per command: the prefix, the byte, its check.
            const auto& prefix = constants_.challengeCommandPrefix;
            const auto& p = frame->payload;
            if (p.size() == prefix.size() + 2 && std::equal(prefix.begin(), prefix.end(), p.begin()))
                challengeByte(p[prefix.size()]);
            return;
        }
        if (profile_.frame == FrameKind::Crc32 || profile_.frame == FrameKind::Addressed0) {
            framedCommand(std::move(frame->payload));
            return;
        }
        // On a panel's bus only what is addressed to it.
        if (profile_.frame == FrameKind::Addressed16) {
            if (frame->address == config_.busAddress) framedCommand(std::move(frame->payload));
            return;
        }
        // The resynchronising sequence comes framed like everything else: it ends scrambling
        // and whatever packet was in progress.
        if (std::ranges::equal(frame->payload, kResync)) {
            scrambler_.on = false;
            packets_.reset();
            return;
        }
        // The start request travels in the frame as it stands; commands ride in packets.
        if (frame->payload == constants_.startRequest) {
            command(constants_.startRequest, 0);
            return;
        }
        for (std::uint8_t x : frame->payload) packetByte(x);
    }
}

// The panels' frames carry the command itself: behind the marker FF and, for a processor
// behind the first, E1 or E2 and the marker again. Replies go back the same way. No command
// starts with FF, and an exchange that marks its request before sending it as a command
// doubles the marker: any run of them counts as one.
void Device::framedCommand(Bytes p) {
    auto skipMarkers = [&p] {
        while (!p.empty() && p.front() == kMarker) p.erase(p.begin());
    };
    replyMarked_ = false;
    replyLevel_ = 0;
    if (profile_.frame == FrameKind::Crc32 && !p.empty() && p[0] == kMarker) {
        replyMarked_ = true;
        skipMarkers();
        if (p.size() > 1 && (p[0] == 0xE1 || p[0] == 0xE2)) {
            replyLevel_ = static_cast<std::uint8_t>(p[0] - 0xE0);
            p.erase(p.begin());
            skipMarkers();
        }
    }
    replyCode_ = p.empty() ? 0 : p[0];
    command(p, replyLevel_);
}

void Device::packetByte(std::uint8_t b) {
    if (auto packet = packets_.feed(b)) onPacket(*packet, 0);
}

void Device::onPacket(const ReceivedPacket& packet, std::uint8_t level) {
    const Bytes& p = packet.payload;
    if (!packet.checkOk) {
        ++counters_.badPackets;
        if (stage_ == Stage::Commands) refuse();
        return;
    }
    // A packet for the second processor travels inside one for the first, behind E1.
    if (level == 0 && p.size() > 1 && p[0] == 0xE1) {
        for (std::size_t i = 1; i < p.size(); ++i)
            if (auto inner = forwarded_.feed(p[i])) onPacket(*inner, 1);
        return;
    }
    switch (stage_) {
    case Stage::Announcing:
        // Our start text, scrambled from the fixed state: the tool's tick, three bytes of its
        // state and "????". The answer carries the state both sides go on with.
        if (p.size() == 8 && std::all_of(p.begin() + 4, p.end(), [](std::uint8_t x) { return x == '?'; })) {
            const std::uint32_t next = random32();
            Bytes answer;
            for (int i = 0; i < 4; ++i) answer.push_back(static_cast<std::uint8_t>(random32()));
            for (int i = 0; i < 4; ++i) answer.push_back(static_cast<std::uint8_t>(next >> (8 * i)));
            scrambler_.state = next;
            ++generation_;
            stage_ = Stage::AwaitQuestionMarks;
            replyNow(answer);
        }
        return;
    case Stage::AwaitQuestionMarks:
        if (p == Bytes(8, '?')) setStage(Stage::Prompting);
        return;
    case Stage::AwaitPlain:
        if (p.size() == 16) {
            bool counting = true;
            for (std::size_t i = 0; i < 16; ++i) counting = counting && p[i] == i;
            if (counting) setStage(Stage::Prompting);
        }
        return;
    case Stage::Challenging: return;
    case Stage::Prompting:
        // The first command ends the prompting.
        if (p == Bytes(p.size(), '?')) {
            replyNow({'?'});
            return;
        }
        ++generation_;
        stage_ = Stage::Commands;
        break;
    case Stage::Commands: break;
    }
    // A start request in a plain packet was already seen as text.
    const bool repeatedStart = startSeenRaw_ && p == constants_.startRequest;
    startSeenRaw_ = false;
    if (!repeatedStart) command(p, level);
}

} // namespace isp::sim
