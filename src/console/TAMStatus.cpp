/*
 * Keeps the text grid and tells the attached views of its changes. PutLine rewrites the whole
 * current line, then AMstatus and AMprogress lay a field over its right end through putField. Each
 * of them changes the model first, notifies the views next and sets the title last, so a view that
 * is handed the console finds the finished line.
 */
#include "console/TAMStatus.h"

#include <algorithm>
#include <cstdint>

namespace isp {

namespace {

std::string_view cutShort(std::string_view text) { return text.substr(0, TAMStatus::kMaxText); }

/// The part of a line the title shows: everything before the first colon.
std::string_view beforeColon(std::string_view text) { return text.substr(0, text.find(':')); }

/// Cells of the grid: how many whole cells fit, none when the cell has no size.
int cellsThatFit(int pixels, int cell, int limit) {
    if (cell <= 0 || pixels <= 0) return 0;
    return std::min(pixels / cell, limit);
}

} // namespace

TAMStatus::TAMStatus() : title_(caption_) { AMinit(); }

void TAMStatus::setCaption(std::string_view caption) {
    caption_ = cutShort(caption);
    setTitle(caption_);
}

void TAMStatus::attach(ConsoleView& view) {
    // A view attached twice is still told once. The pointers are not owned, and notify walks
    // views_ itself, so a view must not attach or detach from inside a call.
    if (std::find(views_.begin(), views_.end(), &view) == views_.end()) views_.push_back(&view);
}

void TAMStatus::detach(ConsoleView& view) { std::erase(views_, &view); }

void TAMStatus::AMinit() {
    palette_ = MakeConsolePalette(system_.face, system_.text);
    AMclear();
}

// The default geometry gives 672 / 8 = 84 columns and 208 / 16 = 13 rows. lastText_ and
// lastPercent_ keep their values, because the first AMadd afterwards replaces both.
void TAMStatus::AMclear() {
    lastStatus_.clear();
    charWidth_ = geometry_.cellWidth;
    charHeight_ = geometry_.cellHeight;
    columns_ = cellsThatFit(geometry_.controlWidth, charWidth_, kMaxColumns);
    rows_ = cellsThatFit(geometry_.controlHeight, charHeight_, kMaxRows);
    lines_.assign(static_cast<std::size_t>(rows_), ConsoleLine{});
    currentLine_ = 0;
    notify([&](ConsoleView& v) { v.consoleCleared(*this); });
}

void TAMStatus::PutLine(std::string_view text, bool advance, bool append) {
    // No line to write on: a grid smaller than one cell, or a rewrite before the first line.
    if (rows_ == 0 || (!advance && currentLine_ == 0)) return;
    lastStatus_.clear();
    // On a full grid currentLine_ stays at rows_ and the top line moves to the bottom, where its
    // old text and attributes are overwritten below.
    if (advance) {
        if (currentLine_ < rows_)
            ++currentLine_;
        else
            std::rotate(lines_.begin(), lines_.begin() + 1, lines_.end());
    }
    // lastText_ holds the text without padding or status word, so an append continues right after
    // the written text and wipes a status already shown.
    std::string full = append ? lastText_ + std::string(text) : std::string(text);
    full.resize(std::min(full.size(), kMaxText));
    lastText_ = full;

    const auto columns = static_cast<std::size_t>(columns_);
    if (full.size() < columns) full.resize(columns, ' ');
    ConsoleLine& line = current();
    line.Text = full.substr(0, columns);
    line.Attr.fill(0);
    // Low enough that 0 percent is drawn on a fresh line for any step up to 100.
    lastPercent_ = -100;

    const LineChange change = advance ? LineChange::NewLine : append ? LineChange::Appended : LineChange::Replaced;
    notify([&](ConsoleView& v) { v.lineWritten(*this, change); });
    setTitle(caption_ + " - " + std::string(beforeColon(full)));
}

std::size_t TAMStatus::putField(std::string_view field) {
    field = field.substr(0, static_cast<std::size_t>(columns_));
    std::string& text = current().Text;
    text.replace(text.size() - field.size(), field.size(), field);
    return field.size();
}

void TAMStatus::AMstatus(std::string_view text, int width, std::uint8_t attribute) {
    if (currentLine_ == 0) return;
    lastStatus_ = cutShort(text);

    const auto columns = static_cast<std::size_t>(columns_);
    std::string field(lastStatus_.substr(0, columns));
    const std::size_t aligned = std::min(columns, static_cast<std::size_t>(std::max(width, 0)));
    // With width 6, "OK" gets four blanks in front; "Failed" already fills the width and grows to
    // 8 cells in the loop below, which stops at the grid's width.
    if (field.size() < aligned) field.insert(0, aligned - field.size(), ' ');
    // At least two blanks between the line's text and the word.
    while (field.size() < columns && field.rfind("  ", 0) != 0) field.insert(0, 1, ' ');

    const std::size_t length = putField(field);
    auto& attr = current().Attr;
    std::fill(attr.begin() + static_cast<std::ptrdiff_t>(columns - length), attr.begin() + static_cast<std::ptrdiff_t>(columns),
              attribute);
    notify([&](ConsoleView& v) { v.statusWritten(*this, length); });
    setTitle(caption_);
}

void TAMStatus::AMprogress(std::int32_t value, std::int32_t total, std::int32_t step) {
    if (currentLine_ == 0) return;
    // Widened: byte counts times 100 overflow 32 bits on the largest images.
    const std::int64_t raw = total != 0 ? std::int64_t{value} * 100 / total : std::int64_t{value};
    const int percent = static_cast<int>(std::clamp<std::int64_t>(raw, 0, 100));
    // A skipped call leaves lastPercent_ alone, so small rises add up: with step 5 after 10, 14 is
    // skipped and 15 is drawn.
    if (std::int64_t{percent} - lastPercent_ < step) return;

    lastPercent_ = percent;
    lastStatus_ = std::to_string(percent) + "%";
    const std::size_t length = putField(lastStatus_);
    notify([&](ConsoleView& v) { v.progressWritten(*this, percent, length); });

    const std::string_view rest = std::string_view(current().Text).substr(0, current().Text.size() - length);
    setTitle(caption_ + " - " + lastStatus_ + " - " + std::string(beforeColon(rest)));
}

void TAMStatus::setTitle(std::string title) {
    // Views hear of a title only when it differs from the last one.
    if (title == title_) return;
    title_ = std::move(title);
    notify([&](ConsoleView& v) { v.titleChanged(title_); });
}

} // namespace isp
