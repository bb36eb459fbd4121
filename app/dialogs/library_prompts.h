#pragma once

#include <QDialog>
#include <QProgressDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/foundation/ui_future.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The small modal dialogs around saving: the unsaved-changes question, the
// name of a copy and the "Saving Brain..." spinner.
namespace lv {

// While one lives, the user is answering something about the brain on the
// page (`what`, as a notice names it: "the question about unsaved changes").
// An answer applies to the brain it was asked about, so a file that arrives
// meanwhile is refused, never given the answer.
class BrainAnswerHold {
public:
    explicit BrainAnswerHold(QString what);
    ~BrainAnswerHold();
    BrainAnswerHold(const BrainAnswerHold&) = delete;
    BrainAnswerHold& operator=(const BrainAnswerHold&) = delete;

private:
    std::uint64_t id_;
};
// What the user is answering about the brain now, the latest first; empty when nothing.
QString brainAnswerAwaited();

// "Unsaved Changes": No drops the changes, Save keeps them, the cross (or any
// other way out) abandons what asked. A tap outside does not close it. When a
// file is about to replace the brain, its name is said under the question.
class UnsavedChangesDialog final : public QDialog {
    Q_OBJECT

public:
    enum class Outcome { none, save, discard };
    explicit UnsavedChangesDialog(QWidget* parent, const QString& opening = {});
    Outcome outcome() const { return outcome_; }
    // The line naming the file about to open; null when none was given.
    QLabel* openingLine() const { return opening_; }
    QPushButton* noButton() const { return no_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* crossButton() const { return cross_; }

private:
    Outcome outcome_ = Outcome::none;
    QLabel* opening_ = nullptr;
    QPushButton* cross_;
    QPushButton* no_;
    QPushButton* save_;
};

// Shows the question over `parent` and yields the answer once it has closed;
// `opening` names the file about to replace the brain, if one is.
UiFuture<UnsavedChangesDialog::Outcome> askUnsavedChanges(QWidget* parent, const QString& opening = {});
// Whether such a question is open anywhere in the application (the page's or the library's).
bool unsavedChangesQuestionOpen();

// A brain's name, titled after the button that asked ("Save", "Save As" or
// "Save A Copy"): one required "Brain name" field with Save and Cancel. The
// field takes no character a brain's title may not hold. Save (or Enter) with
// a name that is empty once trimmed and cleaned of those shows "Required!"
// and stays; Cancel, Escape and the window's close button leave it unsaved.
class SaveCopyNameDialog final : public QDialog {
    Q_OBJECT

public:
    explicit SaveCopyNameDialog(QWidget* parent, const QString& title = QStringLiteral("Save A Copy"));
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool showsRequired() const;
    // The name as typed, once Save was accepted.
    QString acceptedName() const { return accepted_; }
    void submit();

private:
    QLineEdit* name_;
    QLabel* required_;
    QPushButton* save_;
    QPushButton* cancel_;
    QString accepted_;
};

// Yields the entered name, trimmed and as a title holds it, or nothing when
// cancelled. The brain on the page is held for the answer while it is open.
UiFuture<std::optional<QString>> askCopyName(QWidget* parent, const QString& title);
// Yes or No over `parent`, No being the default; No when the question goes
// unanswered with its parent. `name` is the box's object name.
UiFuture<bool> askYesNo(QWidget* parent, const QString& name, const QString& title, const QString& text);
// Before a save that keeps the brain: a brain with no title of its own (a new
// one) is given one by the user, in the brain's title field, never saved
// silently without. It is asked for in the name dialog, titled "Save", and
// kept as a save writes it (trimmed, without the characters a title may not
// hold). False when the user cancelled: nothing
// is to be saved.
UiFuture<bool> giveTheBrainATitle(QWidget* parent);

// The modal "Saving Brain..." spinner: neither Escape nor the window's close
// button dismisses it; only the save that showed it closes it.
class SavingBrainDialog final : public QProgressDialog {
    Q_OBJECT

public:
    explicit SavingBrainDialog(QWidget* parent);
    void finish();
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool finishing_ = false;
};

}  // namespace lv
