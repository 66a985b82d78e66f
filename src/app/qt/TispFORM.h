#pragma once
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Operator.h"
#include "platform/RunListener.h"

class QCheckBox;
class QLabel;
class QListWidget;

namespace isp {

class Host;
class Tool;
class TAMImage;
class TAMStatusView;
class RunReportWriter;

/// The main window: the four picture buttons, the version label, the status console, the
/// option boxes, the USB device list and the status bar; the operator every run talks to, and
/// the 100 ms timer that keeps idle boot loaders awake (ticking only while its counter runs). Runs happen inside the button's click:
/// their waits keep the window alive, so Stop (Esc) and the timer work in the middle of them.
class TispFORM final : public QMainWindow, public Operator, public RunListener {
public:
    explicit TispFORM(Host& host);
    ~TispFORM() override;

    /// Start-up with `tool`, the command line's run, then the event loop until the window
    /// closes or an automatic run ends the program. With `reportPath`, every run's record is
    /// written there. Returns the exit code.
    int run(Tool& tool, const std::optional<std::filesystem::path>& reportPath);

    /// Connects the window to `tool` without starting anything (start-up, tests).
    void attach(Tool& tool);

    // The operator.
    void message(MessageKind kind, std::string_view text) override;
    ChoiceAnswer choose(const ChoiceRequest& request) override;
    bool choosePort(PortDialog& dialog) override;
    CheckListAnswer chooseChecked(const CheckListRequest& request) override;
    QuestionAnswer ask(const Question& question) override;
    std::optional<std::string> input(const InputRequest& request) override;
    void setVersionLabel(std::string_view text) override;
    void setInfoButtonVisible(bool visible) override;
    void controlsChanged(const ControlsState& state) override;
    void showUsbList(const std::vector<std::string>& names) override;
    std::optional<std::size_t> takeUsbPick() override;
    void hideUsbList() override;

    void runStarted() override { inRun_ = true; }
    void runEnded() override;
    void keepAliveChanged(bool running) override;

    // The commands, as the buttons and keys give them.
    void IprogramClick();
    void IstopClick();
    void IinfoClick();

    // For tests and the screenshot script.
    [[nodiscard]] TAMImage* programButton() const { return Iprogram_; }
    [[nodiscard]] TAMImage* stopButton() const { return Istop_; }
    [[nodiscard]] TAMImage* infoButton() const { return Iinfo_; }
    [[nodiscard]] TAMImage* openButton() const { return Iopen_; }
    [[nodiscard]] TAMStatusView* console() const { return Info1_; }
    [[nodiscard]] QCheckBox* manualFirmwareBox() const { return CBman_; }
    [[nodiscard]] QCheckBox* doNotScanBox() const { return CBdonotscan_; }
    [[nodiscard]] QLabel* versionLabel() const { return Lver_; }
    [[nodiscard]] QListWidget* usbList() const { return LBhiddevs_; }
    [[nodiscard]] QTimer& keepAliveTimer() { return ispTimer_; }
    /// Called with each dialog just before it is shown modally (screenshots, tests).
    void onDialogShown(std::function<void(QDialog&)> handler) { onDialog_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeOnScreen();
    void showIdleOptions();
    void updateConnectionPanel();
    /// Shows a dialog modally, first telling the test hook.
    int execDialog(QDialog& dialog);

    Host& host_;
    Tool* tool_ = nullptr;
    std::unique_ptr<RunReportWriter> report_;

    TAMImage* Iopen_ = nullptr;
    TAMImage* Iprogram_ = nullptr;
    TAMImage* Istop_ = nullptr;
    TAMImage* Iinfo_ = nullptr;
    QLabel* Lver_ = nullptr;
    TAMStatusView* Info1_ = nullptr;
    QCheckBox* CBman_ = nullptr;
    QCheckBox* CBdonotscan_ = nullptr;
    QListWidget* LBhiddevs_ = nullptr;
    QLabel* buildPanel_ = nullptr;
    QLabel* connectionPanel_ = nullptr;
    QTimer ispTimer_;
    bool inRun_ = false; ///< a run request is under way: closing waits for its end
    std::optional<std::size_t> usbPick_; ///< the USB list's line the person picked, not yet taken
    int usbListTop_ = 0; ///< where the USB list stands before it grows upwards
    std::function<void(QDialog&)> onDialog_;
};

} // namespace isp
