/*
 * Puts a request to the permission server and repeats it, up to five times, until a reply grants
 * it for the run's random tag. Both public functions describe their request in an ExchangeSpec and
 * hand it to an Exchange, whose run() picks the endpoint and builds the message once, then lets
 * attemptOnce() connect, write, wait and close for each attempt. A check measures its time in host
 * ticks, an update request by the run's countdown, and run_.timedOut ends either.
 */
#include "programming/service/PermissionExchange.h"

#include <optional>
#include <string>

#include "link/session/Pump.h"
#include "platform/RandomTag.h"
#include "programming/run/Tool.h"
#include "transport/PermissionMessage.h"
#include "transport/ServerEndpoint.h"

namespace isp {
namespace {

constexpr unsigned kAttempts = 5;
constexpr std::size_t kLongestReply = 255;
// A permission check shows where it asks only when the answer is slow to come.
constexpr std::uint32_t kQuietMs = 899;
constexpr std::uint16_t kCheckAttemptMs = 3000;
// The update request runs on the run's countdown: from 3.2 s down to 0.2 s.
constexpr std::uint32_t kUpdateCountdownMs = 3200;
// Ending at 200 ms, not at zero, keeps an attempt that merely ran out of time from setting
// timedOut, which run() takes as a stop.
constexpr std::uint32_t kUpdateEndMs = 200;
constexpr std::string_view kBuiltInStatus = "Checking LANGUAGE SERVER";

/// One exchange as its kind shapes it.
struct ExchangeSpec {
    bool updateRequest = false;
    std::string_view requestText;
    std::string_view first;
    std::string_view second;
    bool fileAllowed = false;
    const std::function<void()>* afterAttempt = nullptr;
};

// An update request to the built-in endpoint gets no text, so nothing appears on the console for
// it.
std::optional<std::string> statusText(const ExchangeSpec& spec, const ServerEndpoint& endpoint) {
    if (!spec.updateRequest) return endpoint.fromFile ? "Checking " + endpoint.text() : std::string(kBuiltInStatus);
    if (endpoint.fromFile) return "Connecting to " + endpoint.text();
    return std::nullopt;
}

class Exchange {
public:
    Exchange(Tool& tool, const ExchangeSpec& spec) : tool_(tool), run_(tool.run), spec_(spec) {}

    bool run() {
        // A tag of the right length is kept, so a request after a failed exchange carries the same
        // tag; here a grant alone renews it.
        if (run_.randomTag.size() != kRandomTagLength) run_.randomTag = NewRandomTag(tool_.host);
        const PermissionConstants& constants = tool_.settings.permission;
        endpoint_ = ChooseEndpoint(constants, tool_.executablePath.parent_path(), spec_.fileAllowed);
        pendingStatus_ = statusText(spec_, endpoint_);
        const std::string message =
            PermissionRequest(run_.randomTag, spec_.requestText, spec_.first, spec_.second, constants);
        // A countdown left over from an earlier step would end the check as if stopped.
        if (!spec_.updateRequest) run_.timeoutMs = 0;
        began_ = tool_.host.tickMs();
        for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
            const std::string reply = attemptOnce(message);
            if (run_.timedOut) return false;
            // The attempt's countdown is no limit for what follows.
            if (spec_.updateRequest) run_.timeoutMs = 0;
            // Judged before the callback runs, but acted on after it: the callback follows a
            // granted attempt too, and a grant stands even if the callback leaves timedOut set.
            const bool granted = IsPermissionGranted(reply, run_.randomTag, constants);
            if (spec_.afterAttempt != nullptr && *spec_.afterAttempt) (*spec_.afterAttempt)();
            if (granted) {
                RenewRandomTag(run_.randomTag, tool_.host);
                return true;
            }
            if (run_.timedOut) return false;
        }
        return false;
    }

private:
    std::string attemptOnce(const std::string& message) {
        TcpClient* client = tool_.tcpClient;
        const std::uint32_t start = tool_.host.tickMs();
        if (spec_.updateRequest) run_.timeoutMs = kUpdateCountdownMs;
        if (client != nullptr) client->connectTo(endpoint_.host, endpoint_.port);
        bool due = true;
        std::string reply;
        // Without a client the loop still runs for the attempt's full time, unless stopped, and
        // the reply stays empty.
        for (;;) {
            showStatusWhenDue();
            // The message goes out once per attempt, on the first pass that finds the connection
            // up.
            if (client != nullptr && due && client->connected()) {
                client->write(message);
                due = false;
            }
            Pump(tool_, wakeFor(start));
            if (client != nullptr && client->bytesAvailable() >= kPermissionReplyLength) {
                reply = client->readAll();
                if (reply.size() > kLongestReply) reply.resize(kLongestReply);
                break;
            }
            if (run_.timedOut || timeUp(start)) break;
        }
        if (client != nullptr) client->close();
        return reply;
    }

    void showStatusWhenDue() {
        if (!pendingStatus_) return;
        if (!spec_.updateRequest && tool_.host.tickMs() - began_ <= kQuietMs) return;
        tool_.console.AMadd(*pendingStatus_);
        pendingStatus_.reset();
    }

    /// What the attempt does by time alone: give up, and show where it asks.
    [[nodiscard]] Wake wakeFor(std::uint32_t start) const {
        const auto left = [](std::uint32_t passed, std::uint32_t due) { return passed < due ? due - passed : 0; };
        const std::uint32_t now = tool_.host.tickMs();
        if (spec_.updateRequest) return Wake::countdownBelow(kUpdateEndMs);
        // Both limits are exclusive: at 3000 ms the attempt still runs, so the wake is set for
        // 3001. With 1000 ms passed, 2001 are left. The 16-bit cast matches timeUp(), so both see
        // the same elapsed time.
        Wake wake = Wake::after(left(static_cast<std::uint16_t>(now - start), kCheckAttemptMs + 1u));
        if (pendingStatus_) wake = wake.orAfter(left(now - began_, kQuietMs + 1));
        return wake;
    }

    bool timeUp(std::uint32_t start) {
        if (spec_.updateRequest) return run_.timeoutMs < kUpdateEndMs;
        return static_cast<std::uint16_t>(tool_.host.tickMs() - start) > kCheckAttemptMs;
    }

    Tool& tool_;
    RunState& run_;
    // Held by reference, so the spec and the texts it views must outlive the exchange; both
    // callers keep them until run() returns.
    const ExchangeSpec& spec_;
    ServerEndpoint endpoint_;
    std::optional<std::string> pendingStatus_;
    std::uint32_t began_ = 0;
};

} // namespace

bool PermissionCheck(Tool& tool) {
    const PermissionConstants& constants = tool.settings.permission;
    ExchangeSpec spec;
    spec.requestText = constants.checkText;
    spec.first = constants.modelText;
    return Exchange(tool, spec).run();
}

bool UpdateRequest(Tool& tool, std::string_view device, std::string_view firmware, bool fileAllowed,
                   const std::function<void()>& afterAttempt) {
    ExchangeSpec spec;
    spec.updateRequest = true;
    spec.requestText = tool.settings.permission.updateText;
    spec.first = device;
    spec.second = firmware;
    spec.fileAllowed = fileAllowed;
    spec.afterAttempt = &afterAttempt;
    return Exchange(tool, spec).run();
}

} // namespace isp
