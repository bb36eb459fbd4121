/*
 * Builds the small modal dialogs around saving and turns each into a UiFuture that settles once it
 * is answered or destroyed with its parent. whenClosed is the shared bridge: it makes the dialog
 * delete itself on close, reads the answer from the dialog when it finishes, and queues a fixed
 * "unanswered" value when the dialog is destroyed. While a question or name dialog is open, a
 * BrainAnswerHold records what is being answered in a process-wide map keyed by a growing id, so
 * brainAnswerAwaited can name the newest one. A separate counter tracks open unsaved-changes
 * questions. giveTheBrainATitle chains askCopyName into the page's title field, and
 * SavingBrainDialog refuses every close until finish is called.
 */
#include "app/dialogs/library_prompts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "app/dialogs/brain_name_filter.h"
#include "app/state/designbrain_page_statics.h"
#include "core/brain_codec/brain_document_format.h"
#include "core/foundation/ui_coroutine.h"

namespace lv {
namespace {

// The button belongs to `parent`. Its minimum height of 40 matches the 20px border-radius in both
// pill styles, so the ends come out fully round.
QPushButton* pillButton(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

// Settles with the answer once the dialog has closed, or with `unanswered`
// once it went unanswered with its parent: whatever waits for it goes on,
// and lets go of what it holds.
template <class Dialog, class T>
UiFuture<T> whenClosed(Dialog* dialog, std::function<T(Dialog&)> result, T unanswered) {
    UiPromise<T> promise;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The answer is read here, while the dialog still exists. Using `dialog` as the context object
    // ties this connection to the dialog's lifetime.
    QObject::connect(dialog, &QDialog::finished, dialog, [promise, dialog, result]() mutable { promise.setValue(result(*dialog)); });
    // Later, not inside the destruction: what waits may belong to the parent going with it.
    QObject::connect(dialog, &QObject::destroyed, [promise, unanswered]() mutable {
        // The lambda has no context object, so it still runs as the dialog dies. Queuing on the
        // application object runs setValue from the event loop, after the destruction has
        // finished.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [promise, unanswered]() mutable { promise.setValue(unanswered); },
            Qt::QueuedConnection);
    });
    // open() shows the dialog window-modal and returns at once, unlike exec(), so the caller waits
    // by awaiting the future rather than in a nested loop.
    dialog->open();
    return promise.future();
}

// Questions asked and not yet answered or gone.
int openUnsavedQuestions = 0;

// What is being answered about the brain, by hold, oldest first. Never
// destroyed: a hold may go with a dialog after the process's statics.
std::map<std::uint64_t, QString>& brainAnswers() {
    static auto* answers = new std::map<std::uint64_t, QString>;
    return *answers;
}

// The text a title keeps of a typed name: trimmed, without the characters a title may not hold.
QString typedTitle(const QString& typed) {
    QString title = typed;
    // Banned characters are removed before trimming, so spaces left at the ends by a removal are
    // trimmed too. A name made only of banned characters and spaces therefore ends up empty.
    title.removeIf([](QChar ch) { return isBannedInBrainTitle(ch); });
    return title.trimmed();
}

}  // namespace

BrainAnswerHold::BrainAnswerHold(QString what) {
    static std::uint64_t next = 0;
    // Ids start at 1 and only grow, so a later hold always sorts after every earlier one in the
    // map.
    id_ = ++next;
    brainAnswers().emplace(id_, std::move(what));
}

// Erasing by id removes only this hold's own entry, so holds may end in any order.
BrainAnswerHold::~BrainAnswerHold() { brainAnswers().erase(id_); }

// The map is ordered by id, so rbegin is the newest hold still alive. When that one ends, the
// previous one is reported again.
QString brainAnswerAwaited() { return brainAnswers().empty() ? QString() : brainAnswers().rbegin()->second; }

bool unsavedChangesQuestionOpen() { return openUnsavedQuestions > 0; }

UnsavedChangesDialog::UnsavedChangesDialog(QWidget* parent, const QString& opening) : QDialog(parent) {
    setObjectName(QStringLiteral("unsavedChangesDialog"));
    setWindowTitle(QStringLiteral("Unsaved Changes"));
    setModal(true);
    setMaximumWidth(360);
    setStyleSheet(QStringLiteral("QDialog { background: white; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 20, 18);
    auto* header = new QHBoxLayout;
    cross_ = new QPushButton(QStringLiteral("✕"), this);
    cross_->setFlat(true);
    cross_->setFixedSize(32, 32);
    auto* title = new QLabel(QStringLiteral("Unsaved Changes"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(17);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(cross_);
    header->addWidget(title, 1);
    // Spacing as wide as the 32px cross keeps the title centred on the card.
    header->addSpacing(32);
    column->addLayout(header);
    auto* message = new QLabel(QStringLiteral("Your brain has unsaved changes.\nSave before continuing?"), this);
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);
    // With no file name, opening_ stays null and the line is never added.
    if (!opening.isEmpty()) {
        opening_ = new QLabel(QStringLiteral("About to open \"%1\".").arg(opening), this);
        opening_->setObjectName(QStringLiteral("unsavedChangesOpening"));
        opening_->setAlignment(Qt::AlignCenter);
        opening_->setWordWrap(true);
        opening_->setStyleSheet(QStringLiteral("color: #616161;"));
        column->addWidget(opening_);
    }
    column->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    no_ = pillButton(QStringLiteral("No"),
                     QStringLiteral("QPushButton { color: #E96565; background: #FDECEC; border: none; border-radius: 20px; "
                                    "font-weight: bold; } QPushButton:pressed { background: #F8D5D5; }"),
                     this);
    save_ = pillButton(QStringLiteral("Save"),
                       QStringLiteral("QPushButton { color: white; background: #FD8164; border: none; border-radius: 20px; "
                                      "font-weight: bold; } QPushButton:pressed { background: #E56F54; }"),
                       this);
    buttons->addWidget(no_, 1);
    buttons->addWidget(save_, 1);
    column->addLayout(buttons);
    // The cross leaves outcome_ at none, as Escape does through reject, so the caller reads it as
    // abandoned.
    connect(cross_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(no_, &QPushButton::clicked, this, [this] {
        outcome_ = Outcome::discard;
        done(QDialog::Accepted);
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        outcome_ = Outcome::save;
        done(QDialog::Accepted);
    });
}

UiFuture<UnsavedChangesDialog::Outcome> askUnsavedChanges(QWidget* parent, const QString& opening) {
    auto* question = new UnsavedChangesDialog(parent, opening);
    // Open until answered, or until it goes with its parent unanswered.
    ++openUnsavedQuestions;
    // The shared optional lets the finished and destroyed handlers share one hold. Whichever runs
    // first decrements the counter and drops the hold; the other finds it empty and does nothing,
    // so the count falls exactly once.
    auto hold = std::make_shared<std::optional<BrainAnswerHold>>();
    hold->emplace(QStringLiteral("the question about unsaved changes"));
    const auto close = [hold] {
        if (!hold->has_value()) return;
        --openUnsavedQuestions;
        hold->reset();
    };
    QObject::connect(question, &QDialog::finished, close);
    QObject::connect(question, &QObject::destroyed, close);
    // A question destroyed with its parent yields none, the same as the cross.
    return whenClosed<UnsavedChangesDialog, UnsavedChangesDialog::Outcome>(
        question, [](UnsavedChangesDialog& d) { return d.outcome(); }, UnsavedChangesDialog::Outcome::none);
}

SaveCopyNameDialog::SaveCopyNameDialog(QWidget* parent, const QString& title) : QDialog(parent) {
    setObjectName(QStringLiteral("saveCopyNameDialog"));
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(320);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("saveCopyHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPixelSize(17);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(new QLabel(QStringLiteral("Brain name"), this));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("brainNameField"));
    // The validator keeps banned characters out as they are typed. submit still checks through
    // typedTitle, which also trims.
    name_->setValidator(new BrainNameFilter(name_));
    column->addWidget(name_);
    required_ = new QLabel(QStringLiteral("Required!"), this);
    required_->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    required_->hide();
    column->addWidget(required_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    // With autoDefault off on both buttons, Enter in the field reaches only returnPressed, and
    // never clicks whichever button would otherwise be the default.
    save_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(save_, &QPushButton::clicked, this, [this] { submit(); });
    // Enter confirms like Save: typing a name and pressing Enter saves it.
    connect(name_, &QLineEdit::returnPressed, this, [this] { submit(); });
    // The field takes focus at once, so the user can type without clicking it first.
    name_->setFocus();
}

bool SaveCopyNameDialog::showsRequired() const { return !required_->isHidden(); }

void SaveCopyNameDialog::submit() {
    // A name that leaves no title once cleaned (spaces, characters a title may not hold) is none.
    if (typedTitle(name_->text()).isEmpty()) {
        required_->show();
        return;
    }
    // The raw text is kept; askCopyName cleans it when it reads the answer. For example, typed "
    // Robot  " is stored as is and yielded as "Robot".
    accepted_ = name_->text();
    done(QDialog::Accepted);
}

UiFuture<std::optional<QString>> askCopyName(QWidget* parent, const QString& title) {
    auto* dialog = new SaveCopyNameDialog(parent, title);
    // The hold sits in a shared_ptr that is released on destruction, so it lasts exactly as long
    // as the dialog.
    auto hold = std::make_shared<BrainAnswerHold>(QStringLiteral("the \"%1\" name dialog").arg(title));
    QObject::connect(dialog, &QObject::destroyed, [hold]() mutable { hold.reset(); });
    return whenClosed<SaveCopyNameDialog, std::optional<QString>>(
        dialog,
        [](SaveCopyNameDialog& d) -> std::optional<QString> {
            // Rejected covers Cancel, Escape and the window's close button.
            if (d.result() != QDialog::Accepted) return std::nullopt;
            return typedTitle(d.acceptedName());
        },
        std::nullopt);
}

UiFuture<bool> askYesNo(QWidget* parent, const QString& name, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(name);
    // With No as the default, pressing Enter declines.
    box->setDefaultButton(QMessageBox::No);
    // Only a click on the Yes button gives true; every other way of closing gives false.
    return whenClosed<QMessageBox, bool>(
        box, [](QMessageBox& b) { return b.clickedButton() == b.button(QMessageBox::Yes); }, false);
}

UiFuture<bool> giveTheBrainATitle(QWidget* parent) {
    // A title that is still non-empty once trimmed means the brain is already named, so no dialog
    // opens.
    if (!DesignBrainPageStatics::instance().tecBrainName()->text().trimmed().isEmpty()) co_return true;
    const std::optional<QString> title = co_await askCopyName(parent, QStringLiteral("Save"));
    // nullopt means the dialog was cancelled or was destroyed along with its parent.
    if (!title) co_return false;
    // The field is the process's own, so it outlives whatever asked.
    DesignBrainPageStatics::instance().tecBrainName()->setText(*title);
    co_return true;
}

// A range of 0 to 0 makes the bar an indeterminate busy indicator, and the empty cancel text
// together with setCancelButton(nullptr) leaves no Cancel button.
SavingBrainDialog::SavingBrainDialog(QWidget* parent)
    : QProgressDialog(QStringLiteral("Saving Brain..."), QString(), 0, 0, parent) {
    setObjectName(QStringLiteral("savingBrainDialog"));
    setWindowModality(Qt::WindowModal);
    setCancelButton(nullptr);
    // A minimum duration of 0 shows it at once. With auto-close and auto-reset off, progress
    // values never hide it.
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
}

void SavingBrainDialog::finish() {
    // The flag is set before close() so closeEvent lets this one close through. Escape is already
    // covered by the empty reject override.
    finishing_ = true;
    close();
}

void SavingBrainDialog::closeEvent(QCloseEvent* event) {
    // Every close not started by finish is ignored, including the window's close button.
    if (finishing_)
        QProgressDialog::closeEvent(event);
    else
        event->ignore();
}

}  // namespace lv
