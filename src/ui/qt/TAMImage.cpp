/*
 * A picture button whose two switching calls set the enabled state first and then load a picture
 * by name, which is kept for painting.
 */
#include "ui/qt/TAMImage.h"

#include <QPainter>
#include <stdexcept>

#include "ui/qt/ButtonPictures.h"

namespace isp {

TAMImage::TAMImage(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void TAMImage::AMenable(std::string_view resourceName) {
    setEnabled(true);
    load(resourceName);
}

void TAMImage::AMdisable(std::string_view resourceName) {
    setEnabled(false);
    load(resourceName);
}

void TAMImage::load(std::string_view resourceName) {
    auto picture = ButtonPicture(resourceName, devicePixelRatioF());
    // Thrown before either member changes, so the former picture and its name still belong
    // together.
    if (!picture) throw std::runtime_error("no button picture named \"" + std::string(resourceName) + "\"");
    picture_ = *picture;
    pictureName_ = resourceName;
    update();
}

void TAMImage::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    // In a button 40 pixels wide the picture starts at x = 4.5.
    p.drawPixmap(QPointF((width() - 31) / 2.0, (height() - 31) / 2.0), picture_);
    if (isDown()) {
        p.setPen(palette().color(QPalette::Mid));
        // An outline reaches one pixel beyond the rectangle's size, so the right and bottom edges
        // would be cut off without the -1.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace isp
