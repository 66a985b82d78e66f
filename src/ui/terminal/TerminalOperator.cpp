/*
 * Puts the program's questions to a person as text and reads the answers line by line from a
 * descriptor. Questions go to one stream, while errors and notes about missing answers go to the
 * other. On POSIX systems, pollLine takes input without blocking, and readLine repeats it between
 * waits on the host, so other events are still handled while a question is open. The USB list
 * works without such a wait: showUsbList prints it, takeUsbPick checks for a typed number whenever
 * called, and hideUsbList ends it. An input that ends, or a cancelled run, gives each question a
 * fixed outcome instead of a hang.
 */
#include "ui/terminal/TerminalOperator.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "platform/Host.h"

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace isp {
namespace {

/// What a typed answer means, in lower case; empty when it is none of the offered buttons.
std::optional<QuestionAnswer> answerOf(std::string text, bool yesToAll) {
    // Outer blanks and letter case do not matter: " Y " becomes "y". A blank line gives no answer,
    // which makes ask repeat its question.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (text == "y" || text == "yes") return QuestionAnswer::Yes;
    if (text == "n" || text == "no") return QuestionAnswer::No;
    if (yesToAll && (text == "a" || text == "all" || text == "yes to all")) return QuestionAnswer::YesToAll;
    return std::nullopt;
}

} // namespace

TerminalOperator::TerminalOperator(Host& host, std::ostream& out, std::ostream& err, int inputFd)
    : host_(host), out_(out), err_(err), inputFd_(inputFd) {}

TerminalOperator::~TerminalOperator() { host_.unwatch(inputWatch_); }

void TerminalOperator::watchInput(bool on) {
#ifndef _WIN32
    // An input at its end stays readable, so watching it would end every wait at once; after the
    // end the watch is never set again.
    on = on && !inputEnded_;
    // A watch number of 0 stands for no watch. Asking for the state already in place does nothing,
    // so callers need not keep track.
    if (on == (inputWatch_ != 0)) return;
    if (!on) {
        host_.unwatch(inputWatch_);
        inputWatch_ = 0;
        return;
    }
    // Ending the wait is all it is for: the wait it ends reads the input.
    inputWatch_ = host_.watch(inputFd_, Host::Readiness::Input, [] {});
#else
    (void)on;
#endif
}

void TerminalOperator::message(MessageKind kind, std::string_view text) {
    freshLine();
    const char* prefix = kind == MessageKind::Error ? "Error: " : kind == MessageKind::Warning ? "Warning: " : "";
    err_ << prefix << text << std::endl;
}

#ifndef _WIN32
// Delivers one line if it can be had without waiting. Bytes collect in pending_ until a line feed
// arrives, so half a line survives between calls. If "1\n2\n" arrives in one read, the first call
// returns "1" and the next returns "2" without touching the descriptor.
TerminalOperator::LinePoll TerminalOperator::pollLine(std::string& line) {
    for (;;) {
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return LinePoll::Line;
        }
        pollfd fd{inputFd_, POLLIN, 0};
        // The zero timeout makes this a mere check: with nothing to read, control goes back to the
        // caller, which decides whether to wait.
        if (::poll(&fd, 1, 0) <= 0) return LinePoll::Waiting;
        char buf[256];
        const ssize_t n = ::read(inputFd_, buf, sizeof buf);
        // A read error counts as the end of input. A last line without a line feed is still
        // delivered, and only the following call reports the end.
        if (n <= 0) {
            inputEnded_ = true;
            watchInput(false);
            if (pending_.empty()) return LinePoll::Ended;
            // The swap also empties pending_, provided the caller passes in an empty string, as
            // readLine and takeUsbPick do.
            line.swap(pending_);
            return LinePoll::Line;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}
#endif

std::optional<std::string> TerminalOperator::readLine() {
#ifndef _WIN32
    watchInput(true);
    std::optional<std::string> answer;
    for (;;) {
        // Cancelling is checked before each attempt, so an event that cancels the run during the
        // wait ends the question without a typed line. The result is then empty, just as at the
        // end of input; callers tell the two apart with isCancelled.
        if (isCancelled()) break;
        std::string line;
        const LinePoll poll = pollLine(line);
        if (poll == LinePoll::Line) answer = std::move(line);
        if (poll != LinePoll::Waiting) break;
        host_.waitForEvents(Host::kNoDeadline);
    }
    // The watch stays on only while a USB list is waiting for its number; otherwise typed text
    // would keep ending unrelated waits.
    watchInput(usbListSize_ != 0);
    return answer;
#else
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
#endif
}

std::optional<std::string> TerminalOperator::prompt(std::string_view text) {
    freshLine();
    out_ << text << std::flush;
    auto line = readLine();
    // Without an answer the cursor still stands behind the prompt, so its line is ended here.
    if (!line) out_ << "\n" << std::flush;
    return line;
}

// Called after a choice got no line: it ends the prompt's line and reports whether the cause was a
// cancelled run. False means the input ended, and the caller falls back on its default.
bool TerminalOperator::choiceStopped() {
    out_ << "\n" << std::flush;
    if (!isCancelled()) return false;
    err_ << "Stopped before a choice: cancelled." << std::endl;
    return true;
}

ChoiceAnswer TerminalOperator::choose(const ChoiceRequest& request) {
    const auto& pre = request.preselected;
    // A preselected index beyond the list counts as no default, so the items[*pre] accesses below
    // stay in range.
    const bool hasDefault = pre && *pre < request.items.size();
    freshLine();
    out_ << request.caption << "\n" << request.info << "\n";
    for (std::size_t i = 0; i < request.items.size(); ++i)
        out_ << (hasDefault && i == *pre ? "* " : "  ") << (i + 1) << ") " << request.items[i].text << "\n";
    if (hasDefault)
        out_ << "Number, empty for " << request.items[*pre].text << ", or c to cancel: " << std::flush;
    else
        out_ << "Number, or empty to cancel: " << std::flush;
    const auto line = readLine();
    if (!line) {
        if (choiceStopped()) return {};
        // Like a dialog closed with Enter: the preselected entry stands, so an unattended run goes on.
        if (hasDefault) {
            err_ << "No answer on the input: taking " << request.items[*pre].text << "." << std::endl;
            return {true, *pre};
        }
        err_ << "No answer on the input: cancelled." << std::endl;
        return {};
    }
    if (line->empty()) return hasDefault ? ChoiceAnswer{true, *pre} : ChoiceAnswer{};
    if (hasDefault && (*line == "c" || *line == "C")) return {};
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), n);
    // The whole line has to be a number from 1 to the item count: "3" gives index 2, while "0",
    // "2x" or a number too large for the type counts as accepted with nothing selected. That
    // differs from the default answer, which means cancelled.
    if (ec != std::errc() || end != line->data() + line->size() || n == 0 || n > request.items.size())
        return {true, std::nullopt};
    return {true, n - 1};
}

namespace {

/// The item numbers of a line such as "1 3 12", each within 1..count; nothing when any word
/// is not one.
std::optional<std::vector<std::size_t>> itemNumbers(const std::string& line, std::size_t count) {
    std::vector<std::size_t> numbers;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == ',' || line[at] == '\t') {
            ++at;
            continue;
        }
        std::size_t n = 0;
        auto [end, ec] = std::from_chars(line.data() + at, line.data() + line.size(), n);
        // One bad word refuses the whole line, so no tick changes by halves. In "12a" the 12 is
        // read first, then the scan stops at "a" and fails. A line of blanks gives an empty list
        // rather than a failure.
        if (ec != std::errc() || n == 0 || n > count) return std::nullopt;
        numbers.push_back(n - 1);
        at = static_cast<std::size_t>(end - line.data());
    }
    return numbers;
}

} // namespace

CheckListAnswer TerminalOperator::chooseChecked(const CheckListRequest& request) {
    // Ticks are changed in a copy, so the request stays as it was and cancelling needs no undoing.
    // The lambda refers to this copy and reports the ticks as they stand when it is called, for
    // disabled lines too.
    std::vector<CheckItem> items = request.items;
    auto answer = [&items] {
        CheckListAnswer a{true, {}};
        for (const CheckItem& item : items) a.checked.push_back(item.checked);
        return a;
    };
    freshLine();
    for (;;) {
        out_ << request.caption << "\n";
        for (std::size_t i = 0; i < items.size(); ++i)
            out_ << (items[i].enabled ? (items[i].checked ? "[x] " : "[ ] ") : " -  ") << (i + 1) << ") " << items[i].text
                 << "\n";
        out_ << "Numbers to tick or untick, a for all, n for none, empty for Ok, c to cancel: " << std::flush;
        const auto line = readLine();
        if (!line) {
            if (choiceStopped()) return {};
            // Unattended, the ticks proposed stand; with none, the list would only come back.
            const bool any = std::any_of(items.begin(), items.end(), [](const CheckItem& i) { return i.enabled && i.checked; });
            if (!any) {
                err_ << "No answer on the input and nothing ticked: cancelled." << std::endl;
                return {};
            }
            err_ << "No answer on the input: taking the ticked lines." << std::endl;
            return answer();
        }
        if (line->empty()) return answer();
        if (*line == "c" || *line == "C") return {};
        if (*line == "a" || *line == "A" || *line == "n" || *line == "N") {
            checkAllEnabled(items, *line == "a" || *line == "A");
            continue;
        }
        const auto numbers = itemNumbers(*line, items.size());
        if (!numbers) {
            err_ << "Not a line number: " << *line << std::endl;
            continue;
        }
        for (const std::size_t i : *numbers)
            if (items[i].enabled) items[i].checked = !items[i].checked;
    }
}

bool TerminalOperator::inputIsTerminal() const {
#ifndef _WIN32
    return ::isatty(inputFd_) != 0;
#else
    return ::_isatty(inputFd_) != 0;
#endif
}

std::optional<std::string> TerminalOperator::input(const InputRequest& request) {
    freshLine();
    out_ << request.caption << "\n" << request.prompt << "\n";
    // Free text is taken only from a terminal; a file or pipe cancels before anything is read,
    // leaving its lines for other questions.
    if (!inputIsTerminal()) {
        out_ << std::flush;
        err_ << "No terminal on the input to answer this question: cancelled." << std::endl;
        return std::nullopt;
    }
    out_ << (request.preset.empty() ? std::string() : "[" + request.preset + "] ") << "(end of input cancels): "
         << std::flush;
    auto line = readLine();
    if (!line) {
        out_ << "\n" << std::flush;
        err_ << (isCancelled() ? "Stopped before an answer: cancelled." : "End of input before an answer: cancelled.")
             << std::endl;
        return std::nullopt;
    }
    // An empty line accepts the preset, even when that is itself empty. Cancelling gives no value
    // at all, so callers can tell the two apart.
    if (line->empty()) return request.preset;
    return line;
}

QuestionAnswer TerminalOperator::ask(const Question& question) {
    freshLine();
    out_ << (question.type == QuestionType::Warning ? "Warning: " : "") << question.text << "\n";
    // A question with only an Ok button is a notice: it returns at once and reads nothing.
    if (question.buttons == QuestionButtons::Ok) {
        out_ << std::flush;
        return QuestionAnswer::Ok;
    }
    if (!inputIsTerminal()) {
        out_ << std::flush;
        err_ << "No terminal on the input to answer this question: taken as No." << std::endl;
        return QuestionAnswer::No;
    }
    const bool yesToAll = question.buttons == QuestionButtons::YesNoYesToAll;
    // Asks again until the answer is understood. The end of the input or a cancelled run leaves
    // the loop with No, so an unclear answer never passes for consent.
    for (;;) {
        out_ << (yesToAll ? "[y]es / [n]o / yes to [a]ll: " : "[y]es / [n]o: ") << std::flush;
        const auto line = readLine();
        if (!line) {
            err_ << (isCancelled() ? "Stopped before an answer: taken as No." : "End of input before an answer: taken as No.")
                 << std::endl;
            return QuestionAnswer::No;
        }
        if (const auto answer = answerOf(*line, yesToAll)) return *answer;
    }
}


// Prints the list and returns without waiting. The watch makes a typed line end the host's current
// wait, after which takeUsbPick can fetch it. The stored size marks the list as open and limits
// the numbers accepted.
void TerminalOperator::showUsbList(const std::vector<std::string>& names) {
    usbListSize_ = names.size();
    freshLine();
    out_ << "USB devices:\n";
    for (std::size_t i = 0; i < names.size(); ++i) out_ << "  " << (i + 1) << ") " << names[i] << "\n";
    out_ << "Number of the device to update: " << std::flush;
    watchInput(true);
}

std::optional<std::size_t> TerminalOperator::takeUsbPick() {
#ifndef _WIN32
    if (usbListSize_ == 0) return std::nullopt;
    std::string line;
    // No value means no pick yet, whether nothing was typed, the line is incomplete or the input
    // has ended; the caller can simply try again later.
    if (pollLine(line) != LinePoll::Line) return std::nullopt;
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    // With 3 devices, "3" gives index 2, while "0", "4" and "2x" only repeat the prompt with its
    // range.
    if (ec != std::errc() || end != line.data() + line.size() || n == 0 || n > usbListSize_) {
        out_ << "Number of the device to update (1 to " << usbListSize_ << "): " << std::flush;
        return std::nullopt;
    }
    return n - 1;
#else
    return std::nullopt;
#endif
}

void TerminalOperator::hideUsbList() {
    // A size of 0 closes the list: takeUsbPick then leaves the input alone, and readLine no longer
    // keeps the watch after a question.
    usbListSize_ = 0;
    watchInput(false);
}

} // namespace isp
