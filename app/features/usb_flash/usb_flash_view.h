#pragma once

#include <QWidget>
#include <functional>

#include "app/features/usb_flash/usb_flash_view_state.h"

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

// The content of one state: its title, paragraphs and buttons. Holds no state
// of its own; the dialog makes a new one whenever the state changes.
class UsbFlashView final : public QWidget {
public:
    UsbFlashView(const UsbFlashViewState& state, const UsbFlashActions& actions, QWidget* parent = nullptr);

    // The button that takes the keyboard focus when the view is shown, if any.
    QWidget* autofocus() const { return autofocus_; }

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
    void robotLine(const UsbRobotOption& robot);
    QWidget* buttons(std::initializer_list<QWidget*> buttons);

    UsbFlashActions actions_;
    QVBoxLayout* layout_;
    QWidget* autofocus_ = nullptr;
};

}  // namespace lv
