/*
 * Checks the console view by filling the tool's console object, grabbing the fixture window's
 * widget as an image and reading pixels back. Expected colours come from the console's own
 * palette, so the tests hold for other palette values. Pixel positions rest on cells 8 pixels wide
 * and 16 high, which makes 84 columns by 13 rows 672 by 208 pixels.
 */
#include <QImage>
#include <gtest/gtest.h>

#include "gui/WindowFixture.h"
#include "ui/qt/TAMStatusView.h"

namespace isp::test {
namespace ISP_TEST_FILE {

QColor toQColor(Rgb c) { return {c.red, c.green, c.blue}; }

/// Whether any pixel of the cells [first, last] (1-based columns) of `row` has `colour`.
bool cellsShow(const QImage& image, int row, int first, int last, QColor colour) {
    // Row 1, columns 80 to 84, covers y 0 to 15 and x 632 to 671. One exact colour match is
    // enough.
    for (int y = (row - 1) * 16; y < row * 16; ++y)
        for (int x = (first - 1) * 8; x < last * 8; ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

TEST(ConsoleView, HoldsEightyFourColumnsAndThirteenRows) {
    WindowFixture f;
    EXPECT_EQ(f.tool.console.Columns(), 84);
    EXPECT_EQ(f.tool.console.Rows(), 13);
    EXPECT_EQ(f.window.console()->size(), QSize(672, 208));
}

TEST(ConsoleView, DrawsTheStatusWordAtTheRightEndInItsColour) {
    WindowFixture f;
    TAMStatus& console = f.tool.console;
    console.AMadd("Erasing memory");
    console.AMstatus("error", 0, AttrBoldRed);
    const QImage image = f.window.console()->grab().toImage();
    const QColor red = toQColor(console.Palette().ColourOf(AttrBoldRed));
    EXPECT_TRUE(cellsShow(image, 1, 80, 84, red));
    // The five letters of "error" fill columns 80 to 84; red further left would mean the status
    // colour spilled into the text.
    EXPECT_FALSE(cellsShow(image, 1, 1, 77, red));
    EXPECT_TRUE(cellsShow(image, 1, 1, 14, toQColor(console.Palette().TextRGB)));
}

TEST(ConsoleView, ShadesThePartOfAProgressLineStillToDo) {
    WindowFixture f;
    TAMStatus& console = f.tool.console;
    console.AMadd("Programming");
    console.AMprogress(50, 200, 1);
    EXPECT_EQ(console.LastStatus(), "25%");
    EXPECT_EQ(f.window.console()->shadedFromPercent(), 25);
    const QImage image = f.window.console()->grab().toImage();
    const ConsolePalette& p = console.Palette();
    const QColor face = toQColor(p.FaceRGB);
    // The shade is the face colour ANDed with the shade colour, channel by channel.
    const QColor shaded(p.FaceRGB.red & p.ShadeColor.red, p.FaceRGB.green & p.ShadeColor.green,
                        p.FaceRGB.blue & p.ShadeColor.blue);
    // With equal colours the pixel checks below could not tell done from still to do.
    ASSERT_NE(face, shaded);
    const int y = 8; // the middle of line 1
    // 25% of 672 is x 168, so 166 lies just before the edge and 170 just after it.
    EXPECT_EQ(image.pixelColor(672 / 4 - 2, y), face);
    EXPECT_EQ(image.pixelColor(672 / 4 + 2, y), shaded);
    EXPECT_EQ(image.pixelColor(600, y), shaded);
    EXPECT_EQ(image.pixelColor(600, 16 + y), face); // the next line is not shaded
    // A new line ends the shading.
    console.AMadd("Verifying");
    EXPECT_EQ(f.window.console()->grab().toImage().pixelColor(600, y), face);
}

TEST(ConsoleView, WindowTitleFollowsTheCurrentLine) {
    WindowFixture f;
    f.tool.console.AMadd("Reading version: 1.00");
    EXPECT_EQ(f.window.windowTitle().trimmed(), "ISP - Reading version");
}

} // namespace
} // namespace isp::test
