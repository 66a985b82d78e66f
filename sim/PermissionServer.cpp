/*
 * Plays the server's half of a permission exchange on plain byte strings. receive collects bytes
 * until the whole buffer unscrambles to a request with a matching check, cuts it into tag, text
 * and two descriptions, and passes it to answer. That picks the behaviour set at construction and
 * has reply build and scramble the bytes. The request is recorded before it is answered, because
 * reply derives its leading number from the count of recorded requests.
 */
#include "sim/PermissionServer.h"

#include <array>
#include <utility>

#include "platform/Checksums.h"

namespace isp::sim {
namespace {

// A shortest request is 12 bytes of tag, 16 of text, two descriptions of 96 and 4 of check. In a
// longer one the check stays in the last four bytes, and what lies between offset 220 and the
// check is not read as a field.
constexpr std::size_t kRequestLength = 224;
constexpr std::size_t kLongestRequest = 255;
constexpr std::size_t kTagLength = 12;
constexpr std::size_t kTextEnd = 28;
constexpr std::size_t kFirstEnd = 124;
constexpr std::size_t kSecondEnd = 220;
constexpr std::size_t kFirstPiece = 20;

// The key repeats over the message. Positions count from 1, so the first byte uses key[1] when the
// key has more than one byte. The test for an empty key keeps the modulo from dividing by zero.
std::uint8_t k(const std::vector<std::uint8_t>& key, std::size_t i) { return key.empty() ? 0 : key[i % key.size()]; }

/// The server's side of the message scrambling: what the tool scrambles it takes apart
/// byte by byte, each step keyed by the byte as it came over the wire.
std::string unscrambled(std::string_view wire, const std::vector<std::uint8_t>& key) {
    std::string plain(wire.size(), '\0');
    // The length affects just the first plain byte; later ones chain from the wire byte before
    // them.
    unsigned chain = static_cast<std::uint8_t>(wire.size());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        const unsigned position = static_cast<unsigned>(i + 1);
        const unsigned c = static_cast<std::uint8_t>(wire[i]);
        // Undoes the steps of scrambled in reverse order. With length 1 and key byte 0x10, wire
        // 0x94 gives 0x93, then 0x83, then 0x82, which rotates right to 0x41.
        const unsigned x = (((c - position) & 0xFF) ^ k(key, position)) - chain;
        const unsigned b = x & 0xFF;
        plain[i] = static_cast<char>(((b >> 1) | (b << 7)) & 0xFF);
        chain = c;
    }
    return plain;
}

/// Scrambles an answer as the tool expects it.
std::string scrambled(std::string_view plain, const std::vector<std::uint8_t>& key) {
    std::string wire(plain.size(), '\0');
    unsigned chain = static_cast<std::uint8_t>(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const unsigned position = static_cast<unsigned>(i + 1);
        const unsigned b = static_cast<std::uint8_t>(plain[i]);
        // The same example forwards: 0x41 rotates left to 0x82, plus chain 1 is 0x83, XOR 0x10 is
        // 0x93, plus position 1 is 0x94. The chain then takes the wire byte, which both sides
        // know.
        const unsigned y = ((((((b << 1) | (b >> 7)) & 0xFF) + chain) & 0xFF) ^ k(key, position)) + position;
        wire[i] = static_cast<char>(y & 0xFF);
        chain = y & 0xFF;
    }
    return wire;
}

std::uint32_t checkOf(std::string_view text, std::size_t covered, std::uint32_t start) {
    return AddRotate32({reinterpret_cast<const std::uint8_t*>(text.data()), covered}, start);
}

std::uint32_t littleEndianAt(std::string_view text, std::size_t at) {
    std::uint32_t v = 0;
    // The inner cast stops a char of 0x80 or more from being sign-extended over the higher bytes.
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[at + i])) << (8 * i);
    return v;
}

// A field of nothing but blanks becomes empty; leading blanks stay.
std::string trimmed(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

} // namespace

bool ParsePermissionAnswer(std::string_view name, PermissionAnswer& answer) {
    static constexpr std::array<std::pair<std::string_view, PermissionAnswer>, 9> kNames = {{
        {"grant", PermissionAnswer::Grant},
        {"refuse", PermissionAnswer::Refuse},
        {"silent", PermissionAnswer::Silent},
        {"late", PermissionAnswer::Late},
        {"wrong-tag", PermissionAnswer::WrongTag},
        {"wrong-check", PermissionAnswer::WrongCheck},
        {"long", PermissionAnswer::Long},
        {"split", PermissionAnswer::Split},
        {"replay", PermissionAnswer::Replay},
    }};
    // An unknown name leaves the caller's value as it was.
    for (const auto& [text, value] : kNames) {
        if (text != name) continue;
        answer = value;
        return true;
    }
    return false;
}

std::vector<AnswerPiece> PermissionServer::receive(std::string_view bytes) {
    received_ += bytes;
    // Past 255 bytes nothing more can match until connectionOpened empties the buffer.
    if (received_.size() < kRequestLength || received_.size() > kLongestRequest) return {};
    // The length is part of the scrambling: a request is whole when it decodes with its check.
    const std::string plain = unscrambled(received_, constants_.key);
    const std::size_t length = plain.size();
    // The check leaves out the four bytes just before it, here and in reply, so both must change
    // together. Since the whole buffer is tested, a request is recognised when a call ends exactly
    // at its last byte.
    if (littleEndianAt(plain, length - 4) != checkOf(plain, length - 8, constants_.checkStart)) return {};
    // Cleared before the text tests, so a request with an unknown text or model is used up without
    // being recorded.
    received_.clear();
    HeardRequest request;
    request.tag = plain.substr(0, kTagLength);
    const std::string_view text = std::string_view(plain).substr(kTagLength, kTextEnd - kTagLength);
    request.updateRequest = text == constants_.updateText;
    if (!request.updateRequest && text != constants_.checkText) return {};
    request.first = trimmed(std::string_view(plain).substr(kTextEnd, kFirstEnd - kTextEnd));
    request.second = trimmed(std::string_view(plain).substr(kFirstEnd, kSecondEnd - kFirstEnd));
    if (!request.updateRequest && request.first != constants_.modelText) return {};
    heard_.push_back(request);
    return answer(request);
}

std::string PermissionServer::reply(std::string_view tag, std::string_view text, bool breakCheck) const {
    std::string plain;
    const auto serial = static_cast<std::uint32_t>(heard_.size());
    // The multiplier is odd, so different counts give different numbers modulo 2^32. The first
    // request yields the bytes B1 79 37 9E.
    for (int i = 0; i < 4; ++i) plain.push_back(static_cast<char>((serial * 0x9E3779B1u) >> (8 * i)));
    plain += tag;
    plain += text;
    std::uint32_t check = checkOf(plain, plain.size() - 4, constants_.checkStart);
    // Flipping one bit guarantees a value that differs from the right one.
    if (breakCheck) check ^= 0x00010000;
    for (int i = 0; i < 4; ++i) plain.push_back(static_cast<char>(check >> (8 * i)));
    return scrambled(plain, constants_.key);
}

std::vector<AnswerPiece> PermissionServer::answer(const HeardRequest& request) {
    const std::string& permit = constants_.permissionText;
    // Counts the grant when its bytes are built, so a late one counts before its delay has passed.
    // The wrong-tag and wrong-check answers bypass this and are not counted.
    auto grant = [&] {
        ++grants_;
        return reply(request.tag, permit, false);
    };
    switch (answer_) {
    case PermissionAnswer::Grant: return {{0, grant()}};
    case PermissionAnswer::Refuse: {
        std::string refusal = permit;
        // Changes each byte but keeps the length, so the refusal fails on its text alone while tag
        // and check are right.
        for (char& c : refusal) c = static_cast<char>(c ^ 0x20);
        return {{0, reply(request.tag, refusal, false)}};
    }
    case PermissionAnswer::Silent: return {};
    case PermissionAnswer::Late: return {{lateMs, grant()}};
    case PermissionAnswer::WrongTag: {
        std::string tag = request.tag;
        tag[0] = static_cast<char>(tag[0] ^ 0x01);
        return {{0, reply(tag, permit, false)}};
    }
    case PermissionAnswer::WrongCheck: return {{0, reply(request.tag, permit, true)}};
    // The extra byte is added after scrambling, so neither the check nor the length in the
    // scrambling accounts for it.
    case PermissionAnswer::Long: return {{0, grant() + '\0'}};
    case PermissionAnswer::Split: {
        // Built once so that both pieces belong to one reply and one grant is counted. Number, tag
        // and check alone make 20 bytes, so the cut is within range.
        const std::string whole = grant();
        return {{0, whole.substr(0, kFirstPiece)}, {splitMs, whole.substr(kFirstPiece)}};
    }
    case PermissionAnswer::Replay:
        // Kept as wire bytes and not cleared by a new connection, so later requests get the first
        // one's tag and number.
        if (firstGrant_.empty()) firstGrant_ = grant();
        return {{0, firstGrant_}};
    }
    return {};
}

} // namespace isp::sim
