#pragma once
#include <QAbstractButton>
#include <string>
#include <string_view>

namespace isp {

/// A command button that is a picture: an active one while it can be clicked, an inactive one
/// while it cannot. The enabled state and the picture always change together.
class TAMImage final : public QAbstractButton {
public:
    explicit TAMImage(QWidget* parent);

    /// Enables the button and shows the picture `resourceName` ("IA_prog" ...). An unknown
    /// name throws, with the button already enabled.
    void AMenable(std::string_view resourceName);
    /// Disables the button and shows the picture `resourceName` ("II_prog" ...).
    void AMdisable(std::string_view resourceName);

    /// The name of the picture shown.
    [[nodiscard]] const std::string& pictureName() const { return pictureName_; }

    [[nodiscard]] QSize sizeHint() const override { return {31, 31}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load(std::string_view resourceName);

    std::string pictureName_;
    QPixmap picture_;
};

} // namespace isp
