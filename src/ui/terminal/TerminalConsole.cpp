/*
 * Draws the current line of a status console on a stream, in one of two ways. Each notification
 * records what it knows about the line, such as its status field length, and then calls show,
 * which has render produce the text. A terminal gets the line rewritten in place with colours;
 * other output only ever grows, so show compares the new text with what was already printed.
 * finish closes the open line and may be called repeatedly, since it writes nothing when no line
 * is open.
 */
#include "ui/terminal/TerminalConsole.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/ConsolePalette.h"
#include "console/TAMStatus.h"

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace isp {

namespace {

constexpr int kPipedPercentStep = 10;
constexpr int kAssumedTerminalWidth = 80;
constexpr const char* kSgrReset = "\x1b[0m";
constexpr const char* kEraseToEnd = "\x1b[K";

struct Cell {
    char ch;
    std::uint8_t attr;
};

/// ANSI numbers its colours with red, green and blue as bits 0, 1 and 2, as the attribute does.
std::string sgrFor(std::uint8_t attr) {
    std::string params;
    if (ConsolePalette::IsBold(attr)) params = "1";
    // Colour 0 adds no parameter, leaving the default foreground. Bold with colour 2 gives "1;32",
    // and colour 2 alone gives "32".
    if (const int colour = attr & kAttrColourBits; colour != 0) {
        if (!params.empty()) params += ';';
        params += std::to_string(30 + colour);
    }
    return "\x1b[" + params + "m";
}

std::string plain(const std::vector<Cell>& cells) {
    std::string s;
    for (const Cell& c : cells) s += c.ch;
    return s;
}

std::string coloured(const std::vector<Cell>& cells) {
    std::string s;
    std::uint8_t current = 0;
    for (const Cell& c : cells) {
        if (c.attr != current) {
            // Colour sequences add up on a terminal, so the old attribute is reset before the next
            // one; otherwise bold would carry over into text that is not bold.
            if (current != 0) s += kSgrReset;
            if (c.attr != 0) s += sgrFor(c.attr);
            current = c.attr;
        }
        s += c.ch;
    }
    if (current != 0) s += kSgrReset;
    return s;
}

} // namespace

TerminalTraits DetectTerminal(int fd) {
#ifndef _WIN32
    // The default traits mean plain output with width 0, so lines sent to a file or pipe are not
    // cut.
    if (::isatty(fd) == 0) return {};
    winsize ws{};
    const int width = ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : kAssumedTerminalWidth;
    return {true, width};
#else
    (void)fd;
    return {};
#endif
}

void TerminalConsole::finish() {
    if (open_) out_ << '\n' << std::flush;
    open_ = false;
    shown_.clear();
}

void TerminalConsole::consoleCleared(const TAMStatus&) { finish(); }

void TerminalConsole::lineWritten(const TAMStatus& console, LineChange change) {
    if (change == LineChange::NewLine) finish();
    // The field length and the last printed percentage belong to the previous content of the line
    // and must not affect the new one.
    fieldLength_ = 0;
    printedPercent_ = -1;
    show(console);
}

void TerminalConsole::statusWritten(const TAMStatus& console, std::size_t fieldLength) {
    fieldLength_ = fieldLength;
    show(console);
}

void TerminalConsole::progressWritten(const TAMStatus& console, int percent, std::size_t fieldLength) {
    fieldLength_ = fieldLength;
    if (!traits_.isTerminal) {
        // The first percentage on a line is due at once. After 10 is printed, 11 to 19 are dropped
        // and 20 is due; 100 is due even after 95, but only once.
        const bool due = printedPercent_ < 0 || percent >= printedPercent_ + kPipedPercentStep ||
                         (percent == 100 && printedPercent_ != 100);
        if (!due) return;
        printedPercent_ = percent;
    }
    show(console);
}

std::string TerminalConsole::render(const TAMStatus& console) const {
    const ConsoleLine& line = console.Line(console.CurrentLine());
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < line.Text.size(); ++i) cells.push_back({line.Text[i], line.Attr[i]});

    // A line as wide as the display would wrap and defeat the carriage return; the last
    // column stays free.
    if (traits_.width > 0 && cells.size() > static_cast<std::size_t>(traits_.width - 1)) {
        const std::size_t fit = static_cast<std::size_t>(std::max(traits_.width - 1, 0));
        const std::size_t field = std::min(fieldLength_, std::min(fit, cells.size()));
        // Cells are cut from the middle so that the status field survives. With width 80, 100
        // cells and a field of 4, fit is 79: cells 75 to 95 go, leaving 75 of text and the last 4.
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(fit - field),
                    cells.end() - static_cast<std::ptrdiff_t>(field));
    }
    while (!cells.empty() && cells.back().ch == ' ') cells.pop_back();
    return traits_.isTerminal ? coloured(cells) : plain(cells);
}

void TerminalConsole::show(const TAMStatus& console) {
    const std::string text = render(console);
    if (traits_.isTerminal) {
        // The carriage return goes back over the old text, and the erase after the new text
        // removes what remains of a longer one.
        if (open_) out_ << '\r';
        out_ << text << kEraseToEnd;
    } else if (open_ && text.starts_with(shown_)) {
        // After "Write", the text "Write 10%" adds only " 10%". A following "Write 20%" does not
        // begin with what was printed, so it goes on a line of its own.
        out_ << text.substr(shown_.size());
        shown_ = text;
    } else {
        if (open_) out_ << '\n';
        out_ << text;
        shown_ = text;
    }
    open_ = true;
    out_ << std::flush;
}

} // namespace isp
