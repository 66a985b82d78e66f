#pragma once

namespace isp {

/// One check box of the operator's options: the model the dialogs drive. Readers ask it at
/// the moment of use; nothing copies it.
struct OptionBox {
    bool visible = false;
    bool checked = false;

    /// Checked where the operator can see it. A hidden box counts as unchecked, whatever its
    /// check mark says, so a dialog that forgets to clear it cannot change a run.
    [[nodiscard]] bool on() const { return visible && checked; }
};

/// The check boxes of the main window and of the port dialog that change what a run does.
struct RunOptions {
    OptionBox CBslow;              ///< "&Slow mode": keep the boot loader's entry speed
    OptionBox CBrst;               ///< "&Restart": boot-loader entry by restart
    OptionBox CBrs485;             ///< "Us&e RS-485": type 199 reached over the panel's bus
    OptionBox CBdirectRS;          ///< "&Direct connection": types 94, 95, 129 without wrapping
    OptionBox CBnorvant2expanders; ///< "&NORVANT 2 expanders": serve expander firmware instead
    OptionBox CBman;               ///< "&Manual firmware select"
    OptionBox CBdonotscan;         ///< "Do &not scan COM ports"
};

} // namespace isp
