#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>

#include "console/ConsoleView.h"

namespace isp {

/// What the renderer needs to know of its output.
struct TerminalTraits {
    bool isTerminal = false; ///< colours and in-place updates; otherwise plain lines
    int width = 0;           ///< display columns; 0 = unknown, lines are not fitted
};

/// The traits of a file descriptor (standard output is 1): a terminal and its width, or a
/// file or pipe.
TerminalTraits DetectTerminal(int fd);

/// Shows the status console on a character stream. Each line appears as it is written. On a
/// terminal, attributes become colour and bold, and later changes to the current line (status
/// word, percentage, replaced text) rewrite it in place. On a file or pipe nothing is ever
/// taken back: a change that only adds at the end continues the line, any other starts a
/// fresh one, and percentages show at most every 10 points so a log stays readable.
/// The application title is not shown.
class TerminalConsole final : public ConsoleView {
public:
    TerminalConsole(std::ostream& out, TerminalTraits traits) : out_(out), traits_(traits) {}
    ~TerminalConsole() override { finish(); }
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    /// Ends the line being shown, so that whatever is printed next starts on a fresh one.
    void finish();

    void consoleCleared(const TAMStatus& console) override;
    void lineWritten(const TAMStatus& console, LineChange change) override;
    void statusWritten(const TAMStatus& console, std::size_t fieldLength) override;
    void progressWritten(const TAMStatus& console, int percent, std::size_t fieldLength) override;

private:
    /// Shows the console's current line, replacing or continuing what is shown of it.
    void show(const TAMStatus& console);
    /// The current line as it fits the display: the text cut so the field stays at the end.
    [[nodiscard]] std::string render(const TAMStatus& console) const;

    std::ostream& out_;
    TerminalTraits traits_;
    bool open_ = false;           ///< a line has been started and not yet ended
    std::string shown_;           ///< plain text of the open line, when not on a terminal
    std::size_t fieldLength_ = 0; ///< cells of the current line's status field
    int printedPercent_ = -1;     ///< last percentage printed on this line; -1 none
};

} // namespace isp
