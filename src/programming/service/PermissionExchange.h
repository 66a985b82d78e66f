#pragma once
#include <functional>
#include <string_view>

namespace isp {

class Tool;

/// Asks the in-house permission server, at the built-in endpoint, whether a guarded
/// operation (a new protected option region, a new serial number) may go ahead. Up to five
/// attempts of 3 s each; "Checking LANGUAGE SERVER" goes on the console only when the
/// answer takes longer than 0.9 s. True when the server granted it; the run's random tag is
/// then renewed, so that the reply cannot grant anything again. False after five attempts
/// without a grant, and at once on a stop (`run.timedOut`).
bool PermissionCheck(Tool& tool);

/// Asks the server whether the device described by `device` may take the firmware described
/// by `firmware` (product name, " v", version text). With `fileAllowed` an endpoint named by
/// "ISS.txt" beside the program is used and shown at once ("Connecting to host:port").
/// Each attempt runs on the run's countdown (3.2 s, ending at 0.2 s) and is followed by
/// `afterAttempt` (the boot loader's link is agreed again after the pause). Result as for
/// `PermissionCheck`.
bool UpdateRequest(Tool& tool, std::string_view device, std::string_view firmware, bool fileAllowed,
                   const std::function<void()>& afterAttempt);

} // namespace isp
