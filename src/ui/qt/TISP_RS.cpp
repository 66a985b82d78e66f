/*
 * Puts a port model on screen and writes the person's choices straight back into it. The
 * constructor makes the fixed controls and ties each option box to its field in the model; choose
 * copies the model's option states into the boxes, scans, and runs the dialog. Each scan rebuilds
 * the radio buttons from the model's port list, and both scans and clicks end in updateOk, so Ok
 * follows the model.
 */
#include "ui/qt/TISP_RS.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/RunOptions.h"
#include "programming/run/PortDialog.h"
#include "transport/TAMRS.h"

namespace isp {
namespace {

// Pairs an option with its caption and vertical position. The member pointer names a field of
// RunOptions without needing an object, so the table can be constant and is applied to the model's
// own options in the constructor.
struct OptionPlace {
    OptionBox RunOptions::*box;
    const char* caption;
    int top;
};

// The logging and no-encryption boxes of the design are never shown: they are left out.
const OptionPlace kOptions[] = {
    {&RunOptions::CBslow, "&Slow mode", 8},
    {&RunOptions::CBrst, "&Restart", 25},
    {&RunOptions::CBrs485, "Us&e RS-485", 42},
    {&RunOptions::CBdirectRS, "&Direct connection", 59},
    {&RunOptions::CBnorvant2expanders, "&NORVANT 2 expanders", 110},
};

} // namespace

TISP_RS::TISP_RS(PortDialog& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle("Choose port");
    setFixedSize(280, 172);
    box_ = new QScrollArea(this);
    box_->setGeometry(14, 8, 98, 124);
    box_->setWidgetResizable(true);
    box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const auto& place : kOptions) {
        auto* check = new QCheckBox(place.caption, this);
        check->setGeometry(128, place.top, 137, 17);
        // This address points into the model and is kept both in optionModels_ and in the toggle
        // handler, so the model has to outlive the dialog.
        OptionBox* option = &(model_.options.*place.box);
        options_.push_back(check);
        optionModels_.push_back(option);
        connect(check, &QCheckBox::toggled, this, [option](bool on) { option->checked = on; });
    }
    scan_ = new QPushButton("Sc&an", this);
    scan_->setGeometry(14, 139, 98, 25);
    scan_->setAutoDefault(false);
    ok_ = new QPushButton("&Ok", this);
    ok_->setGeometry(124, 139, 53, 25);
    ok_->setDefault(true);
    cancel_ = new QPushButton("&Cancel", this);
    cancel_->setGeometry(184, 139, 88, 25);
    cancel_->setAutoDefault(false);
    connect(scan_, &QPushButton::clicked, this, [this] { scan(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool TISP_RS::choose() {
    // Visibility and ticks are read anew on each call, so changes made to the model between two
    // calls show up. A setChecked that changes a box also fires its toggle handler, which merely
    // writes the same value back.
    for (std::size_t i = 0; i < options_.size(); ++i) {
        options_[i]->setVisible(optionModels_[i]->visible);
        options_[i]->setChecked(optionModels_[i]->checked);
    }
    scan();
    return exec() == QDialog::Accepted;
}

void TISP_RS::scan() {
    scan_->setVisible(model_.scanOffered());
    box_->hide();
    // The whole dialog is disabled while the ports are scanned, so no button can be used on a list
    // about to be replaced. Disabling also takes the focus away, which is why the checked port
    // gets it back afterwards.
    setEnabled(false);
    model_.scan();
    rebuildPortBox();
    box_->show();
    setEnabled(true);
    for (auto* button : portButtons_)
        if (button->isChecked() && button->isEnabled()) button->setFocus();
    updateOk();
}

void TISP_RS::rebuildPortBox() {
    // These pointers refer to the radio buttons of the old list, which setWidget destroys further
    // down, so they are dropped first.
    portButtons_.clear();
    auto* contents = new QWidget;
    auto* column = new QVBoxLayout(contents);
    column->setContentsMargins(4, 2, 2, 2);
    column->setSpacing(0);
    // The group belongs to the contents widget and is deleted together with its buttons at the
    // next rebuild.
    auto* group = new QButtonGroup(contents);
    const auto& buttons = model_.ports.buttons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* radio = new QRadioButton(QString::fromStdString(buttons[i].caption), contents);
        radio->setFixedHeight(17);
        radio->setChecked(buttons[i].checked);
        radio->setEnabled(buttons[i].enabled);
        group->addButton(radio);
        column->addWidget(radio);
        // The index is captured by value and matches the position in the model's button list. The
        // clicked signal does not fire for setChecked, so filling the list never reports a choice
        // to the model.
        connect(radio, &QRadioButton::clicked, this, [this, i] { portClicked(i); });
        portButtons_.push_back(radio);
    }
    column->addStretch();
    box_->setWidget(contents); // deletes the previous list
    boxContents_ = contents;
}

void TISP_RS::portClicked(std::size_t index) {
    model_.ports.checkButton(index);
    updateOk();
}

void TISP_RS::updateOk() { ok_->setEnabled(model_.okEnabled()); }

} // namespace isp
