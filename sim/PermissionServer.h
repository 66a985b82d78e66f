#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/PermissionConstants.h"

namespace isp::sim {

/// How the simulated permission server answers.
enum class PermissionAnswer : std::uint8_t {
    Grant,      ///< grants every well-formed request at once
    Refuse,     ///< answers in time, with a text that is no permission
    Silent,     ///< takes the connection and never answers
    Late,       ///< grants, but only after `lateMs`
    WrongTag,   ///< grants with a tag that is not the request's
    WrongCheck, ///< grants with a broken check value
    Long,       ///< grants with one byte too many, sent with the rest
    Split,      ///< grants in two pieces, 20 bytes and 12 bytes `splitMs` later
    Replay,     ///< grants the first request, then answers every later one with that same reply
};

/// Reads a name of the command line ("grant", "refuse", "silent", "late", "wrong-tag",
/// "wrong-check", "long", "split", "replay"); false for any other.
bool ParsePermissionAnswer(std::string_view name, PermissionAnswer& answer);

/// A request the server understood.
struct HeardRequest {
    bool updateRequest = false; ///< the update text rather than the check text
    std::string tag;
    std::string first;          ///< first description, blanks at its end removed
    std::string second;         ///< second description, likewise
};

/// Part of an answer: bytes sent `delayMs` after the previous part (the first: after the
/// request came in).
struct AnswerPiece {
    std::uint32_t delayMs = 0;
    std::string bytes;
};

/// The in-house permission server's side of the protocol, without the network: it takes the
/// bytes of one connection, and once a whole request is in, says what to send back. Written
/// from what the server expects and sends, with its own scrambling; only the check sum is
/// shared with the tool.
class PermissionServer {
public:
    PermissionServer(PermissionConstants constants, PermissionAnswer answer)
        : constants_(std::move(constants)), answer_(answer) {}

    /// A new connection: what an earlier one had sent is forgotten.
    void connectionOpened() { received_.clear(); }

    /// Bytes received on the connection; the answer when they complete a request (nothing
    /// for a request that is incomplete, malformed or answered with silence).
    std::vector<AnswerPiece> receive(std::string_view bytes);

    [[nodiscard]] const std::vector<HeardRequest>& heard() const { return heard_; }
    [[nodiscard]] unsigned grants() const { return grants_; }

    std::uint32_t lateMs = 3500;
    std::uint32_t splitMs = 40;

private:
    std::vector<AnswerPiece> answer(const HeardRequest& request);
    std::string reply(std::string_view tag, std::string_view text, bool breakCheck) const;

    PermissionConstants constants_;
    PermissionAnswer answer_;
    std::string received_;
    std::vector<HeardRequest> heard_;
    std::string firstGrant_;
    unsigned grants_ = 0;
};

} // namespace isp::sim
