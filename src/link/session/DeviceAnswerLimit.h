#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "link/session/LinkRunState.h"
#include "link/session/Pump.h"

namespace isp {

struct LinkSession;

/// The patience of an automatic run with a device that does not give the answer a loop waits
/// for. Such a loop repeats its request (or goes on waiting) for as long as the device stays
/// wrong; with an operator that is right, since Stop ends it, but a station has nobody to
/// press Stop. So in a run started with an automatic keyword the loop ends once the device
/// has gone `unattended.answerLimitMs` of the run's clock without a valid answer (or, for
/// loops that count, once the count says it will never end).
///
/// Ending the run: "no answer" on the current console line, a line saying what the device did
/// not do (short enough for the console's width), the result class of the loop in the exit
/// code, and a stop, so that every step after it ends at once as it does for the Stop command.
class DeviceAnswerLimit {
public:
    /// `missing` says what did not come, as the start of a console line: "No valid answer to
    /// the version record request \"W\"". `failure` is the run's result when the limit ends
    /// it: 3 while no boot loader has answered, 4 after.
    DeviceAnswerLimit(LinkSession& session, std::string missing, ResultClass failure = ResultClass::UpdateFailed);

    /// A valid answer came: the limit counts from now.
    void answered();

    /// Asked after each try that brought no valid answer. False while the loop may go on:
    /// always with an operator, and in an automatic run until the limit has passed since the
    /// last valid answer. True once the run has been ended (it is told once).
    bool exhausted();

    /// Ends an automatic run now, for a loop whose own count shows the device will never give
    /// what it waits for. False with an operator: the loop goes on until Stop.
    bool giveUp();

    /// `wake`, or the moment the limit passes if that comes first: a wait that sleeps until
    /// the device says something must still wake to end an automatic run with a silent one.
    [[nodiscard]] Wake bound(Wake wake) const;

private:
    bool end(const std::string& line);

    LinkSession& session_;
    std::string missing_;
    ResultClass failure_;
    std::uint32_t since_;
    bool ended_ = false;
};

/// The limit of a wait that has none of its own (the device is to announce itself). The first
/// such wait of a run has none: a person connects or powers the device then, and a station may
/// well start the program first. Once a boot loader of this run has answered, the device is
/// known to be there, and an automatic run waits for it no longer than the device answer limit.
std::optional<DeviceAnswerLimit> LimitOnceEntered(LinkSession& session, std::string missing);

/// `wake` bounded by `limit` when there is one.
[[nodiscard]] Wake bound(Wake wake, const std::optional<DeviceAnswerLimit>& limit);

} // namespace isp
