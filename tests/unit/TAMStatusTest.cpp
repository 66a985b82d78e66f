#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/TAMStatus.h"
#include "support/ConsoleRecorder.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::ConsoleRecorder;
using test::trimmedLine;

/// Columns 1..n of a line, as the console numbers them.
std::string columns(const TAMStatus& c, int first, int last) {
    // Both bounds are inclusive and count from 1: columns 78 to 84 become offset 77 and length 7.
    // It needs a current line whose text reaches the first column, since substr throws beyond the
    // end.
    return c.Line(c.CurrentLine()).Text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}
// Attributes are indexed from 0, so column 84 is read at index 83.
std::uint8_t attrAt(const TAMStatus& c, int column) { return c.Line(c.CurrentLine()).Attr[static_cast<std::size_t>(column - 1)]; }

TEST(TAMStatusGrid, MeasuresColumnsAndRowsFromControlAndCell) {
    struct Case {
        ConsoleGeometry geometry;
        int columns, rows;
    };
    // Whole cells count: 672 / 8 = 84, 672 / 7 = 96, and 208 / 15 gives 13 with a remainder.
    // Columns stop at 255 and rows at 256. A cell size of zero must give an empty grid rather than
    // a division by zero.
    const std::vector<Case> cases{
        {{672, 208, 8, 16}, 84, 13},
        {{672, 208, 7, 15}, 96, 13},
        {{4000, 208, 8, 16}, 255, 13},   // 500 columns do not fit a short string
        {{672, 8000, 8, 16}, 84, 256},   // nor 500 rows the line array
        {{7, 15, 8, 16}, 0, 0},          // smaller than one cell
        {{672, 208, 0, 0}, 0, 0},        // an unmeasured font
    };
    for (const auto& c : cases) {
        TAMStatus console;
        console.setGeometry(c.geometry);
        console.AMclear();
        EXPECT_EQ(console.Columns(), c.columns) << c.geometry.controlWidth << "/" << c.geometry.cellWidth;
        EXPECT_EQ(console.Rows(), c.rows) << c.geometry.controlHeight << "/" << c.geometry.cellHeight;
        EXPECT_EQ(console.CurrentLine(), 0);
    }
}

TEST(TAMStatusGrid, FourteenthLineScrollsTheFirstAwayWithItsAttributes) {
    TAMStatus console;
    ASSERT_EQ(console.Rows(), 13);
    for (int i = 1; i <= 13; ++i) {
        console.AMadd("line " + std::to_string(i));
        if (i == 2) console.AMstatus("ok", 4, AttrBoldGreen);
    }
    EXPECT_EQ(console.CurrentLine(), 13);
    EXPECT_EQ(trimmedLine(console, 1), "line 1");

    console.AMadd("line 14");
    EXPECT_EQ(console.CurrentLine(), 13);
    // The status keeps its place at the right: 6 characters, 76 blanks and "ok" make 84.
    EXPECT_EQ(trimmedLine(console, 1), "line 2" + std::string(76, ' ') + "ok");
    EXPECT_EQ(console.Line(1).Attr[83], AttrBoldGreen);
    EXPECT_EQ(trimmedLine(console, 12), "line 13");
    EXPECT_EQ(trimmedLine(console, 13), "line 14");
    // The row that scrolling frees must start with attribute 0, not with leftovers of the line
    // that stood there.
    EXPECT_EQ(console.Line(13).Attr[83], 0);
}

TEST(TAMStatusGrid, LinesArePaddedOrCutToTheWidth) {
    TAMStatus console;
    console.AMadd("short");
    EXPECT_EQ(console.Line(1).Text, "short" + std::string(79, ' '));
    console.AMadd(std::string(100, 'x'));
    EXPECT_EQ(console.Line(2).Text, std::string(84, 'x'));
    EXPECT_EQ(console.LastText(), std::string(100, 'x')); // kept whole for a later AMins
}

TEST(TAMStatusGrid, TextsAreCutAt255Bytes) {
    TAMStatus console;
    console.AMadd(std::string(300, 'a'));
    EXPECT_EQ(console.LastText().size(), 255u);
    console.AMrep(std::string(250, 'b'));
    // 250 plus 10 would make 260, so half of the digits are dropped. The limit applies to the
    // stored text, which may be far longer than the 84 columns shown.
    console.AMins("0123456789");
    EXPECT_EQ(console.LastText(), std::string(250, 'b') + "01234");
    console.AMstatus(std::string(300, 's'), 0, 0);
    EXPECT_EQ(console.LastStatus().size(), 255u);
}

TEST(TAMStatusLine, InsAppendsToTheCurrentLineAndRepReplacesIt) {
    TAMStatus console;
    console.AMadd("Erasing");
    console.AMins(" flash");
    console.AMins("...");
    EXPECT_EQ(console.CurrentLine(), 1);
    EXPECT_EQ(trimmedLine(console, 1), "Erasing flash...");

    // Gives AMrep something to remove: it must reset the stored status and the attributes as well
    // as the text.
    console.AMstatus("error", 0, AttrBoldRed);
    console.AMrep("Retrying");
    EXPECT_EQ(console.CurrentLine(), 1);
    EXPECT_EQ(trimmedLine(console, 1), "Retrying");
    EXPECT_EQ(console.Line(1).Attr[83], 0) << "a rewritten line starts in attribute 0";
    EXPECT_EQ(console.LastStatus(), "");
}

TEST(TAMStatusLine, StatusSitsAtTheRightEndWithTwoBlanksAndItsAttribute) {
    struct Case {
        std::string text;
        int width;
        std::uint8_t attribute;
        int firstColumn; // where the field with its blanks begins
        std::string field;
    };
    // Two blanks go before the text unless it brings its own, then the field is filled on the left
    // to the width. "error" becomes 7 wide and starts at 84 - 7 + 1 = 78; "protected" becomes 11,
    // is filled to 12 and starts at 73. A width of 200 is held to 84.
    const std::vector<Case> cases{
        {"ok", 4, AttrNormal, 81, "  ok"},
        {"error", 0, AttrBoldRed, 78, "  error"},
        {"protected", 12, AttrBoldBlue, 73, "   protected"},
        {"  x", 0, AttrRed, 82, "  x"},                       // blanks of its own count
        {"wide", 200, AttrBold, 1, std::string(80, ' ') + "wide"}, // width stops at the line
    };
    for (const auto& c : cases) {
        TAMStatus console;
        // Dots make it visible which columns the status field overwrote and which it left alone.
        console.AMadd(std::string(84, '.'));
        console.AMstatus(c.text, c.width, c.attribute);
        EXPECT_EQ(columns(console, c.firstColumn, 84), c.field) << c.text;
        for (int col = c.firstColumn; col <= 84; ++col) EXPECT_EQ(attrAt(console, col), c.attribute) << c.text << " col " << col;
        // A field that starts in column 1 has nothing to its left to check.
        if (c.firstColumn > 1) {
            EXPECT_EQ(columns(console, 1, c.firstColumn - 1), std::string(static_cast<std::size_t>(c.firstColumn - 1), '.')) << c.text;
            EXPECT_EQ(attrAt(console, c.firstColumn - 1), 0) << c.text;
        }
        EXPECT_EQ(console.LastStatus(), c.text);
    }
}

TEST(TAMStatusLine, StatusLongerThanTheLineFillsIt) {
    TAMStatus console;
    console.AMadd("step");
    // A text wider than the line shows no leading blanks; its first 84 characters fill the row,
    // while LastStatus keeps all 90.
    console.AMstatus(std::string(90, 'e'), 0, AttrRed);
    EXPECT_EQ(console.Line(1).Text, std::string(84, 'e'));
    EXPECT_EQ(console.LastStatus(), std::string(90, 'e'));
}

TEST(TAMStatusProgress, WritesTheClampedPercentage) {
    struct Case {
        std::int32_t value, total;
        std::string field;
    };
    // 50 of 200 is 25, and 199 of 200 is 99.5, shown as 99. A total of 0 means that the value is
    // already a percentage. Results are held between 0 and 100, and 100 is reached only when value
    // and total meet, as the last case shows.
    const std::vector<Case> cases{
        {50, 200, "25%"},
        {5, 0, "5%"},
        {300, 200, "100%"},
        {-5, 200, "0%"},
        {199, 200, "99%"},                      // rounds down
        {2'000'000'000, 2'000'000'000, "100%"}, // value × 100 would overflow 32 bits
        {1'051'711, 1'051'712, "99%"},
    };
    for (const auto& c : cases) {
        TAMStatus console;
        console.AMadd("Writing");
        console.AMprogress(c.value, c.total, 1);
        const std::string& text = console.Line(1).Text;
        // Just the tail is compared, because progress brings no leading blanks and leaves the
        // columns to its left as they were.
        EXPECT_EQ(text.substr(84 - c.field.size()), c.field) << c.value << "/" << c.total;
        EXPECT_EQ(text.size(), 84u);
        EXPECT_EQ(console.LastStatus(), c.field);
    }
}

TEST(TAMStatusProgress, DrawsOnlyWhenThePercentageRoseByTheStep) {
    TAMStatus console;
    ConsoleRecorder rec;
    console.AMadd("Writing");
    // Attached after AMadd so that the events of the new line stay out of the record.
    console.attach(rec);

    console.AMprogress(50, 200, 1);
    console.AMprogress(50, 200, 1); // same percentage: nothing
    ASSERT_EQ(rec.events.size(), 2u);
    // The second number is the width of the field: 3 for "25%", 2 for "0%". One drawn percentage
    // yields a progress event and a title event; a skipped one yields neither.
    EXPECT_EQ(rec.events[0], "progress 25 3");
    EXPECT_EQ(rec.events[1].substr(0, 25), "title ISP - 25% - Writing");

    rec.events.clear();
    // 58 of 200 is 29, which is 4 above the drawn 25 and short of the step of 5. The comparison is
    // with the last drawn value, so 60 of 200, which is 30, is drawn.
    console.AMprogress(58, 200, 5); // 29: only 4 more
    console.AMprogress(20, 200, 1); // falls back: never drawn
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(console.LastPercent(), 25);
    console.AMprogress(60, 200, 5);
    EXPECT_EQ(console.LastPercent(), 30);

    console.AMadd("Verifying"); // a new line draws its first percentage whatever it is
    // With -100 as the last percentage, even 0 is a rise of 100, so a first value is drawn for
    // steps up to 100.
    EXPECT_EQ(console.LastPercent(), -100);
    rec.events.clear();
    console.AMprogress(0, 200, 1);
    EXPECT_EQ(rec.events.front(), "progress 0 2");
}

TEST(TAMStatusProgress, KeepsTheAttributesOfTheLine) {
    TAMStatus console;
    console.AMadd("Writing");
    console.AMstatus("error", 0, AttrBoldRed);
    console.AMprogress(1, 1, 1);
    // The status held columns 78 to 84 as "  error". "100%" covers 81 to 84, leaving the blanks
    // and the 'e', and the red stays because progress writes no attributes.
    EXPECT_EQ(columns(console, 78, 84), "  e100%");
    EXPECT_EQ(attrAt(console, 84), AttrBoldRed);
}

TEST(TAMStatusLifecycle, StatusProgressAndRewritesAfterClearChangeNothing) {
    TAMStatus console;
    console.AMadd("before");
    console.AMstatus("ok", 4, 0);
    console.AMclear();
    ConsoleRecorder rec;
    // Attached after the clear, so the empty record below speaks for the four ignored calls alone.
    console.attach(rec);
    const std::string titleBefore = console.Title();

    console.AMstatus("ok", 4, AttrBoldGreen);
    console.AMprogress(1, 2, 1);
    console.AMrep("lost");
    console.AMins("lost");

    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(console.CurrentLine(), 0);
    EXPECT_EQ(console.LastStatus(), "");
    EXPECT_EQ(console.Title(), titleBefore);
    // Cleared rows hold empty text, not 84 blanks; a row is padded once it is written.
    for (int row = 1; row <= console.Rows(); ++row) EXPECT_EQ(console.Line(row).Text, "") << row;
}

TEST(TAMStatusLifecycle, GridSmallerThanOneCellIgnoresEveryWrite) {
    TAMStatus console;
    console.setGeometry({4, 4, 8, 16});
    console.AMclear();
    console.AMadd("nothing");
    console.AMstatus("ok", 4, 0);
    console.AMprogress(1, 2, 1);
    EXPECT_EQ(console.CurrentLine(), 0);
    EXPECT_EQ(console.LastStatus(), "");
}

TEST(TAMStatusTitle, FollowsTheCurrentLineUpToItsFirstColon) {
    TAMStatus console;
    EXPECT_EQ(console.Title(), "ISP");

    // The second colon plays no part: the title ends before the first.
    console.AMadd("Port: COM1: open");
    EXPECT_EQ(console.Title(), "ISP - Port");

    // A status ends the step, so the title falls back to the bare caption until the next line
    // begins.
    console.AMstatus("ok", 4, 0);
    EXPECT_EQ(console.Title(), "ISP");

    console.AMadd("Writing memory");
    EXPECT_EQ(console.Title(), "ISP - Writing memory" + std::string(70, ' ')) << "the padded line, as the grid shows it";

    // After the rewrite the line has no status, so progress can put its percentage, 1 of 4 or 25%,
    // between caption and text.
    console.AMrep("Block: 7");
    console.AMprogress(1, 4, 1);
    EXPECT_EQ(console.Title(), "ISP - 25% - Block");

    console.setCaption("Service");
    console.AMadd("Done");
    EXPECT_EQ(console.Title().substr(0, 14), "Service - Done");
}

TEST(TAMStatusViews, AreToldOfEveryChangeUntilDetached) {
    TAMStatus console;
    ConsoleRecorder rec;
    console.attach(rec);
    console.attach(rec); // once only

    console.AMadd("A: one");
    console.AMins(" two");
    console.AMrep("A: three");
    console.AMstatus("error", 0, AttrBoldRed);
    console.AMclear();
    // AMins and AMrep leave the part before the colon at "A", so the title does not change and no
    // title event follows. The same holds for AMclear, since the status has already put the title
    // back to "ISP".
    EXPECT_EQ(rec.events, (std::vector<std::string>{"line new", "title ISP - A", "line appended", "line replaced",
                                                   "status 7", "title ISP", "cleared"}));

    console.detach(rec);
    console.AMadd("unseen");
    EXPECT_EQ(rec.events.size(), 7u);
}

TEST(ConsolePaletteRule, PicksColoursByTheBrightnessOfTheFace) {
    struct Case {
        Rgb face;
        std::uint8_t level;
    };
    // The three channels are added and compared with 672: three times 0xC0 is 576 and gets full
    // 0xFF, 224 + 224 + 225 = 673 gets the darker 0xD0. Black belongs to the first group.
    const std::vector<Case> cases{
        {{0xC0, 0xC0, 0xC0}, 0xFF},
        {{224, 224, 224}, 0xFF}, // 672 exactly still counts as dark
        {{224, 224, 225}, 0xD0},
        {{0xF0, 0xF0, 0xF0}, 0xD0},
        {{0x00, 0x00, 0x00}, 0xFF},
    };
    for (const auto& c : cases) {
        const ConsolePalette p = MakeConsolePalette(c.face, {0, 0, 0});
        EXPECT_EQ(p.RedValue, (Rgb{c.level, 0, 0})) << int(c.face.blue);
        EXPECT_EQ(p.GreenValue, (Rgb{0, c.level, 0})) << int(c.face.blue);
        EXPECT_EQ(p.BlueValue, (Rgb{0, 0, c.level})) << int(c.face.blue);
    }
}

TEST(ConsolePaletteRule, ShadeIsSevenEighthsFaceAndOneEighthText) {
    const ConsolePalette p = MakeConsolePalette({0xF0, 0x80, 0x10}, {0x00, 0xFF, 0x10});
    // Red is 7 * 240 / 8 = 210. Green is (7 * 128 + 255) / 8 = 143.875, cut to 143. Blue is 16 in
    // both colours and stays 16.
    EXPECT_EQ(p.ShadeColor, (Rgb{210, 143, 16}));
    EXPECT_EQ(p.FaceRGB, (Rgb{0xF0, 0x80, 0x10}));
}

TEST(ConsolePaletteRule, AttributeColoursCombineTheirBits) {
    const Rgb text{0x11, 0x22, 0x33};
    const ConsolePalette p = MakeConsolePalette({0xF0, 0xF0, 0xF0}, text);
    struct Case {
        std::uint8_t attr;
        Rgb colour;
        bool bold;
    };
    // The bright face sets the level to 0xD0. The text colour applies when no colour bit is set,
    // bold or not; once one is set, channels without their bit are 0. So 3 lights red and green,
    // and 7 lights all three.
    const std::vector<Case> cases{
        {AttrNormal, text, false},           {AttrRed, {0xD0, 0, 0}, false},
        {AttrBold, text, true},              {AttrBoldRed, {0xD0, 0, 0}, true},
        {AttrBoldGreen, {0, 0xD0, 0}, true}, {AttrBoldBlue, {0, 0, 0xD0}, true},
        {3, {0xD0, 0xD0, 0}, false},         {7, {0xD0, 0xD0, 0xD0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p.ColourOf(c.attr), c.colour) << int(c.attr);
        EXPECT_EQ(ConsolePalette::IsBold(c.attr), c.bold) << int(c.attr);
    }
}

TEST(ConsolePaletteRule, InitTakesTheSystemColours) {
    TAMStatus console;
    console.setSystemColours({{0x40, 0x40, 0x40}, {0xFF, 0xFF, 0xFF}});
    console.AMinit();
    EXPECT_EQ(console.Palette().RedValue, (Rgb{0xFF, 0, 0}));
    EXPECT_EQ(console.Palette().TextRGB, (Rgb{0xFF, 0xFF, 0xFF}));
    // (7 * 64 + 255) / 8 = 87.875, cut to 87 or 0x57. The first of the two system colours is
    // therefore the face and the second the text.
    EXPECT_EQ(console.Palette().ShadeColor, (Rgb{0x57, 0x57, 0x57}));
}

} // namespace
} // namespace isp
