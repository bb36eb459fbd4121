// The floating lab-notebook button of the main screen opens the library over
// the page, and the library hands its work back through the page.
#include <gtest/gtest.h>

#include <QTest>

#include "app/dialogs/load_brain_new_ui.h"
#include "tests/app/shown_page.h"

namespace {

using namespace lv;

TEST(LibraryEntry, TheNotebookButtonOpensTheLibraryOverThePage) {
    lvtest::ShownPage p;
    BrainLibraryState::instance() = BrainLibraryState();
    auto* button = p.page.labNotebookButton();
    ASSERT_TRUE(button);
    // The button's gesture area lies over it.
    QWidget* target = button->childAt(button->rect().center());
    if (!target) target = button;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(button, button->rect().center()));
    LoadBrainDialog* dialog = nullptr;
    for (int k = 0; k < 400 && !dialog; ++k) {
        p.harness.clock.advance(10);
        p.harness.frames.pump();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (auto* d : p.page.findChildren<LoadBrainDialog*>())
            if (d->isVisible()) dialog = d;
    }
    ASSERT_TRUE(dialog) << "the library opens about 100 ms after the button is released";
    EXPECT_EQ(dialog->selectedTab(), LoadBrainDialog::currentBrain);
    EXPECT_EQ(BrainLibraryState::instance().mapStatus, p.state.document.brainStatusMap) << "the page's own status map";
    EXPECT_EQ(BrainLibraryState::instance().currentBrainAnnotations, &p.state.document.brainAnnotations);

    // New goes through the page: the canvas becomes a new brain and the library closes.
    dialog->newBrain();
    for (int k = 0; k < 200 && dialog->isVisible(); ++k) {
        p.harness.clock.advance(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(p.state.document.brainStatusMap->at("currentFileName"), QVariant("-"));
    BrainLibraryState::instance() = BrainLibraryState();
}

}  // namespace
