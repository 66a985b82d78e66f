#pragma once
#include <cstdint>
#include <string_view>

namespace isp {

class Tool;

/// The shape of a question: its look and its buttons.
enum class ConfirmKind : std::uint8_t {
    YesNo,              ///< a confirmation with Yes and No; Yes also answers the next three
    WarningYesNo,       ///< the same as a warning
    YesNoYesToAll,      ///< a confirmation with Yes, No and Yes to all, which answers the next 130
    WarningYesNoYesToAll, ///< the same as a warning
};

/// The entry of `run.promptMemory` each question keeps its remembered answers in. Entries
/// 1 and 2 belong to no question.
enum class PromptSlot : std::uint8_t {
    TryAgain = 0,       ///< "Error - try again ?" after a command went unanswered
    OlderOnBus = 3,     ///< an older firmware, one of several expanders on the bus
    Older = 4,          ///< an older firmware, one device
    ModuleOutdated = 5, ///< the ISP module should be updated first
    SettingsLoss = 6,   ///< the update loses the device's settings
    ContinueOnBus = 7,  ///< the update, one of several expanders on the bus
    Continue = 8,       ///< the update, one device
};

/// Asks the operator `text` and returns true for yes. The question's entry of
/// `run.promptMemory` counts questions still to be answered yes without asking: while it is
/// above 0 it is lowered and the answer is yes at once.
bool Confirm(Tool& tool, std::string_view text, ConfirmKind kind, PromptSlot slot);

/// Tells the operator `text` in an information box with OK alone.
void Inform(Tool& tool, std::string_view text);

} // namespace isp
