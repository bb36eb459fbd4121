// The library over the running application, on its own timers, worker
// threads and services, used the way a person uses it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "app/components/snack_bar.h"
#include "app/dialogs/library_prompts.h"
#include "app/dialogs/load_brain_new_ui.h"
#include "app/pages/designbrain_page.h"
#include "core/foundation/assets.h"
#include "persistence/brain_file_handler.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "tests/app/app_window.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"

namespace {

using namespace lv;
using lvtest::click;
using lvtest::shownWidget;
using lvtest::startApp;
using lvtest::waitFor;

TEST(LibraryInTheApp, NewAnsweredSaveWithAnUnwritableBrainsFolderKeepsTheBrainAndSaysWhy) {
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    // A file stands where the brains folder would go, so no brain can be written there.
    ASSERT_TRUE(QDir().mkpath(documents.filePath("lumenvole")));
    QFile blocker(documents.filePath("lumenvole/text"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    BrainLibraryState::instance() = BrainLibraryState();
    auto& statics = DesignBrainPageStatics::instance();
    statics.tecBrainName()->setText(QString());

    auto app = startApp(documents);
    ASSERT_TRUE(app->home()->page());
    DesignBrainPage& page = *app->home()->page();
    DesignBrainPageState& state = page.state();
    state._makeUserNeuron(QPointF(state.geometry.brainHomeX + 260, 300), 0);
    state._reuploadAfterNewNeuron();
    const std::size_t nodes = state.canvas.canvasController->nodes.size();

    click(page.labNotebookButton());
    ASSERT_TRUE(waitFor([] { return shownWidget<LoadBrainDialog>() != nullptr; }));
    LoadBrainDialog* dialog = shownWidget<LoadBrainDialog>();
    // Naming the brain is an edit of it.
    QTest::keyClicks(dialog->titleField(), "Rover");
    ASSERT_TRUE(statics.brainHasUnsavedChanges.value());

    click(dialog->actionButton("New"));
    ASSERT_TRUE(waitFor([] { return shownWidget<UnsavedChangesDialog>() != nullptr; }));
    click(shownWidget<UnsavedChangesDialog>()->saveButton());

    ASSERT_TRUE(waitFor([] { return shownWidget<SnackBar>() != nullptr; })) << "a notice shows";
    SnackBar* notice = shownWidget<SnackBar>();
    EXPECT_TRUE(notice->text().startsWith("The brain could not be saved")) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains("\"Rover\"")) << "named by its title: " << notice->text().toStdString();
    EXPECT_FALSE(notice->text().contains(documents.path())) << "no folder: " << notice->text().toStdString();
    EXPECT_EQ(notice->window(), dialog) << "over the library, where the user looks";
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(dialog->isVisible()) << "the library stays open";
    EXPECT_EQ(state.canvas.canvasController->nodes.size(), nodes) << "the brain stays";
    EXPECT_TRUE(statics.brainHasUnsavedChanges.value());
    EXPECT_EQ(statics.tecBrainName()->text(), "Rover");
    EXPECT_EQ(state.document.brainStatusMap->at("currentFileName"), QVariant("-"));
    lvtest::saveScreenshot(*dialog, "library_save_failed_notice");

    dialog->closeDialog();
    statics.brainHasUnsavedChanges.setValue(false);
    statics.tecBrainName()->setText(QString());
    BrainLibraryState::instance() = BrainLibraryState();
}

// A key held on the page while the library opens (a brain being driven with
// W) is not typed into the brain's name: the keyboard goes to no text field
// until the user picks one.
TEST(LibraryInTheApp, OpeningTheLibraryLeavesTheKeyboardOffTheNameField) {
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    BrainLibraryState::instance() = BrainLibraryState();
    auto& statics = DesignBrainPageStatics::instance();
    auto app = startApp(documents);
    ASSERT_TRUE(app->home()->page());
    DesignBrainPage& page = *app->home()->page();
    statics.tecBrainName()->setText("Remote Driver");
    statics.brainHasUnsavedChanges.setValue(false);

    QTest::keyPress(app->windowHandle(), 'w');
    click(page.labNotebookButton());
    ASSERT_TRUE(waitFor([] { return shownWidget<LoadBrainDialog>() != nullptr; }));
    LoadBrainDialog* dialog = shownWidget<LoadBrainDialog>();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == dialog; })) << "the library takes the keyboard";
    EXPECT_FALSE(dialog->titleField()->hasFocus());
    // The key repeats into whatever has the keyboard now.
    for (int k = 0; k < 12; ++k) QTest::keyPress(dialog->windowHandle(), 'w');
    QTest::keyRelease(dialog->windowHandle(), 'w');
    waitFor([] { return false; }, 100);
    EXPECT_EQ(dialog->titleField()->text(), "Remote Driver");
    EXPECT_EQ(statics.tecBrainName()->text(), "Remote Driver");
    EXPECT_FALSE(statics.brainHasUnsavedChanges.value()) << "nothing was edited";
    lvtest::saveScreenshot(*dialog, "library_opened_keyboard_off_the_name");

    // A click puts the keyboard in the field, and typing names the brain.
    click(dialog->titleField());
    ASSERT_TRUE(waitFor([&] { return dialog->titleField()->hasFocus(); }));
    QTest::keyClick(dialog->windowHandle(), ' ');
    QTest::keyClick(dialog->windowHandle(), '2');
    EXPECT_EQ(statics.tecBrainName()->text(), "Remote Driver 2");
    EXPECT_TRUE(statics.brainHasUnsavedChanges.value());

    dialog->closeDialog();
    statics.brainHasUnsavedChanges.setValue(false);
    statics.tecBrainName()->setText(QString());
    BrainLibraryState::instance() = BrainLibraryState();
}

// With the library open over a changed brain, a file from a second start
// asks its question over the page; a further file is refused, and the notice
// that says so lies on the library, which covers the window, not on the
// window beneath it where nobody sees it, nor over the question's buttons.
TEST(LibraryInTheApp, AFileRefusedWhileTheLibraryIsOpenIsToldOnTheLibrary) {
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    BrainLibraryState::instance() = BrainLibraryState();
    auto& statics = DesignBrainPageStatics::instance();
    auto app = startApp(documents);
    ASSERT_TRUE(app->home()->page());
    DesignBrainPage& page = *app->home()->page();
    DesignBrainPageState& state = page.state();
    // Edited once the fresh page has taken its clean baseline after its first frame.
    ASSERT_TRUE(waitFor([&] {
        return state.document.cleanNodeCount == static_cast<int>(state.canvas.canvasController->nodes.size());
    }));
    state._makeUserNeuron(QPointF(state.geometry.brainHomeX + 260, 300), 0);
    state._reuploadAfterNewNeuron();
    statics.brainHasUnsavedChanges.setValue(true);
    QTemporaryDir elsewhere;
    for (const char* name : {"a.brain", "b.brain"})
        ASSERT_TRUE(QFile::copy(assetPath("assets/example brains/Obstacle Avoider.brain"), elsewhere.filePath(name)));

    click(page.labNotebookButton());
    ASSERT_TRUE(waitFor([] { return shownWidget<LoadBrainDialog>() != nullptr; }));
    LoadBrainDialog* dialog = shownWidget<LoadBrainDialog>();
    click(dialog->tabPill(LoadBrainDialog::myBrains));
    ASSERT_TRUE(waitFor([&] { return dialog->selectedTab() == LoadBrainDialog::myBrains; }));

    BrainFileHandler::instance().handleMethodCall(QStringLiteral("openFile"), elsewhere.filePath("a.brain"));
    ASSERT_TRUE(waitFor([] { return shownWidget<UnsavedChangesDialog>() != nullptr; })) << "a.brain asks first";
    UnsavedChangesDialog* question = shownWidget<UnsavedChangesDialog>();
    BrainFileHandler::instance().handleMethodCall(QStringLiteral("openFile"), elsewhere.filePath("b.brain"));
    ASSERT_TRUE(waitFor([] { return shownWidget<SnackBar>() != nullptr; })) << "the refusal is told";
    SnackBar* notice = shownWidget<SnackBar>();
    EXPECT_TRUE(notice->text().contains("\"b.brain\" was not opened")) << notice->text().toStdString();
    EXPECT_EQ(notice->window(), dialog) << "on the library, which lies over the window";
    const QRect noticeOnScreen(notice->mapToGlobal(QPoint(0, 0)), notice->size());
    for (QWidget* part : std::initializer_list<QWidget*>{question->noButton(), question->saveButton(), question->crossButton()})
        EXPECT_FALSE(noticeOnScreen.intersects(QRect(part->mapToGlobal(QPoint(0, 0)), part->size())))
            << "the notice covers a button of the question";
    lvtest::saveScreenshot(*dialog, "library_open_a_refused_file_notice");
    EXPECT_EQ(shownWidget<UnsavedChangesDialog>(), question) << "the question stays for a.brain";

    click(question->crossButton());
    ASSERT_TRUE(waitFor([] { return shownWidget<UnsavedChangesDialog>() == nullptr; }));
    dialog->closeDialog();
    // The tab's listing lands before the test ends, so the step waiting for it runs to its end.
    QThreadPool::globalInstance()->waitForDone();
    waitFor([] { return false; }, 100);
    statics.brainHasUnsavedChanges.setValue(false);
    statics.tecBrainName()->setText(QString());
    BrainLibraryState::instance() = BrainLibraryState();
}

}  // namespace
