#pragma once
#include <QDialog>

#include "platform/Operator.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace isp {

/// The choice dialogs: a drop-down list with "&Ok" and "&Cancel". A long list (devices,
/// firmwares) comes with its explanation above it; a short list (card addresses) in a small
/// box of its own. Esc cancels.
class TISP_CH final : public QDialog {
public:
    TISP_CH(const ChoiceRequest& request, QWidget* parent);

    /// Shows the dialog modally: Ok with the selected item (or none), or Cancel.
    ChoiceAnswer choose();

    [[nodiscard]] QComboBox* list() const { return list_; }
    [[nodiscard]] QPushButton* okButton() const { return ok_; }

private:
    QLabel* info_ = nullptr;
    QComboBox* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace isp
