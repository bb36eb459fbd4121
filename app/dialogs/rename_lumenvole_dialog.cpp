/*
 * Checks and collects a new robot name. The free function judges a trimmed name. The dialog builds
 * its form, keeps a live character counter and a hidden refusal line in step with the field, and
 * sends Enter, Rename! and Cancel/Escape to submit() and reject(). submit() trims the text and
 * then does one of three things: it stays quiet on blank input, shows the refusal and regrows the
 * dialog, or hands the name to the rename callback. The dialog never closes itself on success, so
 * that callback decides when it goes.
 */
#include "app/dialogs/rename_lumenvole_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

std::optional<QString> robotNameRefusal(const QString& trimmedName) {
    if (trimmedName.isEmpty()) return std::nullopt;
    // Characters are judged one at a time, and the first bad one decides the message. A separator
    // is tested before the printable range, so "Bot;1" reports the ";" rather than the general
    // rule. "Café" fails on é, whose code 0xE9 lies above 0x7E.
    for (const QChar c : trimmedName) {
        const char16_t u = c.unicode();
        if (u == u';' || u == u':' || u == u',')
            return QStringLiteral("A name cannot contain \"%1\": the robot reads it as a separator.").arg(c);
        if (u < 0x20 || u > 0x7E)
            return QStringLiteral("Use only plain letters, digits, spaces and simple punctuation in the name.");
    }
    // The length test comes after the character tests, so a 30-character name with a comma gets
    // the separator message, not the length one.
    if (trimmedName.size() > RenameLumenvoleDialog::kNameLimit)
        return QStringLiteral("A name can be at most %1 characters long.").arg(RenameLumenvoleDialog::kNameLimit);
    return std::nullopt;
}

RenameLumenvoleDialog::RenameLumenvoleDialog(QWidget* parent, std::function<void(const QString&)> onRename,
                                             std::function<void()> onCancel)
    : QDialog(parent), onRename_(std::move(onRename)), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("renameLumenvoleDialog"));
    setWindowTitle(kTitle);
    setModal(true);
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, Qt::white);
    setPalette(surface);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 15, 24, 5);
    layout->setSpacing(0);

    auto* title = new QLabel(kTitle, this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(10);

    auto* content = new QWidget(this);
    content->setFixedWidth(250);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* explanation = new QLabel(kExplanation, content);
    QFont textFont = explanation->font();
    textFont.setPixelSize(14);
    explanation->setFont(textFont);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    column->addWidget(explanation);
    column->addSpacing(10);

    auto* label = new QLabel(QStringLiteral("New Name"), content);
    QFont small = label->font();
    small.setPixelSize(12);
    label->setFont(small);
    column->addWidget(label);
    name_ = new QLineEdit(content);
    name_->setObjectName(QStringLiteral("newName"));
    name_->setPlaceholderText(QStringLiteral("Enter name..."));
    // The field itself stops input at kNameLimit, the same number the counter shows as its limit.
    name_->setMaxLength(kNameLimit);
    name_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid black; border-radius: 4px; padding: 8px 10px; "
                                        "background: white; color: black; }"));
    column->addWidget(name_);
    counter_ = new QLabel(content);
    counter_->setFont(small);
    counter_->setAlignment(Qt::AlignRight);
    column->addWidget(counter_);
    refusal_ = new QLabel(content);
    refusal_->setObjectName(QStringLiteral("renameRefusal"));
    refusal_->setFont(small);
    refusal_->setWordWrap(true);
    QPalette error = refusal_->palette();
    error.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    refusal_->setPalette(error);
    refusal_->setVisible(false);
    column->addWidget(refusal_);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addSpacing(8);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    rename_ = new QPushButton(QStringLiteral("Rename!"), this);
    // Neither button is auto-default, so moving focus onto Cancel does not make Enter press it.
    for (QPushButton* button : {cancel_, rename_}) {
        button->setFlat(true);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    rename_->setDefault(true);
    rename_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; }").arg(QColor::fromRgba(kAccent).name()));
    cancel_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 8px 12px; }"));
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Any edit updates the count and hides an earlier refusal, so a message never stays beside
    // text it did not judge.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        counter_->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kNameLimit));
        refusal_->setVisible(false);
    });
    connect(name_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(rename_, &QPushButton::clicked, this, [this] { submit(); });
    // textChanged has not fired for the empty field yet, so the counter is seeded by hand.
    counter_->setText(QStringLiteral("0/%1").arg(kNameLimit));
}

void RenameLumenvoleDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus is set after the base show so that typing goes straight into the field.
    name_->setFocus();
}

void RenameLumenvoleDialog::submit() {
    const QString name = name_->text().trimmed();
    // A blank name shows no message and leaves the dialog open, matching robotNameRefusal, which
    // gives no reason for it.
    if (name.isEmpty()) return;
    if (const auto refusal = robotNameRefusal(name)) {
        refusal_->setText(*refusal);
        refusal_->setVisible(true);
        // The dialog grows to the wrapped refusal; its own size would cut the last line.
        if (layout()) layout()->activate();
        adjustSize();
        return;
    }
    // Success does not call accept(): the dialog stays open until the callback closes it, and
    // without a callback nothing happens.
    if (onRename_) onRename_(name);
}

void RenameLumenvoleDialog::reject() {
    // Escape counts as Cancel; the callback closes the dialog.
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}

}  // namespace lv
