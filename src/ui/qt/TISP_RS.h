#pragma once
#include <QDialog>
#include <vector>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QWidget;

namespace isp {

class PortDialog;
struct OptionBox;

/// The port dialog: the port box as a column of radio buttons with their accelerators, the
/// run options the device allows, "Sc&an", "&Ok" (only with a port checked) and "&Cancel".
class TISP_RS final : public QDialog {
public:
    TISP_RS(PortDialog& model, QWidget* parent);

    /// Scans the ports (as showing the dialog does), then shows it modally. True on Ok.
    bool choose();

    /// Lists and tests the ports again, keeping the checked one: "Sc&an".
    void scan();

    // For tests and the screenshot script: the dialog's controls.
    [[nodiscard]] QPushButton* okButton() const { return ok_; }
    [[nodiscard]] QPushButton* scanButton() const { return scan_; }
    [[nodiscard]] const std::vector<QRadioButton*>& portButtons() const { return portButtons_; }
    [[nodiscard]] QCheckBox* option(int index) const { return options_.at(static_cast<std::size_t>(index)); }

private:
    void rebuildPortBox();
    void portClicked(std::size_t index);
    void updateOk();

    PortDialog& model_;
    QScrollArea* box_ = nullptr;
    QWidget* boxContents_ = nullptr;
    std::vector<QRadioButton*> portButtons_;
    std::vector<QCheckBox*> options_;
    std::vector<OptionBox*> optionModels_;
    QPushButton* scan_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace isp
