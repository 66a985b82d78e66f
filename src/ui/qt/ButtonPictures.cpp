/*
 * Turns a button's resource name into a freshly drawn pixmap. The prefix decides between colour
 * and grey, the rest of the name finds a glyph and its colour in a small table, and the glyph is
 * painted from shapes in logical pixels, which the pixmap's pixel ratio scales to the screen.
 * Nothing is cached, so each successful call paints anew.
 */
#include "ui/qt/ButtonPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>
#include <cctype>
#include <string>

namespace isp {
namespace {

// The coordinates in drawGlyph() are laid out for this size, and TAMImage centres the picture by
// the same number.
constexpr int kSide = 31;

enum class Glyph { Program, Stop, Info, Open };

struct PictureName {
    std::string_view word;
    Glyph glyph;
    QColor colour; ///< the active picture's colour; the inactive one is grey
};

const std::array<PictureName, 4> kPictures{{
    {"prog", Glyph::Program, QColor(0x2E, 0x8B, 0x3E)},
    {"stop", Glyph::Stop, QColor(0xC6, 0x28, 0x28)},
    {"info", Glyph::Info, QColor(0x1F, 0x5F, 0xBF)},
    {"open", Glyph::Open, QColor(0xC8, 0x8A, 0x12)},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, which a signed char from 0x80 up
    // would give without the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void drawGlyph(QPainter& p, Glyph glyph, const QColor& colour) {
    const QColor edge = colour.darker(140);
    p.setPen(QPen(edge, 1.5));
    p.setBrush(colour);
    switch (glyph) {
    case Glyph::Program: { // a chip receiving an arrow
        p.drawRoundedRect(QRectF(5.5, 17.5, 20, 9), 2, 2);
        QPainterPath arrow;
        arrow.moveTo(12, 3);
        arrow.lineTo(19, 3);
        arrow.lineTo(19, 9);
        arrow.lineTo(23, 9);
        arrow.lineTo(15.5, 16);
        arrow.lineTo(8, 9);
        arrow.lineTo(12, 9);
        arrow.closeSubpath();
        p.drawPath(arrow);
        p.setPen(QPen(edge, 1.5));
        // Four pins, at x = 9, 13, 17 and 21.
        for (int x = 9; x <= 22; x += 4) p.drawLine(QPointF(x, 26.5), QPointF(x, 29));
        break;
    }
    case Glyph::Stop: { // an octagon with a bar
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees puts corners on both sides of each axis, so the octagon
            // stands on a flat edge. The first corner is at about (28.0, 20.7).
            const double a = (22.5 + 45.0 * i) * 3.14159265358979 / 180.0;
            octagon << QPointF(15.5 + 13.5 * std::cos(a), 15.5 + 13.5 * std::sin(a));
        }
        p.drawPolygon(octagon);
        // With the outline pen still set, the white bar would get a dark edge.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 13.5, 15, 4));
        break;
    }
    case Glyph::Info: { // a circle with an "i"
        p.drawEllipse(QRectF(2.5, 2.5, 26, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(13.5, 7, 4, 4));
        p.drawRect(QRectF(13.5, 13, 4, 11));
        break;
    }
    case Glyph::Open: { // a folder
        QPainterPath folder;
        folder.moveTo(3, 8);
        folder.lineTo(12, 8);
        folder.lineTo(14, 11);
        folder.lineTo(28, 11);
        folder.lineTo(28, 26);
        folder.lineTo(3, 26);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    }
}

} // namespace

std::optional<QPixmap> ButtonPicture(std::string_view resourceName, qreal devicePixelRatio) {
    const std::string name = lower(resourceName);
    // rfind from position 0 can match only at the start, which makes this a prefix test. A name
    // that passes has at least four characters, so name[1] and substr(3) below are in range.
    if (name.size() < 4 || (name.rfind("ia_", 0) != 0 && name.rfind("ii_", 0) != 0)) return std::nullopt;
    const bool active = name[1] == 'a';
    for (const auto& picture : kPictures) {
        if (name.substr(3) != picture.word) continue;
        // The size is in device pixels: at a ratio of 2 the pixmap is 62 x 62, while painting
        // still counts 31 logical ones because the ratio is set before the painter starts.
        QPixmap pixmap(QSize(kSide, kSide) * devicePixelRatio);
        pixmap.setDevicePixelRatio(devicePixelRatio);
        // A new pixmap's pixels are uninitialised and would show around the glyph.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QColor colour = picture.colour;
        if (!active) {
            const int grey = qGray(colour.rgb());
            // The grey follows the brightness of the colour and is then raised by half: 100
            // becomes 150.
            colour = QColor(grey, grey, grey).lighter(150);
        }
        drawGlyph(p, picture.glyph, colour);
        return pixmap;
    }
    return std::nullopt;
}

} // namespace isp
