/*
 * Shows a given text in a read-only, unwrapped, fixed-pitch view that fills a dialog sized from
 * the same text.
 */
#include "ui/qt/TISP_INFO.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/InformationText.h"

namespace isp {

TISP_INFO::TISP_INFO(const std::string& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Info");
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setMinimumSize(1, 1);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(15);
    text_->setFont(font);
    QString shown = QString::fromStdString(text);
    // The size is worked out from the untouched text; only the displayed copy gets plain line
    // feeds and loses one final line end, which would otherwise appear as an empty last line.
    shown.replace("\r\n", "\n");
    if (shown.endsWith('\n')) shown.chop(1);
    text_->setPlainText(shown);
    text_->moveCursor(QTextCursor::End);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    // The text fills the window, and the window is as large as the text needs.
    const InformationSize size = InformationTextSize(text);
    resize(size.width, size.height);
}

} // namespace isp
