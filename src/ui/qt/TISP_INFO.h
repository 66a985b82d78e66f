#pragma once
#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace isp {

/// The information window: the versions of the carried firmware in a read-only text, the
/// window sized to fit it. Ctrl+A selects all, Esc closes.
class TISP_INFO final : public QDialog {
public:
    /// `text` has CR LF line ends.
    TISP_INFO(const std::string& text, QWidget* parent);

    [[nodiscard]] QPlainTextEdit* text() const { return text_; }

private:
    QPlainTextEdit* text_ = nullptr;
};

} // namespace isp
