/*
 * Draws the character grid of the console model and repaints at once when the model reports a
 * clear or a write. Such a report only sets the shading and triggers the painting, which reads
 * text, attributes and colours from the model itself. Progress turns the shading on; a clear, a
 * line or a status write takes it off. The view is attached from its constructor to its
 * destructor, so the model has to outlive it.
 */
#include "ui/qt/TAMStatusView.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include "console/TAMStatus.h"

namespace isp {
namespace {

QColor toQColor(Rgb c) { return {c.red, c.green, c.blue}; }

/// The system's fixed-pitch font at the largest size whose characters fit the cell.
QFont cellFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    // Tries 14 pixels first and goes down until a W is at most 8 wide and the line at most 16
    // high. If no size fits, the font stays at 7. The metrics describe the font as it was when
    // they were made, so each size needs new ones.
    for (int px = TAMStatusView::kCellHeight - 2; px > 6; --px) {
        font.setPixelSize(px);
        const QFontMetrics m(font);
        if (m.horizontalAdvance('W') <= TAMStatusView::kCellWidth && m.height() <= TAMStatusView::kCellHeight) break;
    }
    return font;
}

} // namespace

TAMStatusView::TAMStatusView(TAMStatus& model, QWidget* parent) : QWidget(parent), model_(model) {
    normal_ = cellFont();
    bold_ = normal_;
    bold_.setBold(true);
    // Tells Qt not to erase the background first, which obliges paintEvent() to cover the whole
    // widget; its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QPalette system = palette();
    const QColor face = system.color(QPalette::Button);
    const QColor text = system.color(QPalette::ButtonText);
    model_.setSystemColours({{static_cast<std::uint8_t>(face.red()), static_cast<std::uint8_t>(face.green()),
                              static_cast<std::uint8_t>(face.blue())},
                             {static_cast<std::uint8_t>(text.red()), static_cast<std::uint8_t>(text.green()),
                              static_cast<std::uint8_t>(text.blue())}});
    // Attached last, because from here on the model may call back, and painting needs the fonts.
    model_.attach(*this);
}

TAMStatusView::~TAMStatusView() { model_.detach(*this); }

void TAMStatusView::consoleCleared(const TAMStatus& /*console*/) {
    shadedPercent_ = -1;
    paintNow();
}

void TAMStatusView::lineWritten(const TAMStatus& /*console*/, LineChange /*change*/) {
    shadedPercent_ = -1;
    paintNow();
}

void TAMStatusView::statusWritten(const TAMStatus& /*console*/, std::size_t /*fieldLength*/) {
    shadedPercent_ = -1;
    paintNow();
}

void TAMStatusView::progressWritten(const TAMStatus& /*console*/, int percent, std::size_t /*fieldLength*/) {
    shadedPercent_ = percent;
    paintNow();
}

void TAMStatusView::titleChanged(std::string_view title) {
    if (onTitle_) onTitle_(std::string(title));
}

void TAMStatusView::paintNow() {
    // Runs write from inside long operations: paint now, not at the next trip round the loop.
    if (isVisible()) repaint();
}

void TAMStatusView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    const ConsolePalette& colours = model_.Palette();
    p.fillRect(rect(), toQColor(colours.FaceRGB));
    // A model that gives no positive cell size is drawn with the default cell.
    const int cw = model_.CharWidth() > 0 ? model_.CharWidth() : kCellWidth;
    const int ch = model_.CharHeight() > 0 ? model_.CharHeight() : kCellHeight;
    // Rows count from 1 and pixels from 0: with cells 16 high, row 3 starts at y = 32.
    for (int row = 1; row <= model_.Rows(); ++row) {
        const ConsoleLine& line = model_.Line(row);
        const int y = (row - 1) * ch;
        // Stops at the shorter of the two, so a character without an attribute is not drawn.
        for (std::size_t k = 0; k < line.Text.size() && k < line.Attr.size(); ++k) {
            const char c = line.Text[k];
            if (c == ' ') continue;
            const std::uint8_t attr = line.Attr[k];
            p.setFont(ConsolePalette::IsBold(attr) ? bold_ : normal_);
            p.setPen(toQColor(colours.ColourOf(attr)));
            // Each character is centred in a cell of its own, so the columns stay straight even
            // where the font is narrower than the cell.
            p.drawText(QRect(static_cast<int>(k) * cw, y, cw, ch), Qt::AlignCenter,
                       QString::fromLatin1(&c, 1));
        }
    }
    if (shadedPercent_ >= 0 && model_.CurrentLine() > 0) {
        // Masks the part still to do: what is done keeps the face colour.
        const int y = (model_.CurrentLine() - 1) * ch;
        // Rounded down: 33 percent of 672 pixels shades from 221 on. At 100 percent the rectangle
        // has no width and nothing is shaded.
        const int from = width() * shadedPercent_ / 100;
        // Combines the shade bit by bit with the pixels already there instead of covering them, so
        // this has to come after the text.
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p.fillRect(QRect(from, y + 1, width() - from, ch - 2), toQColor(colours.ShadeColor));
    }
}

} // namespace isp
