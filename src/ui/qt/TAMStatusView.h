#pragma once
#include <QWidget>
#include <functional>
#include <string>

#include "console/ConsoleView.h"

namespace isp {

class TAMStatus;

/// The status console on screen: the grid of a `TAMStatus` in a fixed-pitch font, characters
/// in their attribute's colour and weight, and the part of a progress line still to do
/// shaded. Every change is painted before the call returns, as runs write from inside long
/// operations.
class TAMStatusView final : public QWidget, public ConsoleView {
public:
    /// Character cells are 8 x 16 pixels: a 672 x 208 console holds 84 columns and 13 rows.
    static constexpr int kCellWidth = 8;
    static constexpr int kCellHeight = 16;

    TAMStatusView(TAMStatus& model, QWidget* parent);
    ~TAMStatusView() override;

    /// Called with every new application title.
    void onTitle(std::function<void(const std::string&)> handler) { onTitle_ = std::move(handler); }

    /// The percentage the current line is shaded from; none while no progress shows.
    [[nodiscard]] int shadedFromPercent() const { return shadedPercent_; }

    void consoleCleared(const TAMStatus& console) override;
    void lineWritten(const TAMStatus& console, LineChange change) override;
    void statusWritten(const TAMStatus& console, std::size_t fieldLength) override;
    void progressWritten(const TAMStatus& console, int percent, std::size_t fieldLength) override;
    void titleChanged(std::string_view title) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintNow();

    TAMStatus& model_;
    QFont normal_;
    QFont bold_;
    int shadedPercent_ = -1; ///< -1: no shading
    std::function<void(const std::string&)> onTitle_;
};

} // namespace isp
