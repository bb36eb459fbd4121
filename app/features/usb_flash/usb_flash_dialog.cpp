#include "app/features/usb_flash/usb_flash_dialog.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/features/usb_flash/usb_flash_icons.h"
#include "app/features/usb_flash/usb_flash_widgets.h"
#include "core/foundation/ui_coroutine.h"
#include "ui/theme/lumenvole_theme.h"

namespace lv {

namespace {

constexpr int kMaxBodyHeight = 560;
constexpr int kPadding = 20;

// What a stop does to the robot: nothing, until the update writes to it.
QString stopConsequence(bool writingBegun) {
    if (!writingBegun)
        return QStringLiteral("Nothing has been written to the robot yet, so it keeps the firmware it has.");
    return QStringLiteral("If you stop now, the robot may not start until firmware is installed again. "
                          "Its saved files and settings are kept.");
}

// The question whether to stop. Its text switches while it is open, when
// writing begins. A message box fits itself to its text again on every layout
// request (one comes as soon as the box is activated and its default button
// takes the focus), so a size set on the box holds only until then. Its text
// label keeps from the start the room the longer text takes instead: every
// fitting comes out the same, and neither the box nor its buttons, under the
// user's pointer, move at the switch.
class StopQuestion final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // A hidden message box does not fit itself to its text: measured once
    // shown, and before the window system maps it, so it appears at its size.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        reserveRoomForEitherConsequence();
    }

private:
    void reserveRoomForEitherConsequence() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!label || !layout()) return;
        const QString shown = informativeText();
        QSize room;
        for (const bool writingBegun : {false, true}) {
            setInformativeText(stopConsequence(writingBegun));
            // The fitting fixes the box's size at once; the window system may
            // report the new geometry later, so the layout is placed by hand.
            layout()->setGeometry(QRect(QPoint(), minimumSize()));
            room = room.expandedTo(label->size());
        }
        label->setMinimumSize(room);
        setInformativeText(shown);
    }
};

}  // namespace

UsbFlashDialog::UsbFlashDialog(UsbFlashController::Services services, QWidget* parent)
    : QDialog(parent), closeButton_(new QToolButton(this)), scroll_(new QScrollArea(this)) {
    setWindowTitle(QStringLiteral("Repair or update over USB"));
    setModal(true);
    setMaximumWidth(kMaxCardWidth);
    const ColorScheme& s = usbFlashScheme(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, s.surfaceContainerLow);
    setPalette(palette);
    setAutoFillBackground(true);

    if (!services.pickFile) services.pickFile = [self = QPointer<UsbFlashDialog>(this)] {
        return pickUsbFirmwareFile(self);
    };
    controller_ = new UsbFlashController(std::move(services), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, 14, kPadding, kPadding);
    layout->setSpacing(12);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(10);
    auto* usb = new QLabel(header);
    usb->setPixmap(usbFlashIconPixmap(UsbFlashIcon::usb, s.primary, 24));
    usb->setAccessibleName(QStringLiteral("USB"));
    headerLayout->addWidget(usb);
    auto* title = new QLabel(QStringLiteral("Repair or update over USB"), header);
    title->setObjectName(QStringLiteral("usb_flash_title"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    headerLayout->addWidget(title, 1);
    closeButton_->setObjectName(QStringLiteral("usb_flash_close"));
    closeButton_->setIcon(usbFlashIcon(UsbFlashIcon::close, s.onSurfaceVariant));
    closeButton_->setIconSize(QSize(20, 20));
    closeButton_->setAutoRaise(true);
    closeButton_->setAccessibleName(QStringLiteral("Close"));
    connect(closeButton_, &QToolButton::clicked, this, [this] { requestClose(); });
    headerLayout->addWidget(closeButton_);
    layout->addWidget(header);

    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);

    connect(controller_, &UsbFlashController::changed, this, &UsbFlashDialog::rebuild);
    rebuild();
    controller_->start();
}

UsbFlashDialog::~UsbFlashDialog() {
    // Whatever tears the dialog down, a running flash has its port closed.
    controller_->dispose();
}

UsbFlashActions UsbFlashDialog::actions() {
    QPointer<UsbFlashController> c(controller_);
    QPointer<UsbFlashDialog> self(this);
    UsbFlashActions a;
    a.close = [self] { if (self) self->requestClose(); };
    a.rescan = [c] { if (c) c->rescan(); };
    a.selectRobot = [c](const UsbRobotOption& robot) { if (c) c->selectRobot(robot); };
    a.showRobotList = [c] { if (c) c->showRobotList(); };
    a.flashOfficial = [c] { if (c) c->flashOfficial(); };
    a.chooseFile = [c] { if (c) c->chooseFile(); };
    a.confirmCustomFile = [c] { if (c) c->confirmCustomFile(); };
    a.cancelCustomFile = [c] { if (c) c->cancelCustomFile(); };
    a.backToReady = [c] { if (c) c->backToReady(); };
    a.stop = [self] { if (self) self->requestStop(); };
    // Unavailable until a stopped flash has let go of the port.
    if (!controller_->isStopping()) a.tryAgain = [c] { if (c) c->tryAgain(); };
    return a;
}

void UsbFlashDialog::rebuild() {
    const UsbFlashViewState& state = controller_->state();
    const bool inProgress = std::holds_alternative<UsbFlashInProgress>(state);
    closeButton_->setToolTip(inProgress ? QStringLiteral("Stop the update and close") : QStringLiteral("Close"));
    // The flash ended while the user was asked whether to stop it: there is
    // nothing left to stop, and the outcome shows instead.
    if (confirmation_ && confirmation_->isVisible() && !controller_->isFlashing()) confirmation_->reject();
    // Writing may begin while the user reads the question: it says so from then on.
    if (confirmation_ && controller_->isFlashing()) {
        const QString consequence = stopConsequence(controller_->hasWritingBegun());
        if (confirmation_->informativeText() != consequence) confirmation_->setInformativeText(consequence);
    }

    // Progress of the same install changes the shown view in place: the Stop
    // button under the pointer or with the focus stays the same widget, and no
    // new state is announced.
    if (view_ && view_->updateInPlace(state)) return;

    auto* view = new UsbFlashView(state, actions());
    view_ = view;
    view->setAutoFillBackground(false);
    // The old view goes on a later turn: the button that caused this change
    // may still be inside its click.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll_->setWidget(view);
    // Styled children take their final sizes when polished; measure after that.
    view->ensurePolished();
    for (QWidget* child : view->findChildren<QWidget*>()) child->ensurePolished();
    const int width = kMaxCardWidth - 2 * kPadding;
    const int height = view->layout()->totalHeightForWidth(width) + 2;
    // Word-wrapped paragraphs ask for a scroll bar that a fitting view never needs.
    scroll_->setVerticalScrollBarPolicy(height <= kMaxBodyHeight ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scroll_->setMinimumHeight(std::min(height, kMaxBodyHeight));
    resize(kMaxCardWidth, sizeHint().height());
    if (QWidget* focus = view->autofocus()) focus->setFocus(Qt::OtherFocusReason);

    // Announce a new state to assistive technology; the same state drawn again
    // (a stopped flash that has let go of its port) is not news.
    if (announcedState_ == state.index()) return;
    announcedState_ = state.index();
    if (auto* title = view->findChild<QLabel*>(QStringLiteral("usb_flash_state_title"))) {
        QAccessibleEvent announce(title, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }
}

UiFuture<bool> UsbFlashDialog::confirmStop() {
    UiPromise<bool> answer;
    auto* box = new StopQuestion(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("usb_flash_stop_confirmation"));
    box->setWindowTitle(QStringLiteral("Stop the update?"));
    box->setText(QStringLiteral("Stop the update?"));
    box->setInformativeText(stopConsequence(controller_->hasWritingBegun()));
    QPushButton* keep = box->addButton(QStringLiteral("Keep updating"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("usb_flash_keep_going"));
    QPushButton* stop = box->addButton(QStringLiteral("Stop"), QMessageBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("usb_flash_confirm_stop"));
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);  // dismissing the alert keeps the update going
    connect(box, &QMessageBox::finished, box, [box, stop, answer]() mutable { answer.setValue(box->clickedButton() == stop); });
    connect(box, &QObject::destroyed, [answer]() mutable { answer.setValue(false); });
    confirmation_ = box;
    box->open();
    keep->setFocus(Qt::OtherFocusReason);
    return answer.future();
}

UiFuture<void> UsbFlashDialog::requestStop() {
    if (!controller_->isFlashing()) co_return;
    QPointer<UsbFlashDialog> self(this);
    const bool stop = co_await confirmStop();
    // Nothing is stopped for a dialog that is no longer shown.
    if (!stop || !self || !self->isVisible()) co_return;
    co_await controller_->stop();
}

UiFuture<void> UsbFlashDialog::requestClose() {
    if (controller_->isFlashing()) {
        co_await requestStop();
        co_return;
    }
    done(QDialog::Accepted);
}

void UsbFlashDialog::reject() {
    // Escape, or any request to go back: refused while a flash runs.
    if (controller_->isFlashing()) {
        requestClose();
        return;
    }
    QDialog::reject();
}

void UsbFlashDialog::done(int result) {
    controller_->dispose();
    QDialog::done(result);
}

void UsbFlashDialog::closeEvent(QCloseEvent* event) {
    if (controller_->isFlashing()) {
        event->ignore();
        requestClose();
        return;
    }
    QDialog::closeEvent(event);
}

UiFuture<void> showUsbFlashDialog(QWidget* parent, UsbFlashController::Services services) {
    UiPromise<void> closed;
    auto* dialog = new UsbFlashDialog(std::move(services), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [closed]() mutable { closed.setValue(); });
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.setValue(); });
    dialog->open();
    return closed.future();
}

}  // namespace lv
