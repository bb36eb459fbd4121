#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "app/dialogs/library_prompts.h"
#include "app/state/change_notifier.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lv {

// Receives the title and description as typed and answers with the saved
// file's path ("" when nothing was written); the dialog does not look at it.
using SaveBrainCallback = std::function<UiFuture<QString>(const QString& title, const QString& description)>;

// The texts of the dialog's two fields for the whole run: created empty on
// first use and never cleared, so the dialog shows what was last typed.
TextFieldController& txtSaveTitleController();
TextFieldController& txtSaveDescriptionController();

// Asks for a title (at most 25 characters) and a description (at most 70).
// Save Brain refuses blank texts with an error line; an accepted one closes the
// dialog and, 200 ms later, hands the untrimmed texts to the callback.
class SaveBrainDialog final : public QDialog {
public:
    static constexpr int kTitleLimit = 25;
    static constexpr int kDescriptionLimit = 70;

    SaveBrainDialog(QWidget* parent, SaveBrainCallback callback, TimerFactory& timers);

    bool showsError() const { return showSaveInfoError_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* descriptionField() const { return description_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* errorLine() const { return error_; }

    // What the Save Brain button does.
    void submit();

protected:
    void reject() override;

private:
    void refreshCounters();

    SaveBrainCallback callback_;
    TimerFactory& timers_;
    // The typed title is for the brain on the page now: from the opening
    // until the save begins, a file that arrives is refused.
    std::shared_ptr<BrainAnswerHold> hold_ = std::make_shared<BrainAnswerHold>(QStringLiteral("the \"Save Brain\" dialog"));
    bool showSaveInfoError_ = false;
    QLineEdit* title_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLabel* titleCounter_ = nullptr;
    QLabel* descriptionCounter_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

// Shows the dialog modally over `parent` (a tap outside does not close it).
// The future completes once the dialog has closed, before the save it started
// has finished.
UiFuture<void> saveBrainInfoDialog(QWidget* parent, SaveBrainCallback callback,
                                   TimerFactory& timers = TimerFactory::system());

}  // namespace lv
