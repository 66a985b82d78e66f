#pragma once
#include <QDialog>

#include "platform/Operator.h"

class QListWidget;
class QPushButton;

namespace isp {

/// The expander dialog: a check list of the expanders found, with "&All" and "&None" for the
/// lines the person may change, "&Ok" and "&Cancel". It grows with the list (up to 32 lines)
/// and stands centred, a third of the way down the screen.
class TISP_EXP final : public QDialog {
public:
    TISP_EXP(const CheckListRequest& request, QWidget* parent);

    /// Shows the dialog modally: Ok with the ticks as they stand, or Cancel.
    CheckListAnswer choose();

    [[nodiscard]] QListWidget* list() const { return list_; }
    [[nodiscard]] QPushButton* allButton() const { return all_; }
    [[nodiscard]] QPushButton* noneButton() const { return none_; }
    [[nodiscard]] QPushButton* okButton() const { return ok_; }

private:
    void tickEnabled(bool on);

    QListWidget* list_ = nullptr;
    QPushButton* all_ = nullptr;
    QPushButton* none_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace isp
