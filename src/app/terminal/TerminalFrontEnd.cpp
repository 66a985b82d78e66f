/*
 * Runs the program on a terminal: start-up, the run given on the command line, then a prompt loop
 * until the operator quits, input ends or the tool asks to terminate. run() connects the console,
 * the optional report writer and this listener to the tool, and disconnects them before it
 * returns. In between, the tool calls back through runStarted, runEnded and keepAliveChanged,
 * while Ctrl+C arrives in interrupted(). These callbacks share tool_, inRun_ and quit_, which
 * decide whether an interrupt stops a run or ends the program.
 */
#include "app/terminal/TerminalFrontEnd.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/InformationCommand.h"
#include "app/RunReport.h"
#include "app/RunRequest.h"
#include "app/Startup.h"
#include "firmware/FirmwareTexts.h"
#include "link/session/KeepAlive.h"
#include "programming/run/Tool.h"
#include "ui/terminal/InterruptSignal.h"
#include "ui/terminal/TerminalConsole.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace isp {
namespace {

constexpr int kKeepAliveTickMs = 100;

// Only ASCII a to z change, whatever the locale; other bytes pass through as they are.
std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

/// The whole exit code in words: POSIX hands only its low byte to the caller.
std::string exitCodeLine(std::uint32_t code) {
    // Code 19457 (0x4C01) reads as result 1, option letter 'L': the low byte is the result, the
    // next byte the letter. Higher bits show only in the whole number.
    std::string line = "Exit code " + std::to_string(code) + ": result " + std::to_string(code & 0xFFu);
    const auto letter = static_cast<char>((code >> 8) & 0xFFu);
    if (letter != 0) line += std::string(", option letter '") + letter + "'";
    return line;
}

} // namespace

TerminalFrontEnd::TerminalFrontEnd(Host& host, std::ostream& out, std::ostream& err)
    : host_(host), out_(out), err_(err), op_(host, out, err) {
    op_.setCancelCheck([this] { return answerCancelled(); });
}

// The ticker's callback holds this object, so it must not outlive it, even when run() is left by
// an exception.
TerminalFrontEnd::~TerminalFrontEnd() { host_.stopTicking(keepAlive_); }

void TerminalFrontEnd::runStarted() { inRun_ = true; }

void TerminalFrontEnd::keepAliveChanged(bool running) {
    // Ticking only while the counter runs keeps an idle terminal asleep; a restart would move
    // the phase of a timer that runs already.
    if (!running) {
        host_.stopTicking(keepAlive_);
        keepAlive_ = 0;
    } else if (keepAlive_ == 0) {
        keepAlive_ = host_.startTicking(kKeepAliveTickMs, [this] {
            if (tool_ != nullptr) KeepAliveTick(*tool_);
        });
    }
}

void TerminalFrontEnd::runEnded() {
    inRun_ = false;
    console_->finish();
    out_ << exitCodeLine(tool_->run.exitCode) << std::endl;
    if (report_ && !report_->lastError().empty()) err_ << "isp: the report was not written: " << report_->lastError() << std::endl;
}

bool TerminalFrontEnd::answerCancelled() const {
    // During a run only the stop request counts; outside one, only quit_.
    return inRun_ ? tool_ != nullptr && tool_->run.stopRequested : quit_;
}

void TerminalFrontEnd::interrupted() {
    // Still reachable at the end of run(): tool_ is cleared while the local InterruptSignal
    // exists.
    if (tool_ == nullptr) return;
    if (!inRun_) {
        quit_ = true;
        return;
    }
    // endNow does not return, so the lines below serve the first Ctrl+C of a run only.
    if (tool_->run.stopRequested) endNow("Stopped again: the program ends now.");
    tool_->run.requestStop();
    console_->finish();
    err_ << "Stop requested; the run ends at its next wait (Ctrl+C again ends the program at once)." << std::endl;
}

// _Exit runs no destructors and no exit handlers, so the port, the record and the buffered output
// are dealt with by hand first.
void TerminalFrontEnd::endNow(const char* why) {
    console_->finish();
    err_ << why << std::endl;
    tool_->serial.RSdone();
    if (report_) report_->runEnded();
    out_ << exitCodeLine(tool_->run.exitCode) << std::endl;
    out_.flush();
    err_.flush();
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(tool_->run.exitCode & 0xFFu));
}

bool TerminalFrontEnd::idlePrompt() {
    for (;;) {
        const auto answer = op_.prompt("[p]rogram, [i]nformation or [q]uit: ");
        // No answer ends the program; an unknown word asks again.
        if (!answer) return false;
        const std::string word = upperCase(*answer);
        if (word == "P" || word == "PROGRAM") {
            IprogramClick(*tool_);
            // True sends control back to run(), which checks for termination before prompting
            // again.
            return true;
        }
        if (word == "I" || word == "INFORMATION") {
            out_ << InformationTextForTerminal(*tool_) << std::flush;
            return true;
        }
        if (word == "Q" || word == "QUIT") return false;
    }
}

int TerminalFrontEnd::run(Tool& tool, const std::optional<std::filesystem::path>& reportPath) {
    tool_ = &tool;
#ifndef _WIN32
    console_ = std::make_unique<TerminalConsole>(out_, DetectTerminal(STDOUT_FILENO));
#else
    console_ = std::make_unique<TerminalConsole>(out_, TerminalTraits{});
#endif
    tool.console.attach(*console_);
    op_.setBeforeOutput([this] { console_->finish(); });
    tool.console.AMinit();
    if (reportPath) {
        report_ = std::make_unique<RunReportWriter>(tool, *reportPath);
        tool.console.attach(*report_);
        tool.runListeners.push_back(report_.get());
    }
    tool.runListeners.push_back(this);

    InterruptSignal interrupt(host_, [this] { interrupted(); });
    // The counter may already be running before this listener joined, so its present state is
    // taken over here.
    keepAliveChanged(tool.link.idleTicks != 0);

    const bool loaded = startUp(tool);
    if (!tool.terminateRequested && !quit_) {
        for (const auto& line : tool.firmware.lines) out_ << line << "\n";
        if (loaded) {
            std::string label = op_.versionLabel();
            removeFirstLineBreak(label);
            out_ << "Loaded: " << label << "\n";
        } else {
            out_ << texts::kNoFirmwareLoaded << "\n";
        }
        out_ << std::flush;
        const auto& args = tool.args;
        // OVERWRITE, in upper or lower case, is the one word accepted here without a valid port
        // number.
        if (!args.empty() && !tool.run.commandLine.comNumberValid && upperCase(args[0]) != "OVERWRITE")
            err_ << "isp: \"" << args[0] << "\" is neither a port number from 1 to 256 nor a device path: "
                 << "no run started" << std::endl;
        startCommandLineRun(tool, loaded);
    }
    // Without a firmware the window would stay with every control disabled: nothing to wait for.
    while (loaded && !tool.terminateRequested && !quit_ && idlePrompt()) {
    }

    if (report_) {
        report_->writeIfNothingRan();
        if (!report_->lastError().empty()) err_ << "isp: the report was not written: " << report_->lastError() << std::endl;
    }
    // Stops the ticker while tool_ is still set.
    keepAliveChanged(false);
    console_->finish();
    // The tool belongs to the caller and keeps plain pointers, so each one registered above is
    // taken out again.
    std::erase(tool.runListeners, this);
    if (report_) {
        std::erase(tool.runListeners, report_.get());
        tool.console.detach(*report_);
    }
    tool.console.detach(*console_);
    tool_ = nullptr;
    return static_cast<int>(tool.run.exitCode);
}

} // namespace isp
