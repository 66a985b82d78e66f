#pragma once
#include <vector>

#include "config/RunOptions.h"
#include "config/Settings.h"
#include "console/TAMStatus.h"
#include "firmware/FirmwareLibrary.h"
#include "link/LinkState.h"
#include "link/session/HidLink.h"
#include "link/session/LinkRunState.h"
#include "platform/HidDevice.h"
#include "platform/Host.h"
#include "platform/RunListener.h"
#include "transport/TAMRS.h"

namespace isp {

/// What the exchange primitives work with: the ports, the receive state, the console they
/// report to, and the few run fields they read. The objects belong to whoever made the session
/// (the tool); the session only refers to them, so it is cheap to pass and cannot outlive them.
struct LinkSession {
    Host& host;
    TAMRS& serial;
    HidLink& hidLink;
    HidDevice*& hidDevice; ///< the selected USB HID device; none when nullptr
    LinkState& link;
    TAMStatus& console;
    const Settings& settings;
    const RunOptions& options;
    const FirmwareLibrary& firmware; ///< the working image's layout and which firmwares are present
    LinkRunState& run;
    const std::vector<RunListener*>& runListeners; ///< told when the keep-alive starts and stops
};

} // namespace isp
