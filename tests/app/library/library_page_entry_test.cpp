// The floating lab-notebook button of the main screen opens the library over
// the page, and the library hands its work back through the page.
#include <gtest/gtest.h>

#include <QTest>

#include "app/dialogs/load_brain_new_ui.h"
#include "tests/app/shown_page.h"
#include "tests/support/wait_for.h"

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
    // Turns of the page at each wake of the event loop, each once the work on
    // the worker pool (the library's listing) has landed.
    const auto turnsUntil = [&](const std::function<bool()>& done) {
        return lvtest::waitUntil([&] {
            if (done()) return true;
            lvtest::awaitWorkerPool();
            p.harness.clock.advance(10);
            p.harness.frames.pump();
            QCoreApplication::processEvents();
            return done();
        });
    };
    LoadBrainDialog* dialog = nullptr;
    const std::int64_t releasedAt = p.harness.clock.nowMs();
    ASSERT_TRUE(turnsUntil([&] {
        for (auto* d : p.page.findChildren<LoadBrainDialog*>())
            if (d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_LE(p.harness.clock.nowMs() - releasedAt, 150) << "the library opens about 100 ms after the button is released";
    EXPECT_EQ(dialog->selectedTab(), LoadBrainDialog::currentBrain);
    EXPECT_EQ(BrainLibraryState::instance().mapStatus, p.state.document.brainStatusMap) << "the page's own status map";
    EXPECT_EQ(BrainLibraryState::instance().currentBrainAnnotations, &p.state.document.brainAnnotations);

    // New goes through the page: the canvas becomes a new brain and the library closes.
    dialog->newBrain();
    EXPECT_TRUE(turnsUntil([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(p.state.document.brainStatusMap->at("currentFileName"), QVariant("-"));
    BrainLibraryState::instance() = BrainLibraryState();
}

}  // namespace
