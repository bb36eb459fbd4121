/*
 * Builds the brain-saving form and runs its save. The two line edits mirror their text into
 * run-long text controllers, so the fields reopen with what was last typed, and every keystroke
 * refreshes both counters. submit() checks that neither text is blank after trimming and closes
 * the dialog with accept(). It then schedules a 200 ms timer from the injected TimerFactory, whose
 * task reads the texts back from the controllers and calls the callback. saveBrainInfoDialog()
 * creates a self-deleting instance and returns a future tied to its closing, so that future
 * completes before the delayed callback runs.
 */
#include "app/dialogs/save_brain.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "core/foundation/assets.h"
#include "ui/theme/lumenvole_theme.h"

namespace lv {
namespace {

// Renders an SVG asset scaled onto a transparent side-by-side square. When the asset cannot be
// read, the empty transparent square is returned instead.
QPixmap svgPixmap(const QString& asset, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    if (const auto bytes = readAsset(asset)) {
        QSvgRenderer renderer(*bytes);
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    return pixmap;
}

// A leading glyph drawn as text, for the two fields' icons.
QIcon glyphIcon(const QString& glyph, const QColor& colour) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(colour);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

// The timer of an accepted save, alive until it has run.
struct Pending {
    std::unique_ptr<TimerHandle> timer;
};

}  // namespace

TextFieldController& txtSaveTitleController() {
    // A function-local static: it is created on the first call and kept for the whole run, which
    // is what lets the field handlers hold references to it.
    static TextFieldController controller;
    return controller;
}

TextFieldController& txtSaveDescriptionController() {
    static TextFieldController controller;
    return controller;
}

SaveBrainDialog::SaveBrainDialog(QWidget* parent, SaveBrainCallback callback, TimerFactory& timers)
    : QDialog(parent), callback_(std::move(callback)), timers_(timers) {
    const ColorScheme& colours = LumenvoleTheme::light()->colorScheme;
    setWindowTitle(QStringLiteral("Save Brain"));
    setModal(true);
    setMinimumWidth(420);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colours.surfaceContainerHigh);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(svgPixmap(QStringLiteral("assets/icons/SaveAs.svg"), 32));
    auto* heading = new QLabel(QStringLiteral("Save Brain"), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(22);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    header->addWidget(icon);
    header->addWidget(heading, 1);
    layout->addLayout(header);

    // Builds one captioned field. The stored text is loaded before the change handler is
    // connected, so the initial fill does not write back. The handler captures the controller by
    // reference, which stays valid because the controller is a function-local static.
    const auto field = [&](const QString& label, const QString& glyph, int limit, TextFieldController& text,
                           QLineEdit*& edit, QLabel*& counter) {
        auto* caption = new QLabel(label, this);
        edit = new QLineEdit(this);
        edit->setMaxLength(limit);
        edit->setPlaceholderText(label);
        edit->addAction(glyphIcon(glyph, colours.primary), QLineEdit::LeadingPosition);
        edit->setText(text.text());
        counter = new QLabel(this);
        counter->setAlignment(Qt::AlignRight);
        QPalette muted = counter->palette();
        muted.setColor(QPalette::WindowText, colours.onSurfaceVariant);
        counter->setPalette(muted);
        layout->addWidget(caption);
        layout->addWidget(edit);
        layout->addWidget(counter);
        connect(edit, &QLineEdit::textChanged, this, [this, &text](const QString& value) {
            text.setText(value);
            refreshCounters();
        });
    };
    field(QStringLiteral("Title"), QStringLiteral("T"), kTitleLimit, txtSaveTitleController(), title_, titleCounter_);
    field(QStringLiteral("Description"), QStringLiteral("\u2261"), kDescriptionLimit, txtSaveDescriptionController(),
          description_, descriptionCounter_);

    error_ = new QLabel(QStringLiteral("Please provide a Title and Description"), this);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, colours.error);
    error_->setPalette(errorPalette);
    error_->setVisible(false);
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setFlat(true);
    save_ = new QPushButton(QIcon(svgPixmap(QStringLiteral("assets/icons/Save.svg"), 20)), QStringLiteral("Save Brain"),
                            this);
    save_->setDefault(true);
    QPalette filled = save_->palette();
    filled.setColor(QPalette::Button, colours.primary);
    filled.setColor(QPalette::ButtonText, colours.onPrimary);
    save_->setPalette(filled);
    save_->setAutoFillBackground(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    connect(save_, &QPushButton::clicked, this, [this] { submit(); });
    refreshCounters();
}

void SaveBrainDialog::refreshCounters() {
    // Counts are QString sizes, the same UTF-16 units that setMaxLength limits; for example,
    // "Brain 1" shows 7/25.
    titleCounter_->setText(QStringLiteral("%1/%2").arg(title_->text().size()).arg(kTitleLimit));
    descriptionCounter_->setText(QStringLiteral("%1/%2").arg(description_->text().size()).arg(kDescriptionLimit));
}

void SaveBrainDialog::reject() {
    // Escape closes like Cancel; a click outside a modal dialog never reaches here.
    QDialog::reject();
}

void SaveBrainDialog::submit() {
    // Only blankness is tested on the trimmed texts; the callback later gets them untrimmed, so "
    // Maze  " is accepted and delivered with its spaces.
    if (title_->text().trimmed().isEmpty() || description_->text().trimmed().isEmpty()) {
        showSaveInfoError_ = true;
        error_->setVisible(true);
        return;
    }
    showSaveInfoError_ = false;
    error_->setVisible(false);
    // accept() runs first, so finished fires, and with it the future from saveBrainInfoDialog,
    // before the save begins. With WA_DeleteOnClose the dialog may be gone by the time the timer
    // fires, so the task works only on copies and touches nothing of this object.
    accept();
    auto callback = callback_;
    auto pending = std::make_shared<Pending>();
    // The task holds copies of the callback, of pending and of the answer hold, so the hold lasts
    // through the 200 ms wait and is dropped only after the callback has been called. The timer
    // sits in pending, which the task itself captures. The task moves that timer into a queued
    // no-op, which breaks the loop and leaves the event loop to destroy the timer on a later turn.
    pending->timer = timers_.singleShot(200, [callback, pending, hold = hold_]() mutable {
        // The timer is released after this call returns, never inside it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [held = std::make_shared<Pending>(std::move(*pending))] {},
            Qt::QueuedConnection);
        // The texts come from the controllers, not the fields, because the fields belong to a
        // dialog that may already be deleted.
        if (callback) callback(txtSaveTitleController().text(), txtSaveDescriptionController().text());
        hold.reset();
    });
}

UiFuture<void> saveBrainInfoDialog(QWidget* parent, SaveBrainCallback callback, TimerFactory& timers) {
    auto* dialog = new SaveBrainDialog(parent, std::move(callback), timers);
    // The dialog deletes itself once it is closed, whether by Save or by Cancel/Escape.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    UiPromise<void> closed;
    // finished fires for accept and reject alike, so the future completes on either outcome. The
    // dialog is the connection's context, so the connection ends with it.
    QObject::connect(dialog, &QDialog::finished, dialog, [closed]() mutable { closed.setValue(); });
    // open() shows the dialog window-modally and returns at once, without the nested event loop
    // that exec() runs.
    dialog->open();
    return closed.future();
}

}  // namespace lv
