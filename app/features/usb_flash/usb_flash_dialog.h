#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include "app/features/usb_flash/usb_flash_controller.h"
#include "app/features/usb_flash/usb_flash_view.h"
#include "core/foundation/ui_future.h"

class QLabel;
class QScrollArea;
class QToolButton;

namespace lv {

// The "Repair or update over USB" dialog: a card with a header and the
// current state's view, redrawn whenever its controller changes. A running
// flash is never abandoned by accident: every way of closing asks first.
class UsbFlashDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMaxCardWidth = 520;

    // Creates the controller and starts it. Without a file picker in
    // `services`, the host's open panel over this dialog is used.
    explicit UsbFlashDialog(UsbFlashController::Services services = {}, QWidget* parent = nullptr);
    ~UsbFlashDialog() override;

    UsbFlashController& controller() { return *controller_; }
    // The stop confirmation while it is open.
    QMessageBox* stopConfirmation() const { return confirmation_; }

    // The header's close button and Done/Close: asks first during a flash.
    UiFuture<void> requestClose();
    // The Stop button: asks, then stops.
    UiFuture<void> requestStop();

    void reject() override;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    UiFuture<bool> confirmStop();
    void rebuild();
    UsbFlashActions actions();

    UsbFlashController* controller_;
    QToolButton* closeButton_;
    QScrollArea* scroll_;
    QPointer<QMessageBox> confirmation_;
    QPointer<UsbFlashView> view_;  // the state's view now shown
    std::size_t announcedState_ = std::variant_npos;
};

// Shows the dialog modally over `parent`; settles when it has closed.
UiFuture<void> showUsbFlashDialog(QWidget* parent, UsbFlashController::Services services = {});

}  // namespace lv
