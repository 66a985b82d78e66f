#pragma once
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Operator.h"


namespace isp {

class Host;

/// The operator at a terminal: message boxes become lines on the error stream, pick lists
/// become numbered menus and questions prompts, answered on standard input. Input is awaited
/// in the host's event loop, so timers keep running while a question waits; while an answer
/// is awaited, typing wakes that loop.
class TerminalOperator final : public Operator {
public:
    /// `inputFd` is where answers are read (standard input unless a test says otherwise).
    TerminalOperator(Host& host, std::ostream& out, std::ostream& err, int inputFd = 0);
    ~TerminalOperator() override;
    TerminalOperator(const TerminalOperator&) = delete;
    TerminalOperator& operator=(const TerminalOperator&) = delete;

    void message(MessageKind kind, std::string_view text) override;
    ChoiceAnswer choose(const ChoiceRequest& request) override;
    /// The list with its ticks, then a line of numbers to toggle, "a" (all), "n" (none),
    /// empty for Ok, "c" to cancel. At the end of input the ticks stand as shown, like a
    /// dialog closed with Enter, so an unattended run goes on; with nothing ticked, or after a
    /// stop, it is cancelled.
    CheckListAnswer chooseChecked(const CheckListRequest& request) override;
    /// Yes/no questions need a person at a terminal: without one on the input, or at the
    /// end of input, they are answered No, with a line saying so, so a run never hangs.
    QuestionAnswer ask(const Question& question) override;
    /// An input box needs a person at a terminal too: without one, or at the end of input,
    /// it is cancelled, with a line saying so. An empty line takes the preset text.
    std::optional<std::string> input(const InputRequest& request) override;
    void setVersionLabel(std::string_view text) override { label_ = text; }

    /// Looked at while an answer is awaited: when it returns true the question gives up and
    /// takes its negative answer (a stop during a run, a quit outside one).
    void setCancelCheck(std::function<bool()> check) { cancelled_ = std::move(check); }

    /// Called before anything of the operator's own is printed, so that a line the status
    /// console left open (a status word, a percentage) is ended first.
    void setBeforeOutput(std::function<void()> hook) { beforeOutput_ = std::move(hook); }

    /// Shows `text` and reads one line; nothing at the end of input or when cancelled.
    std::optional<std::string> prompt(std::string_view text);
    void setInfoButtonVisible(bool) override {}

    [[nodiscard]] const std::string& versionLabel() const { return label_; }

    /// The USB list as a numbered menu; a number typed while the run waits picks a device.
    void showUsbList(const std::vector<std::string>& names) override;
    std::optional<std::size_t> takeUsbPick() override;
    void hideUsbList() override;

private:
    [[nodiscard]] bool inputIsTerminal() const;
    [[nodiscard]] bool isCancelled() const { return cancelled_ && cancelled_(); }
    /// Makes sure what follows starts a line of its own.
    void freshLine() const {
        if (beforeOutput_) beforeOutput_();
    }
    /// The input ended before a choice: ends the prompt's line; true, and said so, when a stop
    /// cancelled the choice.
    bool choiceStopped();
    /// One line from standard input; nothing at end of input or when cancelled.
    std::optional<std::string> readLine();
    enum class LinePoll { Line, Waiting, Ended };
    /// A whole line when one is there, without waiting.
    LinePoll pollLine(std::string& line);
    /// Whether input arriving wakes the host's wait: only while an answer is awaited, since
    /// input nobody reads would wake it again and again, and never after the input ended.
    void watchInput(bool on);

    Host& host_;
    std::ostream& out_;
    std::ostream& err_;
    int inputFd_;
    std::string label_;
    std::string pending_;
    std::function<bool()> cancelled_;
    std::function<void()> beforeOutput_;
    std::size_t usbListSize_ = 0; ///< items of the USB list shown; 0: not shown
    bool inputEnded_ = false;
    int inputWatch_ = 0; ///< the host's watch of the input; 0: none
};

} // namespace isp
