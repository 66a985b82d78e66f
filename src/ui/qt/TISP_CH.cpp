/*
 * Builds a modal choice dialog in one of two fixed layouts and turns its outcome into an answer.
 * The widgets are children of the dialog, which deletes them. Either button ends the event loop
 * that choose() runs, and the selection is read from the list after that.
 */
#include "ui/qt/TISP_CH.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace isp {

TISP_CH::TISP_CH(const ChoiceRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(request.caption));
    list_ = new QComboBox(this);
    ok_ = new QPushButton("&Ok", this);
    cancel_ = new QPushButton("&Cancel", this);
    if (request.shortList) {
        setFixedSize(256, 174);
        list_->setGeometry(56, 40, 144, list_->sizeHint().height());
        list_->setMaxVisibleItems(17);
        ok_->setGeometry(84, 88, 88, 25);
        cancel_->setGeometry(68, 128, 121, 25);
    } else {
        setFixedSize(488, 210);
        info_ = new QLabel(QString::fromStdString(request.info), this);
        info_->setGeometry(12, 16, 464, 49);
        info_->setWordWrap(true);
        info_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        list_->setGeometry(12, 88, 464, list_->sizeHint().height());
        list_->setMaxVisibleItems(12);
        ok_->setGeometry(200, 128, 88, 25);
        cancel_->setGeometry(183, 168, 121, 25);
    }
    for (const auto& item : request.items) list_->addItem(QString::fromStdString(item.text));
    // -1 shows the list with nothing chosen; otherwise the first item added would be selected by
    // itself.
    list_->setCurrentIndex(request.preselected ? static_cast<int>(*request.preselected) : -1);
    ok_->setDefault(true);
    // Push buttons in a dialog are auto-default, so Cancel would take over the Enter key while it
    // has the focus.
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

ChoiceAnswer TISP_CH::choose() {
    // The timer fires inside the event loop of exec(), so the focus is set once the dialog is
    // running.
    QTimer::singleShot(0, list_, [this] { list_->setFocus(); });
    if (exec() != QDialog::Accepted) return {};
    ChoiceAnswer answer{.accepted = true, .selected = std::nullopt};
    // Ok with nothing chosen leaves `selected` empty; only `accepted` tells this from a cancel.
    if (list_->currentIndex() >= 0) answer.selected = static_cast<std::size_t>(list_->currentIndex());
    return answer;
}

} // namespace isp
