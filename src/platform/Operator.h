#pragma once
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isp {

class PortDialog;

enum class MessageKind { Error, Warning, Information };

/// One entry of a pick list: the text shown and the number the caller gets back.
struct ChoiceItem {
    std::string text;
    int tag = 0;
};

/// A pick list with a caption and an explanation ("Choose device", "Choose firmware" ...).
/// Items are shown in the order given; callers sort them when the list is meant to be sorted.
struct ChoiceRequest {
    std::string caption;
    std::string info;
    std::vector<ChoiceItem> items;
    /// The item selected when the list opens (Ok takes it as it stands); none: nothing selected.
    std::optional<std::size_t> preselected = std::nullopt;
    /// A short list of plain values (card addresses): shown without the explanation, in a
    /// small box of its own.
    bool shortList = false;
};

/// Orders pick-list items as a sorted list box does: by text, ignoring letter case; equal
/// texts keep their order.
inline void sortChoiceItems(std::vector<ChoiceItem>& items) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    std::stable_sort(items.begin(), items.end(), [&](const ChoiceItem& a, const ChoiceItem& b) {
        return std::lexicographical_compare(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                                            [&](char x, char y) { return lower(x) < lower(y); });
    });
}

/// How the person answered a pick list: Ok with an item, Ok with nothing selected, or Cancel.
struct ChoiceAnswer {
    bool accepted = false;
    std::optional<std::size_t> selected; ///< index into ChoiceRequest::items
};

/// One line of a check list: its text, the number the caller knows it by, whether the person
/// may change it and whether it is ticked.
struct CheckItem {
    std::string text;
    int tag = 0;
    bool enabled = true;
    bool checked = false;
};

/// A check list with a caption and the buttons All, None, Ok and Cancel. The person ticks and
/// unticks enabled lines; disabled lines keep their state whatever is pressed.
struct CheckListRequest {
    std::string caption;
    std::vector<CheckItem> items;
};

/// Ok with the ticks as they stand (one per item, in order), or Cancel.
struct CheckListAnswer {
    bool accepted = false;
    std::vector<bool> checked;
};

/// The All (`on`) and None buttons of a check list: every enabled line ticked or unticked.
inline void checkAllEnabled(std::vector<CheckItem>& items, bool on) {
    for (CheckItem& item : items)
        if (item.enabled) item.checked = on;
}

/// The look of a modal question: the icon and title it is shown with.
enum class QuestionType { Confirmation, Warning, Information };

/// The buttons a modal question offers.
enum class QuestionButtons { YesNo, YesNoYesToAll, Ok };

/// The button the person pressed. A question closed without a button (Esc, the window's
/// close box) answers No, or Ok when Ok is the only button.
enum class QuestionAnswer { Yes, No, YesToAll, Ok };

struct Question {
    std::string text;
    QuestionType type = QuestionType::Confirmation;
    QuestionButtons buttons = QuestionButtons::YesNo;
};

/// A line of text asked of the person: an input box with a caption, a prompt and the text it
/// starts with.
struct InputRequest {
    std::string caption;
    std::string prompt;
    std::string preset;
    bool bringToFront = false; ///< the window comes to the front before asking
};

/// What the operator's controls allow: the busy state of a run or the idle state after it.
struct ControlsState {
    bool busy = false;         ///< a run is in progress: Program, Open and Info are disabled
    bool stopEnabled = false;  ///< the Stop command is available
    bool bringToFront = false; ///< the window comes to the front (at the end of a run)
};

/// Everything a run asks of the person in front of the tool, and what it shows outside the
/// status console. Implemented by the main window, the terminal front end and scripted
/// operators in tests. Every call is modal: it returns when the person has answered.
class Operator {
public:
    virtual ~Operator() = default;

    /// A message box with one OK button.
    virtual void message(MessageKind kind, std::string_view text) = 0;

    /// A pick list. The caller repeats the question while the answer is Ok without a selection.
    virtual ChoiceAnswer choose(const ChoiceRequest& request) = 0;

    /// The port dialog: true on Ok with a port checked in `dialog.ports`, false on Cancel.
    /// Without a dialog of its own an operator picks from a plain list of the ports.
    virtual bool choosePort(PortDialog& dialog);

    /// A check list (the expander choice). Front ends that have none cancel it.
    virtual CheckListAnswer chooseChecked(const CheckListRequest& /*request*/) { return {}; }

    /// A modal question; returns one of the buttons it offers. Timers and the Stop button
    /// keep running while it waits: front ends wait inside the host's event pump.
    virtual QuestionAnswer ask(const Question& question) = 0;

    /// An input box; the text entered, or nothing when the person cancelled. Waits inside the
    /// host's event pump, as `ask` does.
    virtual std::optional<std::string> input(const InputRequest& request) = 0;

    /// The version label above the status console ("\r\n" separates its two lines).
    virtual void setVersionLabel(std::string_view text) = 0;

    /// Shows or hides the Information button.
    virtual void setInfoButtonVisible(bool visible) = 0;

    /// The controls switch between a run and the idle state. Front ends without controls
    /// ignore it.
    virtual void controlsChanged(const ControlsState& /*state*/) {}

    /// The USB device list as a pick list that stays up while the run waits for a device:
    /// shown with the names listed, and shown again whenever they change. Not modal.
    virtual void showUsbList(const std::vector<std::string>& /*names*/) {}

    /// The device the person picked from the USB list since the last call (its index in the
    /// names last shown), if any. Asked from inside the run's waits; never waits itself.
    virtual std::optional<std::size_t> takeUsbPick() { return std::nullopt; }

    /// The USB pick list goes away.
    virtual void hideUsbList() {}
};

} // namespace isp
