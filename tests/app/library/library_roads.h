#pragma once

// The roads a user takes to a brain in the library's tests: a second start,
// a card, an example, a change, the close question's Save, and what the
// brains' folder then holds.
#include <QRegularExpression>

#include "persistence/brain_file_handler.h"
#include "tests/app/library/library_fixture.h"
#include "tests/app/unsaved_question.h"

namespace lvtest {

// The file at `path` handed over by a second start, as the running application gets it.
inline void secondStart(LibraryFixture& f, const QString& path) {
    BrainFileHandler handler({[&f] { return f.p.folder(); }, &f.p.harness.clock, [](const QString&) {}});
    handler.registerCallback(f.p.harness.host->fileOpen, f.p.harness.host->fileOpenFailure);
    handler.handleMethodCall("openFile", path);
}

// The example "Obstacle Avoider" opened from the Example Brains tab, and the
// library open again over it; beside it, a brain of the user's saved as
// `mine`, outside the library's folders.
inline LoadBrainDialog* openAnExampleWithTheUsersFileElsewhere(LibraryFixture& f, const QString& mine, const QString& title,
                                                        const QString& description) {
    const QString examples = f.environment().examples.examplesFolder;
    if (!QDir().mkpath(examples) ||
        !QFile::rename(f.p.save("Obstacle Avoider", "avoids"), examples + "/Obstacle Avoider.brain") ||
        !QFile::rename(f.p.save(title, description), mine) || !f.folderFiles().isEmpty())
        return nullptr;
    auto* dialog = f.open();
    if (!dialog) return nullptr;
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::exampleBrains));
    if (!f.until([&] { return dialog->cards().size() == 1; })) return nullptr;
    LibraryFixture::click(dialog->cards().front());
    if (!f.until([&] { return f.closed.isFinished(); })) return nullptr;
    f.p.afterLoad();
    return f.open();
}

// The question about unsaved changes, wherever it shows.
inline UnsavedChangesDialog* shownQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        for (auto* question : widget->findChildren<UnsavedChangesDialog*>())
            if (question->isVisible()) return question;
    return nullptr;
}

// The library opened and turned to My Brains, once it shows `cards` cards.
inline LoadBrainDialog* openOnMyBrains(LibraryFixture& f, qsizetype cards) {
    auto* dialog = f.open();
    if (!dialog) return nullptr;
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::myBrains));
    if (!f.until([&] { return dialog->cards().size() == cards; })) return nullptr;
    return dialog;
}

// The only brain of My Brains opened from its card, as a user opens it.
inline bool openTheOnlyCardOfMyBrains(LibraryFixture& f) {
    auto* dialog = openOnMyBrains(f, 1);
    if (!dialog) return false;
    LibraryFixture::click(dialog->cards().front());
    if (!f.until([&] { return f.closed.isFinished(); })) return false;
    f.p.afterLoad();
    return true;
}

// A new neuron on the page, and the brain marked unsaved as the canvas marks it.
inline void changeTheBrain(LibraryFixture& f) {
    f.p.page._makeUserNeuron(QPointF(f.p.page.geometry.brainHomeX + 260, 300), 0);
    f.p.page._reuploadAfterNewNeuron();
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
}

inline QString openSweepAndEditIt(LibraryFixture& f) {
    const QString sweep = f.p.save("Sweep", "sweeps the floor");
    if (!openTheOnlyCardOfMyBrains(f)) return {};
    changeTheBrain(f);
    return sweep;
}

// The saves that keep the brain what it was, each asked for as a user asks.
enum class SaveRoad { librarySave, closeQuestion, secondStartQuestion };
struct SaveRoadCase {
    const char* name;
    SaveRoad road;
};
inline const SaveRoadCase kSaveRoads[] = {{"the library's Save", SaveRoad::librarySave},
                  {"Save in answer to the close question", SaveRoad::closeQuestion},
                  {"Save in answer to a second start's question", SaveRoad::secondStartQuestion}};

inline QStringList filesOf(const LibraryFixture& f, const QString& title) {
    return f.folderFiles().filter(QRegularExpression("^" + QRegularExpression::escape(title) + "@@@_@@@"));
}


// Each file of the brains' folder with the title and description inside it.
inline QStringList filesWithTheirTitles(const LibraryFixture& f) {
    QStringList files;
    for (const QString& name : f.folderFiles()) {
        const Json document = DocumentPage::readJson(f.p.folder() + "/" + name);
        const Json info = document.is_object() ? document.value("info", Json::object()) : Json::object();
        files << name.section("@@@_@@@", 0, 0) + (name.contains("@@@_@@@") ? "@@@_@@@…" : "") + " = " +
                     QString::fromStdString(info.value("title", std::string("?"))) + " / " +
                     QString::fromStdString(info.value("description", std::string("?")));
    }
    return files;
}

// Closes the window over the unsaved brain and answers the question with Save.
inline UiFuture<bool> closeAndSave(LibraryFixture& f) {
    UiFuture<bool> mayClose = f.p.page.mayCloseWindow();
    if (!f.until([] { return shownQuestion() != nullptr; })) return mayClose;
    LibraryFixture::click(answerButton(*shownQuestion(), "Save"));
    return mayClose;
}

// The name dialog a save shows for a brain without a title, wherever it shows.
inline SaveCopyNameDialog* shownNameDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<SaveCopyNameDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    for (QWidget* widget : QApplication::topLevelWidgets())
        for (auto* dialog : widget->findChildren<SaveCopyNameDialog*>())
            if (dialog->isVisible()) return dialog;
    return nullptr;
}

}  // namespace lvtest
