#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsolePalette.h"
#include "console/ConsoleView.h"

namespace isp {

/// One line of the grid.
struct ConsoleLine {
    std::string Text;                     ///< the characters shown, padded to the grid's width
    std::array<std::uint8_t, 255> Attr{}; ///< Attr[i] is the attribute of Text[i]
};

/// The pixel sizes a view measures: its control and one character cell of its font.
struct ConsoleGeometry {
    int controlWidth = 672;
    int controlHeight = 208;
    int cellWidth = 8;
    int cellHeight = 16;
};

/// The system colours a view reports; the palette is derived from them at `AMinit`.
struct SystemColours {
    Rgb face{0xF0, 0xF0, 0xF0};
    Rgb text{0x00, 0x00, 0x00};
};

/// The status console: a fixed-pitch text grid in which every step of a run writes one line
/// and ends it with a status word in colour. It keeps the text, the attributes and the
/// application title; views attached to it draw them.
///
/// Lines are numbered from 1; `CurrentLine` 0 means no line has been written since the last
/// `AMclear`, and until then `AMstatus`, `AMprogress`, `AMrep` and `AMins` do nothing. Texts
/// are byte strings of at most 255 bytes; longer ones are cut.
class TAMStatus {
public:
    static constexpr std::size_t kMaxText = 255;
    static constexpr int kMaxColumns = 255;
    static constexpr int kMaxRows = 256;

    /// An empty grid measured from the default geometry, titled "ISP".
    TAMStatus();

    /// Used by the next `AMinit`.
    void setSystemColours(SystemColours colours) { system_ = colours; }
    /// Used by the next `AMclear`; a view sets it whenever its size or font changes.
    void setGeometry(ConsoleGeometry geometry) { geometry_ = geometry; }
    /// The main window's caption: it becomes the application title and leads every later one.
    void setCaption(std::string_view caption);

    /// Views are told of every change until detached; a view must outlive its attachment.
    void attach(ConsoleView& view);
    void detach(ConsoleView& view);

    /// Derives the palette from the system colours, then `AMclear`.
    void AMinit();
    /// Measures the grid from the geometry and empties it.
    void AMclear();
    /// Starts a new line; when the grid is full the top line scrolls away.
    void AMadd(std::string_view text) { PutLine(text, true, false); }
    /// Replaces the text of the current line.
    void AMrep(std::string_view text) { PutLine(text, false, false); }
    /// Appends to the text of the current line.
    void AMins(std::string_view text) { PutLine(text, false, true); }
    /// Writes `text` at the right end of the current line, right-aligned in at least `width`
    /// cells and at least two blanks away from the line's text, all in `attribute`.
    void AMstatus(std::string_view text, int width, std::uint8_t attribute);
    /// Writes value/total as a percentage at the right end of the current line (value itself
    /// when total is 0; clamped to 0..100). Draws only when it rose by at least `step` since
    /// the last percentage on this line.
    void AMprogress(std::int32_t value, std::int32_t total, std::int32_t step);

    [[nodiscard]] const std::string& LastStatus() const { return lastStatus_; }
    [[nodiscard]] const std::string& LastText() const { return lastText_; }
    [[nodiscard]] int CurrentLine() const { return currentLine_; }
    [[nodiscard]] int Rows() const { return rows_; }
    [[nodiscard]] int Columns() const { return columns_; }
    [[nodiscard]] int LastPercent() const { return lastPercent_; }
    [[nodiscard]] int CharWidth() const { return charWidth_; }
    [[nodiscard]] int CharHeight() const { return charHeight_; }
    [[nodiscard]] const ConsoleGeometry& Geometry() const { return geometry_; }
    [[nodiscard]] const ConsolePalette& Palette() const { return palette_; }
    [[nodiscard]] const std::string& Title() const { return title_; }

    /// Line `row`, 1..Rows.
    [[nodiscard]] const ConsoleLine& Line(int row) const { return lines_.at(static_cast<std::size_t>(row - 1)); }

private:
    void PutLine(std::string_view text, bool advance, bool append);
    ConsoleLine& current() { return lines_[static_cast<std::size_t>(currentLine_ - 1)]; }
    /// Puts `field` over the right end of the current line and returns how many cells it took.
    std::size_t putField(std::string_view field);
    void setTitle(std::string title);

    template <typename Call>
    void notify(Call call) {
        for (ConsoleView* v : views_) call(*v);
    }

    SystemColours system_;
    ConsoleGeometry geometry_;
    ConsolePalette palette_;
    std::string caption_ = "ISP";
    std::vector<ConsoleView*> views_;

    std::string lastStatus_;
    std::string lastText_;
    std::string title_;
    int charWidth_ = 0;
    int charHeight_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    int currentLine_ = 0;
    int lastPercent_ = -100;
    std::vector<ConsoleLine> lines_;
};

} // namespace isp
