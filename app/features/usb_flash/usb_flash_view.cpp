/*
 * Builds the widget shown for one state of the USB flash dialog. The constructor visits the state
 * variant and calls the matching builder. Each builder stacks a title, paragraphs, optional boxes
 * and a row of buttons into one vertical layout, and a final stretch pushes them to the top.
 * Buttons call the UsbFlashActions callbacks copied at construction, and a builder may point
 * autofocus_ at the button that should take focus. Only the in-progress builder keeps pointers to
 * its labels and bar. That lets updateInPlace refresh the progress of a later in-progress state
 * with the same label, while any other state returns false and needs a new view.
 */
#include "app/features/usb_flash/usb_flash_view.h"

#include <QFrame>
#include <algorithm>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/features/usb_flash/usb_flash_widgets.h"
#include "ui/theme/lumenvole_theme.h"

namespace lv {

namespace {

using Style = UsbFlashButtonStyle;

// HexArgb keeps the alpha channel in the style sheet, as "#AARRGGBB". Plain name() would drop any
// transparency in the scheme's colors.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Makes a thin bar with no text. A radius of 3px, half the 6px height, gives both the groove and
// the chunk rounded ends.
QProgressBar* progressBar(QWidget* parent, const ColorScheme& s) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setStyleSheet(QStringLiteral("QProgressBar{border:none;border-radius:3px;background:%1;}"
                                      "QProgressBar::chunk{border-radius:3px;background:%2;}")
                           .arg(css(s.surfaceContainerHighest), css(s.primary)));
    return bar;
}

// The sheet is scoped by object name. A bare QFrame selector would also style the QLabels placed
// inside, since QLabel is a QFrame.
QFrame* box(QWidget* parent, const QString& name, const QString& sheet) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1{%2}").arg(name, sheet));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    return frame;
}

// Returns the same label, so it can wrap a new paragraph in one expression.
QLabel* bold(QLabel* label) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

UsbFlashView::UsbFlashView(const UsbFlashViewState& state, const UsbFlashActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    // Each alternative calls one builder. Any type not named here falls to the last else and is
    // built as the cancelled view.
    std::visit(
        [this](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, UsbFlashSearching>) searching();
            else if constexpr (std::is_same_v<S, UsbFlashNoRobot>) noRobot(s);
            else if constexpr (std::is_same_v<S, UsbFlashPickRobot>) pickRobot(s);
            else if constexpr (std::is_same_v<S, UsbFlashReady>) ready(s);
            else if constexpr (std::is_same_v<S, UsbFlashChoosingFile>) choosingFile(s);
            else if constexpr (std::is_same_v<S, UsbFlashFileRefused>) fileRefused(s);
            else if constexpr (std::is_same_v<S, UsbFlashCustomWarning>) customWarning(s);
            else if constexpr (std::is_same_v<S, UsbFlashInProgress>) inProgress(s);
            else if constexpr (std::is_same_v<S, UsbFlashSucceeded>) succeeded(s);
            else if constexpr (std::is_same_v<S, UsbFlashFailed>) failed(s);
            else cancelled();
        },
        state);
    // Added after the builder's widgets, so the content stays at the top when the dialog is taller
    // than it needs to be.
    layout_->addStretch(1);
}

void UsbFlashView::add(QWidget* widget) { layout_->addWidget(widget); }

// The device file's name says nothing to a student; the list of robots, where
// two plugged-in robots must be told apart, is the one place that shows it.
void UsbFlashView::robotLine() {
    add(makeUsbFlashParagraph(this, QStringLiteral("The robot on USB"), true));
}

// Reparents each button into one row laid out by EndAlignedFlowLayout, in the order given. The
// extra 4px of spacing adds to the layout's 12px gap above the row.
QWidget* UsbFlashView::buttons(std::initializer_list<QWidget*> buttons) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("usb_flash_buttons"));
    auto* flow = new EndAlignedFlowLayout(row);
    for (QWidget* button : buttons) {
        button->setParent(row);
        flow->addWidget(button);
    }
    layout_->addSpacing(4);
    add(row);
    return row;
}

void UsbFlashView::searching() {
    add(makeUsbFlashStateTitle(this, QStringLiteral("Looking for your robot…")));
    QProgressBar* bar = progressBar(this, usbFlashScheme(this));
    // A range of 0 to 0 makes Qt show a busy indicator instead of a filled fraction.
    bar->setRange(0, 0);  // moving, without a value
    bar->setAccessibleName(QStringLiteral("Looking for a robot on USB"));
    add(bar);
}

void UsbFlashView::noRobot(const UsbFlashNoRobot& state) {
    add(makeUsbFlashStateTitle(this, QStringLiteral("No robot found"), UsbFlashIcon::usbOff));
    // The state's own message, when there is one, comes before the fixed plugging-in advice.
    if (state.message) add(makeUsbFlashParagraph(this, *state.message));
    add(makeUsbFlashParagraph(this, QStringLiteral("Plug your LumenVole into this computer with a USB-C cable. Use a "
                                                   "cable that carries data — some cables only charge. Switch the "
                                                   "robot on, wait a few seconds, then press Rescan.")));
    QPushButton* rescan = makeUsbFlashButton(this, Style::primary, QStringLiteral("Rescan"),
                                             QStringLiteral("usb_flash_rescan"), actions_.rescan,
                                             QStringLiteral("Look for a robot on USB again"));
    autofocus_ = rescan;
    buttons({rescan});
}

void UsbFlashView::pickRobot(const UsbFlashPickRobot& state) {
    add(makeUsbFlashStateTitle(this, QString::number(state.robots.size()) + QStringLiteral(" robots found")));
    add(makeUsbFlashParagraph(this, QStringLiteral("Choose the robot to update. If you are not sure which is which, "
                                                   "unplug the others and press Rescan.")));
    for (const UsbRobotOption& robot : state.robots) {
        auto* card = new UsbRobotCard(robot.path,
                                      robot.confirmed ? QStringLiteral("LumenVole")
                                                      : QStringLiteral("Possibly a LumenVole — the app checks before "
                                                                       "writing anything"),
                                      this);
        // A card is wired only when a select callback exists. The lambda copies both the callback
        // and the robot option, and using the card as context ends the connection when the card is
        // destroyed.
        if (actions_.selectRobot)
            connect(card, &QAbstractButton::clicked, card, [select = actions_.selectRobot, robot] { select(robot); });
        add(card);
    }
    buttons({makeUsbFlashButton(this, Style::secondary, QStringLiteral("Rescan"), QStringLiteral("usb_flash_rescan"),
                                actions_.rescan, QStringLiteral("Look for robots on USB again"))});
}

void UsbFlashView::ready(const UsbFlashReady& state) {
    add(makeUsbFlashStateTitle(this, QStringLiteral("Ready to update"), UsbFlashIcon::checkCircleOutline,
                               QColor::fromRgba(kUsbFlashGreen)));
    robotLine();

    const ColorScheme& s = usbFlashScheme(this);
    QFrame* official = box(this, QStringLiteral("usb_flash_official_box"),
                           QStringLiteral("background:%1;border-radius:12px;").arg(css(s.surfaceContainerHigh)));
    official->layout()->addWidget(bold(makeUsbFlashParagraph(official, QStringLiteral("Official Tallgrass Labs firmware"))));
    // Version and build are shown only when official firmware is described. The build line is
    // added only when a build id is present.
    if (state.official) {
        official->layout()->addWidget(makeUsbFlashParagraph(official, QStringLiteral("Version ") + state.official->version));
        if (state.official->buildId)
            official->layout()->addWidget(
                makeUsbFlashParagraph(official, QStringLiteral("Build ") + *state.official->buildId, true));
    }
    // This shows a problem line when the firmware is unavailable or undescribed. It uses the
    // state's problem text when present and a fixed sentence otherwise.
    if (!state.officialAvailable || !state.official)
        official->layout()->addWidget(makeUsbFlashParagraph(
            official, state.officialProblem.value_or(QStringLiteral("The official firmware is not available."))));
    add(official);
    add(makeUsbFlashParagraph(this, QStringLiteral("Your robot's saved files and settings are kept. Keep it plugged in "
                                                   "until the update finishes."),
                              true));

    // Without both flags the install button gets no action, and its accessible description is
    // empty when nothing is described.
    const bool canInstall = state.officialAvailable && state.official;
    QPushButton* install = makeUsbFlashButton(
        this, Style::primary, QStringLiteral("Install official firmware"), QStringLiteral("usb_flash_install_official"),
        canInstall ? actions_.flashOfficial : nullptr,
        state.official ? QStringLiteral("Install official firmware ") + state.official->version : QString());
    // Focus goes to Install only when it can act. Otherwise this builder picks no focus target.
    if (canInstall) autofocus_ = install;
    QPushButton* choose = makeUsbFlashButton(this, Style::secondary, QStringLiteral("Choose a file…"),
                                             QStringLiteral("usb_flash_choose_file"), actions_.chooseFile,
                                             QStringLiteral("Choose a firmware file from this computer"));
    // The order is text, secondary, then primary, so Install always comes last in the row.
    if (state.canPickAnother)
        buttons({makeUsbFlashButton(this, Style::text, QStringLiteral("Pick another robot"),
                                    QStringLiteral("usb_flash_other_robot"), actions_.showRobotList),
                 choose, install});
    else
        buttons({choose, install});
}

// Shown while the host's file picker is open. It reads nothing from the state and offers no
// buttons, because the picker is where the user acts.
void UsbFlashView::choosingFile(const UsbFlashChoosingFile&) {
    add(makeUsbFlashStateTitle(this, QStringLiteral("Choose a firmware file"), UsbFlashIcon::folderOpen));
    robotLine();
    add(makeUsbFlashParagraph(this, QStringLiteral("Pick a .bin file in the window that just opened. The app checks the "
                                                   "file before anything is written to your robot.")));
}

void UsbFlashView::fileRefused(const UsbFlashFileRefused& state) {
    add(makeUsbFlashStateTitle(this, QStringLiteral("This file can't be installed"), UsbFlashIcon::block,
                               QColor::fromRgba(kUsbFlashRed)));
    add(makeUsbFlashParagraph(this, state.fileName, true));
    add(makeUsbFlashParagraph(this, state.headline()));
    // Some refusals say all there is in their headline.
    if (state.message != state.headline()) add(makeUsbFlashParagraph(this, state.message, true));
    add(makeUsbFlashParagraph(this, QStringLiteral("Nothing was written to your robot.")));
    QPushButton* another = makeUsbFlashButton(this, Style::primary, QStringLiteral("Choose another file…"),
                                              QStringLiteral("usb_flash_choose_another_file"), actions_.chooseFile);
    // Choosing another file gets the focus instead of Back, although Back comes first in the row.
    autofocus_ = another;
    buttons({makeUsbFlashButton(this, Style::secondary, QStringLiteral("Back"), QStringLiteral("usb_flash_back"),
                                actions_.backToReady, QStringLiteral("Back to the official firmware")),
             another});
}

// Unlike the other decision views, this one sets no autofocus_. The user must pick Install or
// Cancel on purpose.
void UsbFlashView::customWarning(const UsbFlashCustomWarning& state) {
    add(makeUsbFlashStateTitle(this, QStringLiteral("Install a file that is not from Tallgrass Labs?"),
                               UsbFlashIcon::warningRounded, QColor::fromRgba(kUsbFlashLightRed)));
    robotLine();
    QFrame* warning = box(this, QStringLiteral("usb_flash_warning_box"),
                          QStringLiteral("border:1px solid %1;border-radius:12px;").arg(css(QColor::fromRgba(kUsbFlashLightRed))));
    warning->layout()->addWidget(bold(makeUsbFlashParagraph(
        warning, QStringLiteral("This firmware is not from Tallgrass Labs. Your robot's saved files are kept."))));
    add(warning);
    add(makeUsbFlashParagraph(this, QStringLiteral("File: ") + state.fileName));
    add(makeUsbFlashParagraph(this, state.message, true));
    add(makeUsbFlashParagraph(this,
                              state.officialAvailable
                                  ? QStringLiteral("If the robot misbehaves afterwards, come back here and install the "
                                                   "official firmware.")
                                  : QStringLiteral("If the robot misbehaves afterwards, come back here and install a "
                                                   "firmware file you know works."),
                              true));
    buttons({makeUsbFlashButton(this, Style::secondary, QStringLiteral("Cancel"), QStringLiteral("usb_flash_cancel_custom"),
                                actions_.cancelCustomFile, QStringLiteral("Do not install this file")),
             makeUsbFlashButton(this, Style::primary, QStringLiteral("Install this file"),
                                QStringLiteral("usb_flash_confirm_custom"), actions_.confirmCustomFile,
                                QStringLiteral("Install ") + state.fileName + QStringLiteral(" on the robot"))});
}

void UsbFlashView::inProgress(const UsbFlashInProgress& state) {
    add(makeUsbFlashStateTitle(this, QStringLiteral("Updating your robot")));
    add(makeUsbFlashParagraph(this, state.label, true));

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The stage text takes the spare width (stretch 1), and the percent stays at its right edge.
    stageLabel_ = makeUsbFlashParagraph(row, QString());
    stageLabel_->setObjectName(QStringLiteral("usb_flash_stage"));
    rowLayout->addWidget(stageLabel_, 1);
    percentLabel_ = bold(makeUsbFlashParagraph(row, QString()));
    percentLabel_->setObjectName(QStringLiteral("usb_flash_percent"));
    // Without wrapping, "100%" stays on one line and the minimum width set below holds.
    percentLabel_->setWordWrap(false);
    // Room for "100%" from the start, so the row keeps its shape as the number grows.
    percentLabel_->setMinimumWidth(percentLabel_->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 2);
    percentLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rowLayout->addWidget(percentLabel_);
    add(row);

    bar_ = progressBar(this, usbFlashScheme(this));
    bar_->setObjectName(QStringLiteral("usb_flash_progress"));
    // Tenths of a percent give smoother movement than 0 to 100. See showProgress for how the
    // fraction is mapped.
    bar_->setRange(0, 1000);
    add(bar_);
    // Remembered so that updateInPlace can tell whether a later progress state belongs to this
    // same flash.
    progressLabel_ = state.label;
    showProgress(state);
    add(makeUsbFlashParagraph(this, QStringLiteral("Keep the robot plugged in and this window open until the update "
                                                   "finishes.")));
    buttons({makeUsbFlashButton(this, Style::secondary, QStringLiteral("Stop"), QStringLiteral("usb_flash_stop"),
                                actions_.stop, QStringLiteral("Stop the update"))});
}

// Called once by inProgress and then by updateInPlace for each later update of the same flash.
void UsbFlashView::showProgress(const UsbFlashInProgress& state) {
    const QString stage = usbFlashStageLabel(state.stage);
    const QString percent = QString::number(state.percent()) + QLatin1Char('%');
    // Unchanged texts are not set again: each setting would lay the view out anew.
    if (stageLabel_->text() != stage) stageLabel_->setText(stage);
    if (percentLabel_->text() != percent) percentLabel_->setText(percent);
    // NaN becomes 0, the value is clamped to [0, 1], then scaled and rounded. For example, 0.12345
    // becomes 123, and 1.2 becomes 1000.
    bar_->setValue(int(std::lround(std::clamp(std::isnan(state.fraction) ? 0.0 : state.fraction, 0.0, 1.0) * 1000)));
    // The text is hidden, but the format keeps the percent with the bar for any style or assistive
    // reader that shows it.
    bar_->setFormat(percent);
    bar_->setAccessibleName(QStringLiteral("Update progress: ") + stage);
    bar_->setAccessibleDescription(percent);
}

// Only an in-progress state with the same label can be applied in place. progressLabel_ is set
// only by inProgress, so every other view returns false. A different label means a different
// flash, which needs a new view.
bool UsbFlashView::updateInPlace(const UsbFlashViewState& state) {
    const auto* progress = std::get_if<UsbFlashInProgress>(&state);
    if (!progress || !progressLabel_ || *progressLabel_ != progress->label) return false;
    showProgress(*progress);
    return true;
}

void UsbFlashView::succeeded(const UsbFlashSucceeded& state) {
    add(makeUsbFlashStateTitle(this, QStringLiteral("Robot updated — unplug and reconnect over Wi-Fi"),
                               UsbFlashIcon::checkCircle, QColor::fromRgba(kUsbFlashGreen)));
    add(makeUsbFlashParagraph(this, QStringLiteral("Installed: ") + state.label + QLatin1Char('.')));
    // This line appears only when the flash also cleared the robot's boot data.
    if (state.bootDataCleared)
        add(makeUsbFlashParagraph(this, QStringLiteral("The robot's boot data was cleared and checked, so it starts "
                                                       "this app.")));
    add(makeUsbFlashParagraph(this, QStringLiteral("The robot's saved files and settings were kept. Unplug the USB "
                                                   "cable, then connect to the robot over Wi-Fi as usual.")));
    QPushButton* done = makeUsbFlashButton(this, Style::primary, QStringLiteral("Done"), QStringLiteral("usb_flash_done"),
                                           actions_.close, QStringLiteral("Close this window"));
    autofocus_ = done;
    buttons({done});
}

void UsbFlashView::failed(const UsbFlashFailed& state) {
    add(makeUsbFlashStateTitle(this, state.info.headline, UsbFlashIcon::errorOutline, QColor::fromRgba(kUsbFlashRed)));
    if (state.robot) robotLine();
    add(makeUsbFlashParagraph(this, state.info.body));
    add(makeUsbFlashParagraph(this, QStringLiteral("What to do next:")));
    for (UsbFlashNextStep step : state.info.nextSteps)
        add(makeUsbFlashParagraph(this, QStringLiteral("•  ") + usbFlashNextStepLabel(step)));
    // A failure whose own sentence is the body has no more to say in the details.
    if (state.info.detail != state.info.body) {
        QLabel* detail = makeUsbFlashParagraph(this, QStringLiteral("Details: ") + state.info.detail, true);
        detail->setObjectName(QStringLiteral("usb_flash_detail"));
        add(detail);
    }

    // Close uses the same object name as Done in the succeeded view, so either is found by one
    // name.
    QPushButton* close =
        makeUsbFlashButton(this, Style::secondary, QStringLiteral("Close"), QStringLiteral("usb_flash_done"), actions_.close);
    const auto& steps = state.info.nextSteps;
    // When the advice includes choosing another file, the file is at fault, so the primary button
    // goes back to the ready state instead of retrying. In describeUsbFlashFailure that happens
    // for unsafePlan and bootDataUnclearable.
    QPushButton* onwards =
        std::find(steps.begin(), steps.end(), UsbFlashNextStep::chooseAnotherFile) != steps.end()
            ? makeUsbFlashButton(this, Style::primary, QStringLiteral("Back"), QStringLiteral("usb_flash_back"),
                                 actions_.backToReady, QStringLiteral("Back to the official firmware"))
            : makeUsbFlashButton(this, Style::primary, QStringLiteral("Try again"), QStringLiteral("usb_flash_try_again"),
                                 actions_.tryAgain, QStringLiteral("Look for the robot again and start over"));
    autofocus_ = onwards;
    buttons({close, onwards});
}

// Start again uses the backToReady action, the same one the Back buttons use.
void UsbFlashView::cancelled() {
    add(makeUsbFlashStateTitle(this, QStringLiteral("Update cancelled")));
    add(makeUsbFlashParagraph(this, QStringLiteral("Nothing was written to your robot.")));
    QPushButton* again = makeUsbFlashButton(this, Style::primary, QStringLiteral("Start again"),
                                            QStringLiteral("usb_flash_start_again"), actions_.backToReady);
    autofocus_ = again;
    buttons({makeUsbFlashButton(this, Style::secondary, QStringLiteral("Close"), QStringLiteral("usb_flash_done"),
                                actions_.close),
             again});
}

}  // namespace lv
