/*
 * Runs the main window: it shows the buttons, console, USB list and status bar, and answers the
 * run code's messages and questions with dialogs that block until closed. The constructor builds
 * the widgets without a tool; run attaches one, does the start-up and command-line run, then
 * enters Qt's event loop. Clicks and shortcut keys meet in the same click methods, which pass the
 * command to the tool. The way back is controlsChanged, which sets buttons and option boxes to
 * match the busy or idle state. Ending the program goes through the tool's terminateRequested flag
 * or a close of the window.
 */
#include "app/qt/TispFORM.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>

#include "app/RunReport.h"
#include "app/RunRequest.h"
#include "app/Startup.h"
#include "link/session/KeepAlive.h"
#include "programming/run/Controls.h"
#include "programming/run/PortDialog.h"
#include "programming/run/Tool.h"
#include "ui/InformationText.h"
#include "ui/qt/TAMImage.h"
#include "ui/qt/TAMStatusView.h"
#include "ui/qt/TISP_CH.h"
#include "ui/qt/TISP_EXP.h"
#include "ui/qt/TISP_INFO.h"
#include "ui/qt/TISP_RS.h"

namespace isp {
namespace {

constexpr int kClientWidth = 688;
constexpr int kClientHeight = 318;
constexpr int kStatusBarHeight = 24;
constexpr int kKeepAliveTickMs = 100;
// The USB pick list: its height with up to two devices, each further line, and the room it
// leaves below the console when it grows.
constexpr int kUsbListHeightPx = 32;
constexpr int kUsbItemHeightPx = 14;
constexpr int kUsbListGapPx = 20;

// The length comes from the view, so the text needs no terminating zero.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The box starts hidden; showIdleOptions decides from the run options whether the operator gets to
// see it.
QCheckBox* optionBox(QWidget* parent, const char* caption, QRect place) {
    auto* box = new QCheckBox(caption, parent);
    box->setGeometry(place);
    box->hide();
    return box;
}

TAMImage* imageButton(QWidget* parent, int left, const char* hint) {
    auto* button = new TAMImage(parent);
    button->setGeometry(left, 8, 31, 31);
    button->setToolTip(hint);
    return button;
}

} // namespace

// Nothing here may use the tool: tool_ is set later by attach, so handlers that can fire earlier
// test it for null.
TispFORM::TispFORM(Host& host) : host_(host) {
    setWindowTitle("ISP");
    QApplication::setApplicationName("ISP");
    auto* client = new QWidget(this);
    // The status bar takes its share of the client height, which leaves 318 - 24 = 294 pixels for
    // the central widget.
    client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(client);

    Iopen_ = imageButton(client, 8, "Open file (Ctrl+O)");
    Iprogram_ = imageButton(client, 48, "Program (Ctrl+P)");
    Istop_ = imageButton(client, 88, "Stop (ESC)");
    Iinfo_ = imageButton(client, 128, "Info (Ctrl+I)");
    Iopen_->AMdisable("II_open");
    Iopen_->hide();
    Iprogram_->AMdisable("II_prog");
    Istop_->AMdisable("II_stop");
    Iinfo_->AMdisable("II_info");
    Iinfo_->hide();
    connect(Iprogram_, &TAMImage::clicked, this, [this] { IprogramClick(); });
    connect(Istop_, &TAMImage::clicked, this, [this] { IstopClick(); });
    connect(Iinfo_, &TAMImage::clicked, this, [this] { IinfoClick(); });

    Lver_ = new QLabel(client);
    Lver_->setGeometry(168, 7, 512, 33);
    Lver_->setAlignment(Qt::AlignCenter);
    QFont labelFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    labelFont.setPixelSize(15);
    labelFont.setBold(true);
    Lver_->setFont(labelFont);
    Lver_->setAutoFillBackground(true);

    CBman_ = optionBox(client, "&Manual firmware select", {8, 256, 233, 17});
    CBdonotscan_ = optionBox(client, "Do &not scan COM ports", {8, 273, 233, 17});

    LBhiddevs_ = new QListWidget(client);
    LBhiddevs_->setGeometry(88, 257, 593, 32);
    QFont listFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    listFont.setPixelSize(11);
    LBhiddevs_->setFont(listFont);
    LBhiddevs_->setEnabled(false);
    LBhiddevs_->hide();
    // The list's resting top (257) is noted before it ever grows; showUsbList measures from it
    // each time, so growth does not add up from one call to the next.
    usbListTop_ = LBhiddevs_->geometry().top();
    // A pick starts a run on that unit: a stray click must not make one, only a double click
    // or Enter (see eventFilter).
    connect(LBhiddevs_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { usbPick_ = static_cast<std::size_t>(LBhiddevs_->row(item)); });

    // The log pane and its switches are kept, hidden: nothing writes a log.
    auto* log = new QPlainTextEdit(client);
    log->setGeometry(8, 294, 664, 711);
    log->setReadOnly(true);
    log->hide();
    for (auto* box : {optionBox(client, "&Logging", {545, 273, 66, 17}), optionBox(client, "Log &prog", {611, 273, 70, 17})})
        box->setChecked(false);
    auto* clearLog = new QPushButton("&Clear log", client);
    clearLog->setGeometry(472, 272, 65, 19);
    clearLog->hide();

    buildPanel_ = new QLabel(QString("isp %1, built %2").arg(ISP_VERSION, ISP_BUILD_DATE));
    buildPanel_->setFixedWidth(456);
    connectionPanel_ = new QLabel(" ");
    statusBar()->addWidget(buildPanel_);
    statusBar()->addWidget(connectionPanel_, 1);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(kStatusBarHeight);

    // Changing window flags hides a window that is already visible, so this belongs before the
    // first show().
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The layout now holds the window at its size hint. placeOnScreen centres by that same hint,
    // so it has to come after the central widget and status bar are in place.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    placeOnScreen();

    // Installed on the application, not on the window, so that keys going to child controls pass
    // through eventFilter too.
    qApp->installEventFilter(this);
    ispTimer_.setInterval(kKeepAliveTickMs);
    connect(&ispTimer_, &QTimer::timeout, this, [this] {
        if (tool_ != nullptr) KeepAliveTick(*tool_);
    });
}

// The tool holds plain pointers to this form and to the report, so both are taken out before they
// die. The tool must therefore outlive the form.
TispFORM::~TispFORM() {
    if (tool_ != nullptr) {
        std::erase(tool_->runListeners, static_cast<RunListener*>(this));
        if (report_) std::erase(tool_->runListeners, static_cast<RunListener*>(report_.get()));
        if (report_) tool_->console.detach(*report_);
    }
}

void TispFORM::placeOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QSize size = sizeHint();
    int top = (area.height() - size.height()) / 2;
    // The window sits 200 pixels above centre where there is room: 1000 pixels of screen and a 400
    // pixel window give 300, so 100. With a 700 pixel window the 150 is below 200 and the top
    // becomes 0.
    top = top >= 200 ? top - 200 : 0;
    const int left = std::max(0, (area.width() - size.width()) / 2);
    move(area.left() + left, area.top() + top);
}

// Must run before the window is used: the console view is created here because it needs the tool's
// console, and showUsbList reads that view's position. The check boxes are connected only now, as
// their handlers write straight into the tool's options.
void TispFORM::attach(Tool& tool) {
    tool_ = &tool;
    Info1_ = new TAMStatusView(tool.console, centralWidget());
    Info1_->setGeometry(8, 48, 672, 208);
    Info1_->onTitle([this](const std::string& title) { setWindowTitle(qs(title)); });
    tool.console.setGeometry({672, 208, TAMStatusView::kCellWidth, TAMStatusView::kCellHeight});
    tool.console.setCaption("ISP");
    tool.console.AMinit();
    Info1_->show();
    connect(CBman_, &QCheckBox::toggled, this, [this](bool on) { tool_->options.CBman.checked = on; });
    connect(CBdonotscan_, &QCheckBox::toggled, this, [this](bool on) { tool_->options.CBdonotscan.checked = on; });
    tool.runListeners.push_back(this);
    // The keep-alive counter may have been started before this form became a listener, so the
    // timer is brought into line with it once by hand.
    keepAliveChanged(tool.link.idleTicks != 0);
}

int TispFORM::run(Tool& tool, const std::optional<std::filesystem::path>& reportPath) {
    attach(tool);
    if (reportPath) {
        report_ = std::make_unique<RunReportWriter>(tool, *reportPath);
        tool.console.attach(*report_);
        // The report goes to the front of the list, ahead of the form that attach has just added.
        tool.runListeners.insert(tool.runListeners.begin(), report_.get());
    }
    show();
    const bool loaded = startUp(tool);
    if (!tool.terminateRequested) startCommandLineRun(tool, loaded);
    // quit() has no effect before exec() is entered, so an end requested during start-up has to be
    // caught by this test or the window would stay open.
    if (!tool.terminateRequested) QApplication::exec();
    if (report_) report_->writeIfNothingRan();
    return static_cast<int>(tool.run.exitCode);
}

void TispFORM::keepAliveChanged(bool running) {
    // Ticking only while the counter runs keeps an idle window asleep; a restart would move
    // the phase of a timer that runs already.
    if (!running) ispTimer_.stop();
    else if (!ispTimer_.isActive()) ispTimer_.start();
}

void TispFORM::runEnded() {
    inRun_ = false;
    // The zero timer lets the caller finish its own work first; the quit is carried out when
    // control is back in the event loop.
    if (tool_ != nullptr && tool_->terminateRequested) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// --- the operator ---

int TispFORM::execDialog(QDialog& dialog) {
    // The hook, when set, gets the dialog before exec() blocks; after that call the dialog would
    // already be closed.
    if (onDialog_) onDialog_(dialog);
    return dialog.exec();
}

void TispFORM::message(MessageKind kind, std::string_view text) {
    static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Critical, QMessageBox::Warning,
                                                   QMessageBox::Information};
    static constexpr const char* kTitles[] = {"Error", "Warning", "Information"};
    // The kind is used directly as an index, so both tables must keep the order of the MessageKind
    // values and grow with them.
    const auto k = static_cast<std::size_t>(kind);
    QMessageBox box(kIcons[k], kTitles[k], qs(text), QMessageBox::Ok, this);
    execDialog(box);
}

ChoiceAnswer TispFORM::choose(const ChoiceRequest& request) {
    TISP_CH dialog(request, this);
    // This dialog is run by its own choose() instead of execDialog, so the hook has to be called
    // here; choosePort and chooseChecked do the same.
    if (onDialog_) onDialog_(dialog);
    return dialog.choose();
}

bool TispFORM::choosePort(PortDialog& model) {
    TISP_RS dialog(model, this);
    if (onDialog_) onDialog_(dialog);
    return dialog.choose();
}

CheckListAnswer TispFORM::chooseChecked(const CheckListRequest& request) {
    TISP_EXP dialog(request, this);
    if (onDialog_) onDialog_(dialog);
    return dialog.choose();
}

QuestionAnswer TispFORM::ask(const Question& question) {
    static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Question, QMessageBox::Warning,
                                                   QMessageBox::Information};
    static constexpr const char* kTitles[] = {"Confirm", "Warning", "Information"};
    // As in message, the enum value is the index, but the first entry here is a question and not
    // an error.
    const auto k = static_cast<std::size_t>(question.type);
    QMessageBox box(kIcons[k], kTitles[k], qs(question.text), QMessageBox::NoButton, this);
    switch (question.buttons) {
    case QuestionButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Escape or closing the box counts as No, so dismissing a question never agrees to
        // anything.
        box.setEscapeButton(QMessageBox::No);
        break;
    case QuestionButtons::YesNoYesToAll:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll);
        box.setEscapeButton(QMessageBox::No);
        break;
    case QuestionButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    execDialog(box);
    auto* pressed = box.clickedButton();
    const auto button = pressed != nullptr ? box.standardButton(pressed) : QMessageBox::NoButton;
    // With a single button there is nothing to tell apart, so the answer is Ok even when the box
    // was dismissed. For the other sets, whatever is not Yes or YesToAll falls through to No.
    if (question.buttons == QuestionButtons::Ok) return QuestionAnswer::Ok;
    if (button == QMessageBox::Yes) return QuestionAnswer::Yes;
    if (button == QMessageBox::YesToAll) return QuestionAnswer::YesToAll;
    return QuestionAnswer::No;
}

std::optional<std::string> TispFORM::input(const InputRequest& request) {
    if (request.bringToFront) {
        raise();
        activateWindow();
    }
    QInputDialog dialog(this);
    dialog.setWindowTitle(qs(request.caption));
    dialog.setLabelText(qs(request.prompt));
    dialog.setTextValue(qs(request.preset));
    // Cancel gives nullopt, while an accepted empty field gives an empty string; callers can tell
    // the two apart.
    if (execDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

void TispFORM::setVersionLabel(std::string_view text) {
    QString shown = qs(text);
    shown.replace("\r\n", "\n");
    Lver_->setText(shown);
}

void TispFORM::setInfoButtonVisible(bool visible) { Iinfo_->setVisible(visible); }

// Brings the whole window to one of two states. While busy, only Stop can be enabled, and the
// option boxes are hidden; when idle, Program and Info are enabled and Stop is not. closeEvent
// reads Stop's state, so a change here also changes when the window can be closed.
void TispFORM::controlsChanged(const ControlsState& state) {
    if (state.busy) {
        if (CBdonotscan_->isVisible()) CBdonotscan_->setFocus();
        Iopen_->AMdisable("II_open");
        Iprogram_->AMdisable("II_prog");
        Iinfo_->AMdisable("II_info");
        if (state.stopEnabled)
            Istop_->AMenable("IA_stop");
        else
            Istop_->AMdisable("II_stop");
        CBman_->hide();
        CBdonotscan_->hide();
        updateConnectionPanel();
        return;
    }
    Iopen_->AMdisable("II_open");
    Iprogram_->AMenable("IA_prog");
    Istop_->AMdisable("II_stop");
    Iinfo_->AMenable("IA_info");
    showIdleOptions();
    if (state.bringToFront) {
        // Window managers may ignore raise() from a program in the background; going through
        // minimised and back gives the window another way to the front.
        showMinimized();
        showNormal();
        raise();
        activateWindow();
    }
}

void TispFORM::showUsbList(const std::vector<std::string>& names) {
    // The list grows upwards from its place above the status bar, one line per device beyond
    // the two its own height shows, but stops short of the console's top and scrolls beyond.
    LBhiddevs_->clear();
    for (const auto& name : names) LBhiddevs_->addItem(qs(name));
    // With the list's top at 257 and the console's at 48, the list can grow by at most 257 - 48 -
    // 20 = 189 pixels.
    const int highest = usbListTop_ - Info1_->geometry().top() - kUsbListGapPx;
    // Five devices give (5 - 2) * 14 = 42, so the list starts at 215 and is 74 high, its lower
    // edge unmoved. One device gives a negative number, raised to 0; sixteen give 196, cut to 189.
    const int grown = std::clamp((static_cast<int>(names.size()) - 2) * kUsbItemHeightPx, 0, highest);
    LBhiddevs_->setGeometry(88, usbListTop_ - grown, 593, grown + kUsbListHeightPx);
    LBhiddevs_->setEnabled(true);
    LBhiddevs_->show();
    LBhiddevs_->raise();
    // Ready for the keyboard: the first device is where Enter or the arrow keys start, and
    // nothing is picked until the person says so.
    if (LBhiddevs_->count() > 0) LBhiddevs_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    LBhiddevs_->setFocus();
    // A pick left from an earlier list would be an index into the wrong names.
    usbPick_.reset();
    updateConnectionPanel();
}

// Reading a pick also clears it, so one double click or Enter is handed out once. The result is
// nullopt while nothing has been picked.
std::optional<std::size_t> TispFORM::takeUsbPick() {
    auto pick = usbPick_;
    usbPick_.reset();
    return pick;
}

void TispFORM::hideUsbList() {
    LBhiddevs_->hide();
    LBhiddevs_->setEnabled(false);
    usbPick_.reset();
    updateConnectionPanel();
}

// Copies the options into the boxes. A setChecked that changes a box fires its toggled handler,
// which writes the same value back, so the options are not altered by it.
void TispFORM::showIdleOptions() {
    if (tool_ == nullptr) return;
    const RunOptions& options = tool_->options;
    CBman_->setChecked(options.CBman.checked);
    CBman_->setVisible(options.CBman.visible);
    if (options.CBman.visible) Iinfo_->show();
    CBdonotscan_->setChecked(options.CBdonotscan.checked);
    CBdonotscan_->setVisible(options.CBdonotscan.visible);
}

void TispFORM::updateConnectionPanel() {
    if (tool_ == nullptr) return;
    const std::string& port = tool_->serial.SelectedPort;
    // A selected serial port takes precedence; the USB link's status text is shown only while no
    // port is selected.
    connectionPanel_->setText(port.empty() ? qs(tool_->hidLink.statusText()) : qs(port));
}

// --- the commands ---

void TispFORM::IprogramClick() {
    if (tool_ == nullptr || !Iprogram_->isEnabled()) return;
    // The isp:: prefix picks the free function that carries out the run request; inside the class
    // the bare name finds this method.
    isp::IprogramClick(*tool_);
    if (tool_->terminateRequested) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TispFORM::IstopClick() {
    if (tool_ == nullptr || !Istop_->isEnabled()) return;
    tool_->run.requestStop();
}

void TispFORM::IinfoClick() {
    if (tool_ == nullptr || !Iinfo_->isEnabled()) return;
    const std::string text = InformationText(tool_->firmware.list, tool_->firmware.image);
    // Stop is locked as well, since no run is there to be stopped. The AllEnable after the dialog
    // undoes this, so a return added in between would leave the window locked.
    AllDisable(*tool_, true);
    TISP_INFO window(text, this);
    execDialog(window);
    AllEnable(*tool_, false);
}

bool TispFORM::eventFilter(QObject* watched, QEvent* event) {
    // The window sees every key first, whichever of its controls has the focus; dialogs keep
    // their own keys.
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // A dialog is its own window even when this form is its parent, so its keys fail this test and
    // go on to it untouched.
    if (widget == nullptr || widget->window() != this) return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == LBhiddevs_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (LBhiddevs_->isEnabled() && LBhiddevs_->currentRow() >= 0)
            usbPick_ = static_cast<std::size_t>(LBhiddevs_->currentRow());
        // Enter on the list is consumed even without a current row, so it does nothing else in the
        // window.
        return true;
    }
    const bool ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
    TAMImage* target = nullptr;
    if (key->key() == Qt::Key_Escape) target = Istop_;
    else if (ctrl && key->key() == Qt::Key_P) target = Iprogram_;
    else if (ctrl && key->key() == Qt::Key_I) target = Iinfo_;
    else if (ctrl && key->key() == Qt::Key_O) target = Iopen_;
    if (target == nullptr) return QMainWindow::eventFilter(watched, event);
    // The shortcut follows its button: while that is hidden or disabled no command runs, yet the
    // key is still swallowed below and does not reach the focused control.
    if (target->isVisible() && target->isEnabled()) {
        if (target == Istop_) IstopClick();
        else if (target == Iprogram_) IprogramClick();
        else if (target == Iinfo_) IinfoClick();
    }
    return true;
}

void TispFORM::closeEvent(QCloseEvent* event) {
    // A run that can be stopped is stopped first; an automatic one, whose Stop is locked, is
    // not cut short either: closing would leave its device half written.
    if (Istop_->isEnabled() || inRun_) {
        event->ignore();
        return;
    }
    // Done only once the close is certain; a refused close returns above and leaves the USB link
    // as it was.
    if (tool_ != nullptr) tool_->hidLink.forget(*tool_);
    event->accept();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

} // namespace isp
