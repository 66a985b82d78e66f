#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/Host.h"
#include "app/Operator.h"
#include "app/Resources.h"
#include "app/RunListener.h"
#include "app/RunOptions.h"
#include "app/RunState.h"
#include "app/Settings.h"
#include "firmware/FirmwareLibrary.h"
#include "firmware/LegacyVersionTable.h"
#include "link/LinkState.h"
#include "programming/ExpanderTable.h"
#include "programming/RunMarks.h"
#include "transport/HidDevice.h"
#include "transport/HidLink.h"
#include "transport/TAMRS.h"
#include "transport/TcpClient.h"
#include "ui/TAMStatus.h"

namespace isp {

/// The one context of the program: what would otherwise be process-wide state. Every step
/// receives the tool; tests make as many as they like.
class Tool {
public:
    Tool(Host& host, Operator& op, Settings settings) : host(host), op(op), settings(std::move(settings)) {}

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

    std::vector<std::string> args;        ///< positional command-line arguments
    std::filesystem::path executablePath; ///< the file whose appended container holds the firmware
    const Resources* resources = nullptr; ///< compiled-in data; none in some tests

    /// Told when a run request starts and ends (records, front ends); not owned.
    std::vector<RunListener*> runListeners;

    /// Set when the program must end as soon as control returns to its event loop.
    bool terminateRequested = false;

    /// Shows a fatal error box and asks the program to end; the caller's step goes on.
    void endApplication(std::string_view errorText) {
        op.message(MessageKind::Error, errorText);
        terminateRequested = true;
    }
};

} // namespace isp
