#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/RunOptions.h"
#include "config/Settings.h"
#include "console/TAMStatus.h"
#include "firmware/FirmwareLibrary.h"
#include "firmware/LegacyVersionTable.h"
#include "link/LinkState.h"
#include "link/session/HidLink.h"
#include "link/session/LinkSession.h"
#include "platform/HidDevice.h"
#include "platform/Host.h"
#include "platform/Operator.h"
#include "platform/Resources.h"
#include "platform/RunListener.h"
#include "platform/TcpClient.h"
#include "programming/bus/ExpanderTable.h"
#include "programming/run/RunMarks.h"
#include "programming/run/RunState.h"
#include "transport/TAMRS.h"

namespace isp {

/// The one context of the program: what would otherwise be process-wide state. Every step
/// receives the tool; tests make as many as they like.
class Tool {
public:
    Tool(Host& host, Operator& op, Settings settings);
    ~Tool();
    // The session refers to this tool's members: a copy would talk to the original's ports.
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    Host& host;
    Operator& op;
    Settings settings;
    RunState run;
    RunOptions options; ///< the operator's check boxes, read at the moment of use
    RunMarks marks;     ///< what one phase of a programming run leaves for the next
    LinkState link;     ///< receive buffers and reply bookkeeping of the link layer
    HidDevice* hidDevice = nullptr; ///< the selected USB HID device; none when nullptr
    HidLink hidLink; ///< lists, opens and follows the USB devices; its HID library is attached by the front end or the test
    FirmwareLibrary firmware;
    LegacyVersionTable legacyVersions;
    TAMRS serial{host, settings}; ///< the serial port; its backend is attached by the front end or the test
    TAMStatus console; ///< the status console every step reports to
    TcpClient* tcpClient = nullptr; ///< the connection to the permission server; attached by the front end or the test; none: no server answers
    std::uint32_t regionReply = 0;  ///< the boot loader's answer to the last region update; kept while the program runs
    ExpanderTable expanders; ///< what the bus scan found and the operator chose

    /// Told when a run request starts and ends (records, front ends) and when the keep-alive starts and stops; not owned.
    std::vector<RunListener*> runListeners;

    /// The link layer's view of this tool; every exchange primitive takes the tool through it.
    LinkSession session{host, serial, hidLink, hidDevice, link, console, settings, options, firmware, run, runListeners};
    operator LinkSession&() { return session; }
    operator const LinkSession&() const { return session; }

    std::vector<std::string> args;        ///< positional command-line arguments
    std::filesystem::path executablePath; ///< the file whose appended container holds the firmware
    const Resources* resources = nullptr; ///< compiled-in data; none in some tests

    /// Set when the program must end as soon as control returns to its event loop.
    bool terminateRequested = false;

    /// Shows a fatal error box and asks the program to end; the caller's step goes on.
    void endApplication(std::string_view errorText) {
        op.message(MessageKind::Error, errorText);
        terminateRequested = true;
    }
};

} // namespace isp
