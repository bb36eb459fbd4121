#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/features/usb_flash/usb_flash_view_state.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace lv {

// What the views may ask for. A button whose action is empty is disabled;
// only tryAgain is ever empty (while a stopped flash's port is let go).
struct UsbFlashActions {
    std::function<void()> close;
    std::function<void()> rescan;
    std::function<void(const UsbRobotOption&)> selectRobot;
    std::function<void()> showRobotList;
    std::function<void()> flashOfficial;
    std::function<void()> chooseFile;
    std::function<void()> confirmCustomFile;
    std::function<void()> cancelCustomFile;
    std::function<void()> backToReady;
    std::function<void()> stop;
    std::function<void()> tryAgain;
};

// The content of one state: its title, paragraphs and buttons. The dialog
// makes a new one whenever the state changes; progress within one install is
// written into the view in place, so its Stop button and focus stay put.
class UsbFlashView final : public QWidget {
public:
    UsbFlashView(const UsbFlashViewState& state, const UsbFlashActions& actions, QWidget* parent = nullptr);

    // The button that takes the keyboard focus when the view is shown, if any.
    QWidget* autofocus() const { return autofocus_; }

    // Shows `state` in this view when it is progress of the same install as the
    // view shows (stage, percent and bar only); false when a new view is needed.
    bool updateInPlace(const UsbFlashViewState& state);

private:
    void searching();
    void noRobot(const UsbFlashNoRobot& state);
    void pickRobot(const UsbFlashPickRobot& state);
    void ready(const UsbFlashReady& state);
    void choosingFile(const UsbFlashChoosingFile& state);
    void fileRefused(const UsbFlashFileRefused& state);
    void customWarning(const UsbFlashCustomWarning& state);
    void inProgress(const UsbFlashInProgress& state);
    void succeeded(const UsbFlashSucceeded& state);
    void failed(const UsbFlashFailed& state);
    void cancelled();

    void add(QWidget* widget);
    void robotLine();
    QWidget* buttons(std::initializer_list<QWidget*> buttons);

    void showProgress(const UsbFlashInProgress& state);

    UsbFlashActions actions_;
    QVBoxLayout* layout_;
    QWidget* autofocus_ = nullptr;
    // Set while the view shows an install in progress.
    std::optional<QString> progressLabel_;
    QLabel* stageLabel_ = nullptr;
    QLabel* percentLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

}  // namespace lv
