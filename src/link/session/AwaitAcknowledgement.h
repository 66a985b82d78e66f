#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace isp {

struct LinkSession;

/// How a boot-loader command's tries ended.
enum class AckOutcome {
    Acknowledged, ///< a "+" came
    Failed,       ///< every try passed without one; `replies` lists what did come
    Stopped,      ///< none came and a stop is requested
};

struct AckResult {
    AckOutcome outcome = AckOutcome::Failed;
    std::string replies; ///< "Errors:" and every byte that arrived, as " 0x2D"; a short string
};

/// Sends a boot-loader command with SendCommand and waits for its acknowledgement "+". A try
/// waits the time-out of the image's layout (the long value for `longCommand`, the erase
/// commands); up to four tries, each retry after a new StartScrambling, fewer when the wait's
/// countdown runs out. Asks nobody: what to do after a failure is the caller's.
AckResult AwaitAcknowledgement(LinkSession& session, std::span<const std::uint8_t> payload, bool longCommand,
                               std::uint8_t level);

/// The number of tries AwaitAcknowledgement makes.
inline constexpr int kAcknowledgementTries = 4;

/// Reads and drops whatever a confused device still sends, so that it is not read as the next
/// command's answer.
void DropLateReplies(LinkSession& session);

} // namespace isp
