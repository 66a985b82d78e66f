/*
 * Turns a check-list request into a fixed-size dialog and reads the ticks back when it is
 * accepted. The constructor adds one row per requested item in order, so position i of the answer
 * belongs to item i of the request. The All and None buttons go through tickEnabled, which passes
 * over disabled rows, while choose reports every row, disabled ones included.
 */
#include "ui/qt/TISP_EXP.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace isp {
namespace {

constexpr int kWidth = 944;
constexpr int kHeight = 136 - 34; // the client area of a 136-pixel window
constexpr int kListHeight = 68;
constexpr int kItemHeight = 16;

} // namespace

TISP_EXP::TISP_EXP(const CheckListRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(request.caption));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    const int shown = std::min<int>(static_cast<int>(request.items.size()), 32);
    // Four rows of 16 pixels fit the base height, so growth starts with the fifth. Ten items give
    // 16 * 10 - 64 = 96 extra pixels for both window and list; from 32 items on it stays at 448
    // and the list scrolls.
    const int grow = shown > 4 ? kItemHeight * shown - 64 : 0;
    setFixedSize(kWidth, kHeight + grow);

    list_ = new QListWidget(this);
    list_->setGeometry(16, 16, 721, kListHeight + grow);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    list_->setFont(font);
    for (const auto& entry : request.items) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry.text), list_);
        item->setSizeHint(QSize(0, kItemHeight));
        // A row without the enabled flag still shows its tick, but a click cannot change it.
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        if (entry.enabled) flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
        item->setCheckState(entry.checked ? Qt::Checked : Qt::Unchecked);
    }
    list_->setCurrentRow(-1);

    all_ = new QPushButton("&All", this);
    all_->setGeometry(746, 16, 72, 25);
    none_ = new QPushButton("&None", this);
    none_->setGeometry(746, 48, 72, 25);
    ok_ = new QPushButton("&Ok", this);
    ok_->setGeometry(859, 16, 54, 25);
    ok_->setDefault(true);
    cancel_ = new QPushButton("&Cancel", this);
    cancel_->setGeometry(842, 48, 88, 25);
    // Push buttons in a dialog are auto-default, so a focused one would take Enter. With that off
    // here, Enter stays with Ok.
    for (auto* b : {all_, none_, cancel_}) b->setAutoDefault(false);
    connect(all_, &QPushButton::clicked, this, [this] { tickEnabled(true); });
    connect(none_, &QPushButton::clicked, this, [this] { tickEnabled(false); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Clamping at 0 keeps the top left corner on the screen when the window is larger than the
        // available area.
        const int left = std::max(0, (area.width() - frameGeometry().width()) / 2);
        const int top = std::max(0, (area.height() - frameGeometry().height()) / 3);
        move(area.left() + left, area.top() + top);
    }
}

void TISP_EXP::tickEnabled(bool on) {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if ((item->flags() & Qt::ItemIsEnabled) != 0) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

CheckListAnswer TISP_EXP::choose() {
    list_->setFocus();
    // Anything but Ok, Esc included, gives a default answer with no ticks in it.
    if (exec() != QDialog::Accepted) return {};
    CheckListAnswer answer{.accepted = true, .checked = {}};
    for (int i = 0; i < list_->count(); ++i) answer.checked.push_back(list_->item(i)->checkState() == Qt::Checked);
    return answer;
}

} // namespace isp
