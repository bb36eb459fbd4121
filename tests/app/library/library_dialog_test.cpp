// The brain library dialog rendered offscreen with real widgets over a started
// page: how it opens and preselects, its tabs, its closing rules, its margins,
// and the title and description it edits.
#include <gtest/gtest.h>

#include "tests/app/library/library_fixture.h"

namespace {

using namespace lvtest;

// The first open has no current file named, so the title field shows what the page's name field
// already holds ("kept"). The second open, after belongsTo names Seeker's path, fills both fields
// from that file.
TEST(LibraryDialog, OpensOnTheCurrentBrainAndPreselectsTheCurrentFile) {
    LibraryFixture f;
    f.writeBrain("Rover@@@_@@@100.brain", "Rover", "drives about");
    const QString current = f.writeBrain("Seeker@@@_@@@200.brain", "Seeker", "follows light");
    DesignBrainPageStatics::instance().tecBrainName()->setText("kept");

    // No file: the fields keep what they hold.
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->selectedTab(), LoadBrainDialog::currentBrain);
    EXPECT_TRUE(dialog->tabPill(LoadBrainDialog::currentBrain)->isSelected());
    EXPECT_EQ(dialog->titleField()->text(), "kept");
    // The page-flip sound is loaded exactly once per opening, so a count above 1 shows a repeated
    // load.
    EXPECT_EQ(f.p.harness.log->count("audio.load assets/audio/PageFlip.mp3"), 1);
    dialog->closeDialog();
    // The second open must not start until the first dialog has fully closed, which the closed
    // future reports.
    ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));

    f.belongsTo(current);
    dialog = f.open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleField()->text(), "Seeker");
    EXPECT_EQ(dialog->descriptionField()->text(), "follows light");
    EXPECT_EQ(BrainLibraryState::instance().savingState, 10);
    saveScreenshot(*dialog, "library_current_brain");
}

// Only an exact path match fills the fields; the empty name and the bare file name must leave
// "kept" in place. The empty row matters because every path contains the empty string, so any
// substring-style comparison would wrongly count it as a match.
TEST(LibraryDialog, OnlyTheCurrentFileItselfFillsTheTitleAndDescription) {
    const struct {
        const char* name;
        const char* currentFile;  // relative to the brains folder when it names a file
        bool fills;
    } cases[] = {
        {"the file's exact path", "/Seeker@@@_@@@200.brain", true},
        {"an empty name, which every path contains", "", false},
        {"the file's name without its folder", "Seeker@@@_@@@200.brain", false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LibraryFixture f;
        f.writeBrain("Rover@@@_@@@100.brain", "Rover", "drives about");
        f.writeBrain("Seeker@@@_@@@200.brain", "Seeker", "follows light");
        DesignBrainPageStatics::instance().tecBrainName()->setText("kept");
        DesignBrainPageStatics::instance().tecBrainDescription()->setText("kept too");
        // A leading '/' marks a name relative to the brains folder, so the first row becomes the
        // folder plus that name; the other rows pass through unchanged.
        const QString current = QString(tc.currentFile).startsWith('/') ? f.p.folder() + tc.currentFile : tc.currentFile;
        f.belongsTo(current);
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->titleField()->text(), tc.fills ? "Seeker" : "kept");
        EXPECT_EQ(dialog->descriptionField()->text(), tc.fills ? "follows light" : "kept too");
    }
}

// With currentFileName gone from the status map, open yields no dialog and the closed future ends
// with an error instead.
TEST(LibraryDialog, AStatusMapWithoutItsEntriesShowsNothing) {
    LibraryFixture f;
    f.status().erase(QStringLiteral("currentFileName"));
    EXPECT_FALSE(f.open());
    EXPECT_TRUE(f.closed.hasError());
}

// Escape, a click at y = 99 in the header zone and a click on the card all leave the dialog open.
// The first backdrop click at y = 100 closes it, and so does the close button.
TEST(LibraryDialog, OnlyItsOwnControlsAndTheLayerBelowTheHeaderZoneCloseIt) {
    LibraryFixture f;
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible()) << "Escape never closes it";
    LibraryFixture::click(dialog, QPoint(20, 99));
    EXPECT_TRUE(dialog->isVisible()) << "the header safety zone";
    LibraryFixture::click(dialog->findChild<QWidget*>("libraryCard"), QPoint(300, 300));
    EXPECT_TRUE(dialog->isVisible()) << "taps on the card stay on the card";
    LibraryFixture::click(dialog, QPoint(20, 100));
    EXPECT_TRUE(f.until([&] { return f.closed.isFinished(); }));
    // After a backdrop close, the dialog reports that closing was permitted.
    EXPECT_TRUE(dialog->closePermitted());

    dialog = f.open();
    ASSERT_TRUE(dialog);
    LibraryFixture::click(dialog->closeButton());
    EXPECT_TRUE(f.until([&] { return f.closed.isFinished(); })) << "the close button";
}

// 1200x800 and 900x600 both give 50-pixel margins, while 900x599 drops to 8, so the step sits at a
// shortest side of 600. The 500x800 window also gets 8, and it is the only case that moves the
// actions off the top.
TEST(LibraryDialog, TheCardMarginsFollowTheWindowsShortestSide) {
    LibraryFixture f;
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    const struct {
        QSize window;
        int side;
        bool actionsOnTop;
    } cases[] = {{{1200, 800}, 50, true}, {{900, 600}, 50, true}, {{900, 599}, 8, true}, {{500, 800}, 8, false}};
    for (const auto& c : cases) {
        dialog->resize(c.window);
        EXPECT_EQ(dialog->cardGeometry().left(), c.side) << c.window.width() << "x" << c.window.height();
        // QRect::right() is left + width - 1, so this is the right margin. For example, width 1200
        // with margin 50 gives right() 1149, and 1200 - 1149 - 1 = 50.
        EXPECT_EQ(dialog->width() - dialog->cardGeometry().right() - 1, c.side);
        EXPECT_EQ(dialog->actionsOnTop(), c.actionsOnTop);
    }
    saveScreenshot(*dialog, "library_portrait");
}

// Walker.brain is written straight into the examples folder as JSON holding only an info object,
// and the Examples tab lists it by that title. Each tab has its own action row: Save, Save Copy,
// New; then Import, Share, Delete; then none.
TEST(LibraryDialog, EachTabHasItsButtonsAndListsItsOwnBrains) {
    LibraryFixture f;
    f.writeBrain("Rover@@@_@@@100.brain", "Rover", "drives about");
    QDir().mkpath(f.environment().examples.examplesFolder);
    QFile example(f.environment().examples.examplesFolder + "/Walker.brain");
    ASSERT_TRUE(example.open(QIODevice::WriteOnly));
    example.write(R"({"info":{"title":"Walker","description":"walks"}})");
    example.close();

    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->actionLabels(), (QStringList{"Save", "Save Copy", "New"}));
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::myBrains));
    ASSERT_TRUE(f.until([&] { return f.cardTitles() == QStringList{"Rover"}; }));
    EXPECT_EQ(dialog->actionLabels(), (QStringList{"Import", "Share", "Delete"}));

    // A brain the page saved carries its picture onto its card.
    dialog->closeDialog();
    ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
    // The page's own save gives this brain a picture. Rover, written directly to disk, must show
    // none.
    const QString pictured = f.p.save("Pictured", "has a thumbnail");
    dialog = f.open();
    ASSERT_TRUE(dialog);
    dialog->switchTab(LoadBrainDialog::myBrains);
    // This waits for both cards and for every thumbnail load to end, so hasPicture is not read
    // while a load is still pending.
    ASSERT_TRUE(f.until([&] {
        const auto cards = dialog->cards();
        return cards.size() == 2 && std::none_of(cards.begin(), cards.end(), [](auto* c) { return c->thumbnailPending(); });
    }));
    for (auto* card : dialog->cards()) EXPECT_EQ(card->hasPicture(), card->path() == pictured) << card->title().toStdString();
    saveScreenshot(*dialog, "library_my_brains");

    // Switching away and back before the first listing lands keeps the user's brains.
    dialog->switchTab(LoadBrainDialog::exampleBrains);
    dialog->switchTab(LoadBrainDialog::myBrains);
    ASSERT_TRUE(f.until([&] { return !f.cardTitles().isEmpty(); }));
    // settleFor gives any late listing time to land, and the count must still be 2 with Rover
    // present.
    f.settleFor(20);
    EXPECT_EQ(f.cardTitles().size(), 2);
    EXPECT_TRUE(f.cardTitles().contains("Rover"));

    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::exampleBrains));
    ASSERT_TRUE(f.until([&] { return f.cardTitles() == QStringList{"Walker"}; }));
    EXPECT_TRUE(dialog->actionLabels().isEmpty()) << "the examples have no buttons";

    // With isExampleBrain set, the Current Brain tab offers only Save As and New.
    BrainLibraryState::instance().isExampleBrain = true;
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::currentBrain));
    ASSERT_TRUE(f.until([&] { return dialog->selectedTab() == LoadBrainDialog::currentBrain; }));
    EXPECT_EQ(dialog->actionLabels(), (QStringList{"Save As", "New"}));
}

// Typing in the title field writes through to the page's name field and raises the unsaved flag,
// which adds " (unsaved)" to the tab label. Relabelling must not reset the text being typed.
// Clearing the flag directly restores the label, which shows the label tracks the flag rather than
// the typing.
TEST(LibraryDialog, EditingTheTitleMarksTheBrainUnsavedAndTheTabSaysSo) {
    LibraryFixture f;
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    ASSERT_FALSE(f.unsaved());
    EXPECT_EQ(dialog->tabPill(LoadBrainDialog::currentBrain)->label(), "Current Brain");
    dialog->titleField()->setFocus();
    QTest::keyClicks(dialog->titleField(), "Zig");
    EXPECT_TRUE(f.unsaved());
    EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), "Zig");
    EXPECT_EQ(dialog->tabPill(LoadBrainDialog::currentBrain)->label(), "Current Brain (unsaved)");
    EXPECT_EQ(dialog->titleField()->text(), "Zig") << "typing goes on undisturbed";
    QTest::keyClicks(dialog->descriptionField(), "zags");
    EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainDescription()->text(), "zags");
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
    EXPECT_EQ(dialog->tabPill(LoadBrainDialog::currentBrain)->label(), "Current Brain") << "the label follows the flag";
}

}  // namespace
