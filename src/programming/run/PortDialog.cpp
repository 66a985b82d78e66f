/*
 * Lists the serial ports, carries the checked port over a new scan and decides when one may be
 * accepted. The checked button in `ports` is the shared state: scan restores it, okEnabled reads
 * it and choosePortFromList sets it.
 */
#include "programming/run/PortDialog.h"

#include <string>

#include "config/RunOptions.h"
#include "platform/Operator.h"
#include "transport/TAMRS.h"

namespace isp {
namespace {

/// The caption of a port button without its accelerator mark.
std::string shownCaption(std::string caption) {
    if (const auto amp = caption.find('&'); amp != std::string::npos) caption.erase(amp, 1);
    return caption;
}

} // namespace

void PortDialog::scan() {
    // The caption is remembered, not the index, since a port may stand elsewhere in the new list.
    std::string remembered;
    for (const auto& button : ports.buttons())
        if (button.checked) remembered = button.caption;
    ports.AMinit(0, 0, 0, true);
    ports.CheckAvail(options.CBdonotscan.on());
    const auto& buttons = ports.buttons();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (!remembered.empty() && buttons[i].caption == remembered) {
            ports.checkButton(i);
            break;
        }
}

bool PortDialog::scanOffered() const { return !options.CBdonotscan.on(); }

bool PortDialog::okEnabled() const {
    // Button 0 is "&none", so the search starts at 1.
    const auto& buttons = ports.buttons();
    for (std::size_t i = 1; i < buttons.size(); ++i)
        if (buttons[i].enabled && buttons[i].checked) return true;
    return false;
}

bool choosePortFromList(Operator& op, PortDialog& dialog) {
    dialog.scan();
    ChoiceRequest request{"Choose port", "Serial port the device is connected to:", {}};
    const auto& buttons = dialog.ports.buttons();
    // The tag holds the button's index, because disabled ports are left out: with only buttons 1
    // and 3 enabled, the second item checks button 3.
    for (std::size_t i = 1; i < buttons.size(); ++i)
        if (buttons[i].enabled) request.items.push_back({shownCaption(buttons[i].caption), static_cast<int>(i)});
    if (request.items.empty()) {
        op.message(MessageKind::Warning, "No serial port can be opened. Connect the device's cable "
                                         "(or map a COM name to its device in [ports] of the settings) "
                                         "and program again.");
        return false;
    }
    // Accepting without a selection asks again; only cancelling leaves without a port.
    for (;;) {
        const ChoiceAnswer answer = op.choose(request);
        if (!answer.accepted) return false;
        if (answer.selected) {
            dialog.ports.checkButton(static_cast<std::size_t>(request.items[*answer.selected].tag));
            return true;
        }
    }
}

bool Operator::choosePort(PortDialog& dialog) { return choosePortFromList(*this, dialog); }

} // namespace isp
