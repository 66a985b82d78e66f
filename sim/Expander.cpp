/*
 * Plays one expander: it takes a request payload, changes its memory or mode, and returns an
 * answer with a delay, or nothing. Requests pass three stages: scan questions go by the address
 * inside them, then come commands that may be sent to the group, then questions for this expander
 * alone. A group update needs the preparation first, then the erase and the blocks; received_ and
 * passed_ track the stream so that the block question can name what is missing. A restart ends the
 * preparation and may change the reported record.
 */
#include "sim/Expander.h"

#include <algorithm>

#include "link/Checksums.h"

namespace isp::sim {
namespace {

// The bus requests, by their first byte.
constexpr std::uint8_t kMaskQuestion = 0xFD;
constexpr std::uint8_t kMaskQuestionIsp = 0xFE;
constexpr std::uint8_t kRangeQuestion = 0xFC;
constexpr std::uint8_t kSwitchToIsp = 0xA4;
constexpr std::uint8_t kRestart = 0xF4;
constexpr std::uint8_t kVersion = 'Y';
constexpr std::uint8_t kDetails = 0xDD;
constexpr std::uint8_t kRecord = 'W';
constexpr std::uint8_t kTag = 'I';
constexpr std::uint8_t kPrepare = 0xF1;
constexpr std::uint8_t kPrepareCode = 0xAA;
constexpr std::uint8_t kErase = 0x8B;
constexpr std::uint8_t kBlockQuestion = 0xF2;
constexpr std::uint8_t kWriteBlock = 0x83;

constexpr std::size_t kBlock = 128;
constexpr std::size_t kRecordSize = 64;
/// A block image: blocks, a 4-byte tag, the 64-byte record.
constexpr std::size_t kImageTail = 4 + kRecordSize;
constexpr std::size_t kDetailsLength = 12;
constexpr std::uint8_t kMostWanted = 255;

std::uint16_t high16(const Bytes& p, std::size_t at) { return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]); }

// Bytes beyond the last whole block are not counted: 324 bytes less the 68 of the tail make 2
// blocks.
std::uint32_t blocksOf(const Bytes& image) {
    return image.size() < kImageTail ? 0 : static_cast<std::uint32_t>((image.size() - kImageTail) / kBlock);
}

Bytes recordOf(const Bytes& image) {
    if (image.size() < kImageTail) return Bytes(kRecordSize, 0);
    return Bytes(image.end() - kRecordSize, image.end());
}

} // namespace

Expander::Expander(ExpanderConfig config, bool switches, std::uint32_t seed)
    : config_(std::move(config)), switches_(switches), rng_(seed * 2654435761u + 1) {
    const std::uint32_t blocks = config_.image.empty() ? config_.blocks : blocksOf(config_.image);
    memory_.assign(std::size_t{blocks} * kBlock, 0xFF);
    if (!config_.image.empty()) std::copy_n(config_.image.begin(), memory_.size(), memory_.begin());
    record_ = recordOf(config_.image);
    // Nothing counts as missing until an erase, so a block question before that asks for 0 blocks.
    received_.assign(blocks, true);
    passed_.assign(blocks, false);
    stillToMiss_ = config_.missedBlocks;
}

// A xorshift generator: the same seed repeats the same answers. A state of zero would stay zero,
// which is why the constructor adds 1 for a seed of 0.
std::uint32_t Expander::random() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_;
}

Bytes Expander::tag() const {
    const std::uint32_t crc = crc32Mpeg2(memory_);
    return {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 8),
            static_cast<std::uint8_t>(crc)};
}

bool Expander::holds(const Bytes& image) const {
    // The size is compared first, which keeps the comparison of bytes from reading past the end of
    // a shorter image.
    return blocksOf(image) * kBlock == memory_.size() && std::equal(memory_.begin(), memory_.end(), image.begin());
}

std::optional<ExpanderReply> Expander::answer(ExpanderAnswer kind, Bytes data, std::uint32_t extraMs) {
    return ExpanderReply{kind, std::move(data), config_.answerDelayMs + extraMs};
}

std::optional<ExpanderReply> Expander::hear(const Bytes& p, bool own, bool group) {
    if (p.empty()) return std::nullopt;
    const std::uint16_t address = config_.address;
    const bool firmwareAnswers = !switches_ || !ispMode_;
    switch (p[0]) {
    case kMaskQuestion:
    case kMaskQuestionIsp: {
        if (p.size() != 5) return std::nullopt;
        // Each mode has its own mask question: the firmware heeds 0xFD, ISP mode 0xFE. An expander
        // that does not switch therefore never answers 0xFE.
        if ((p[0] == kMaskQuestion) != firmwareAnswers) return std::nullopt;
        // With mask 0x0003 and value 0x0001, address 5 answers, since 5 & 3 is 1.
        if ((address & high16(p, 1)) != high16(p, 3)) return std::nullopt;
        ++counters_.scanAnswers;
        return answer(ExpanderAnswer::Scan, {p[0]});
    }
    case kRangeQuestion:
        if (p.size() != 5 || address < high16(p, 1) || address > high16(p, 3)) return std::nullopt;
        ++counters_.scanAnswers;
        return answer(ExpanderAnswer::Scan, {p[0]});
    default: break;
    }
    if (!own && !group) return std::nullopt;
    switch (p[0]) {
    case kSwitchToIsp:
        if (switches_ && (own || !config_.lateSwitch)) ispMode_ = true;
        return std::nullopt;
    case kRestart: restart(); return std::nullopt;
    case kErase:
        // Only a prepared expander takes part in a group update: the others run on.
        if (!prepared_) return std::nullopt;
        std::fill(memory_.begin(), memory_.end(), 0xFF);
        std::fill(received_.begin(), received_.end(), false);
        // stillToMiss_ is not refilled here, so a block already missed once is heard in the stream
        // after a second erase.
        std::fill(passed_.begin(), passed_.end(), false);
        ++counters_.erases;
        return std::nullopt;
    case kWriteBlock:
        if (prepared_) writeBlock(p);
        return std::nullopt;
    default: break;
    }
    // Everything below gives an answer, which a group request must not draw from all expanders at
    // once.
    if (!own) return std::nullopt;
    switch (p[0]) {
    case kVersion: {
        ++counters_.versionAnswers;
        const std::string& v = config_.moduleVersion;
        const std::uint16_t value = static_cast<std::uint16_t>(random());
        Bytes data = {'V'};
        data.insert(data.end(), v.begin(), v.end());
        // Fixes the text at 'V' and four characters: "1.1" becomes "V1.10", and anything longer is
        // cut.
        data.resize(5, '0');
        // The value travels with its complement, 0x1234 with 0xEDCB. When two answers are merged
        // bit by bit with AND, the pair still matches only if both values were equal.
        for (const std::uint16_t w : {config_.type, value, static_cast<std::uint16_t>(~value)}) {
            data.push_back(static_cast<std::uint8_t>(w >> 8));
            data.push_back(static_cast<std::uint8_t>(w));
        }
        return answer(ExpanderAnswer::Version, data, config_.slowAnswerMs);
    }
    case kDetails: {
        Bytes data(kDetailsLength);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        return answer(ExpanderAnswer::Data, data);
    }
    case kRecord: return answer(ExpanderAnswer::Record, record_, config_.slowAnswerMs);
    case kTag: return answer(ExpanderAnswer::Data, tag(), config_.slowAnswerMs);
    case kPrepare:
        if (p.size() != 2 || p[1] != kPrepareCode) return std::nullopt;
        ++counters_.preparations;
        // Set by an addressed request only, so each expander must be prepared by itself before the
        // group erase and stream.
        prepared_ = true;
        return answer(ExpanderAnswer::Ack, {});
    case kBlockQuestion: return blockQuestion();
    default: return std::nullopt;
    }
}

std::optional<ExpanderReply> Expander::blockQuestion() {
    ++counters_.blockQuestions;
    const auto first = std::find(received_.begin(), received_.end(), false);
    std::uint32_t b = 0;
    std::uint8_t wanted = 0;
    if (first != received_.end()) {
        b = static_cast<std::uint32_t>(first - received_.begin());
        auto last = std::find(first, received_.end(), true);
        // Only the first gap is reported, and its length must fit one byte. With blocks 3, 4 and 7
        // missing the answer is 0, 3, 2; of a gap of 300 it names 255, and later questions bring
        // the rest.
        wanted = static_cast<std::uint8_t>(std::min<std::ptrdiff_t>(last - first, kMostWanted));
        for (std::uint32_t i = 0; i < wanted; ++i)
            if (passed_[b + i]) counters_.blocksAskedAgain.push_back(b + i);
    }
    return answer(ExpanderAnswer::Data,
                  {static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b), wanted});
}

void Expander::writeBlock(const Bytes& p) {
    if (p.size() != 4 + kBlock) return;
    // The address counts bytes, not blocks: 00 01 80 is 384, the start of block 3.
    const std::uint32_t at = std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    const std::uint32_t b = at / kBlock;
    if (at % kBlock != 0 || b >= received_.size()) return;
    // Marked before the test for a miss, so that asking for a missed block later counts as asking
    // again.
    passed_[b] = true;
    // The erase succeeds just once per block, which makes this miss a single one; a deaf block is
    // missed each time.
    if (stillToMiss_.erase(b) != 0 || config_.deafBlocks.contains(b)) {
        ++counters_.blocksMissed;
        return;
    }
    std::copy(p.begin() + 4, p.end(), memory_.begin() + static_cast<std::ptrdiff_t>(at));
    // The block still counts as received, so the block question does not show the damage; the tag
    // and the comparison with an image can.
    if (config_.badFlashBlocks.contains(b)) memory_[at] = static_cast<std::uint8_t>(~memory_[at]);
    received_[b] = true;
    ++counters_.blocksHeard;
}

void Expander::restart() {
    ispMode_ = false;
    prepared_ = false;
    ++counters_.restarts;
    // Without a match the old record stays, even if the memory has changed; if several images
    // match, the last one decides.
    for (const Bytes& image : config_.knownImages)
        if (holds(image)) record_ = recordOf(image);
}

} // namespace isp::sim
