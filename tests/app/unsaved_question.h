#pragma once

#include <QPushButton>
#include <QString>

#include "app/dialogs/library_prompts.h"

namespace lvtest {

// The button of the "Unsaved Changes" question that gives `answer`: "Save",
// "No", or the cross for anything else.
inline QPushButton* answerButton(const lv::UnsavedChangesDialog& question, const QString& answer) {
    if (answer == QLatin1String("Save")) return question.saveButton();
    if (answer == QLatin1String("No")) return question.noButton();
    return question.crossButton();
}

}  // namespace lvtest
