#pragma once

namespace isp {

class TAMRS;
struct RunOptions;
class Operator;

/// The port dialog as the operator works it: the port box of the serial component, the run
/// options the device allows and the Scan command. Front ends show it; the rules live here.
class PortDialog {
public:
    PortDialog(TAMRS& ports, RunOptions& options) : ports(ports), options(options) {}

    /// Lists the ports again and tests them (without opening any when "Do &not scan COM
    /// ports" is ticked); the port checked before stays checked when it is still listed.
    /// Run when the dialog opens and by "Sc&an".
    void scan();

    /// "Sc&an" is offered only while the ports are test-opened.
    [[nodiscard]] bool scanOffered() const;

    /// "&Ok" needs a port: an enabled port button checked ("&none" does not count).
    [[nodiscard]] bool okEnabled() const;

    TAMRS& ports;
    RunOptions& options;
};

/// The port dialog as a plain pick list, for operators without a dialog of their own: the
/// ports that can be opened, picked by number. True when one was picked.
bool choosePortFromList(Operator& op, PortDialog& dialog);

} // namespace isp
