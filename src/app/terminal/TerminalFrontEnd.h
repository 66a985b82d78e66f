#pragma once
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>

#include "platform/RunListener.h"
#include "ui/terminal/TerminalOperator.h"

namespace isp {

class Host;
class Tool;
class TerminalConsole;
class RunReportWriter;

/// The program in a terminal: the status console as lines on standard output, questions and
/// choices on standard input, Ctrl+C as the Stop command (a second one during the same stop
/// ends the program), the keep-alive timer, and an idle prompt where the window would wait
/// for the operator (program again, information, quit). With nothing to read on standard
/// input the idle prompt ends the program, so an unattended caller never hangs.
class TerminalFrontEnd final : public RunListener {
public:
    TerminalFrontEnd(Host& host, std::ostream& out, std::ostream& err);
    ~TerminalFrontEnd() override;

    /// The operator the tool is built with.
    [[nodiscard]] Operator& op() { return op_; }

    /// Start-up, the command line's run, then the idle prompt until the operator quits or an
    /// automatic run ends the program. With `reportPath`, every run's record is written
    /// there (and start-up's, when nothing ran). Returns the exit code.
    int run(Tool& tool, const std::optional<std::filesystem::path>& reportPath);

    void runStarted() override;
    void runEnded() override;
    void keepAliveChanged(bool running) override;

private:
    /// Ctrl+C: the Stop command during a run, the end of the program otherwise.
    void interrupted();
    /// Whether a question waiting for an answer should give up: a stop during a run, a quit
    /// outside one.
    [[nodiscard]] bool answerCancelled() const;
    /// One idle prompt; false when the program should end.
    bool idlePrompt();
    /// Ends the program at once: the port closed, the record written, the output flushed.
    [[noreturn]] void endNow(const char* why);

    Host& host_;
    std::ostream& out_;
    std::ostream& err_;
    TerminalOperator op_;
    Tool* tool_ = nullptr;
    std::unique_ptr<TerminalConsole> console_;
    std::unique_ptr<RunReportWriter> report_;
    int keepAlive_ = 0; ///< the host's ticker while the keep-alive counter runs; 0: none
    bool inRun_ = false;
    bool quit_ = false;
};

} // namespace isp
