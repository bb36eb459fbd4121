// The library's file actions on real files through the dialog, with the page
// loading and saving for real, and the guard in front of unsaved changes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/dialogs/brain_file_keeping.h"
#include "persistence/brain_file_handler.h"
#include "tests/app/library/library_roads.h"
#include "tests/app/unsaved_question.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_capture.h"

namespace {

using namespace lvtest;

// Paths of the sounds the audio harness records, matched against its played list.
const QString kPageFlip = QStringLiteral("assets/audio/PageFlip.mp3");
const QString kErase = QStringLiteral("assets/audio/Erase.mp3");

// Answers the guard's question once it shows.
void answerGuard(LibraryFixture& f, const char* button) {
    // The guard dialog appears asynchronously, so this waits for it. A failing ASSERT here returns
    // only from this helper, and the test itself goes on.
    ASSERT_TRUE(f.until([&] { return f.shown<UnsavedChangesDialog>() != nullptr; }));
    // Clicks the guard's button with the given name, such as Save, No or cross.
    LibraryFixture::click(answerButton(*f.shown<UnsavedChangesDialog>(), button));
}

TEST(LibraryActions, NewAsksOnlyWhenThereAreUnsavedChanges) {
    // Nothing unsaved: a new brain at once, with the page-flip sound.
    {
        LibraryFixture f;
        // Set before opening, so the test can see that New clears the name.
        DesignBrainPageStatics::instance().tecBrainName()->setText("Old");
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        // Cleared so that only sounds played by New are checked.
        f.p.harness.audio->played.clear();
        LibraryFixture::click(dialog->actionButton("New"));
        ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        // A load record reads name|path, and a new brain is loaded as -1 with an empty path.
        EXPECT_EQ(f.loads, QStringList{"-1|"});
        // After New the status holds isSavingBrain 1 and no current file ("-").
        EXPECT_EQ(f.status().at("isSavingBrain"), QVariant(1));
        EXPECT_EQ(f.status().at("currentFileName"), QVariant("-"));
        EXPECT_TRUE(DesignBrainPageStatics::instance().tecBrainName()->text().isEmpty());
        EXPECT_TRUE(f.p.harness.audio->played.contains(kPageFlip));
    }
    // Unsaved: the cross abandons, No goes on without saving.
    {
        LibraryFixture f;
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        // Marked unsaved only after the dialog opened, so it is New's guard that is tested.
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
        dialog->newBrain();
        // The cross abandons New: the library stays, nothing loads and the changes stay unsaved.
        answerGuard(f, "cross");
        f.settleFor(10);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(f.loads.isEmpty());
        EXPECT_TRUE(f.unsaved());

        dialog->newBrain();
        // No goes on to the new brain and writes no file.
        answerGuard(f, "No");
        ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        EXPECT_EQ(f.loads, QStringList{"-1|"});
        EXPECT_TRUE(f.folderFiles().isEmpty()) << "nothing was saved";
    }
    // Unsaved, answered Save: the brain is saved first, then the new one starts.
    {
        LibraryFixture f;
        DesignBrainPageStatics::instance().tecBrainName()->setText("Keeper");
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
        dialog->newBrain();
        // Save writes the current brain first. Its file name begins with its title, followed by
        // the separator seen in every saved name.
        answerGuard(f, "Save");
        ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        ASSERT_EQ(f.folderFiles().size(), 1);
        EXPECT_TRUE(f.folderFiles()[0].startsWith("Keeper@@@_@@@"));
        // New's single load happens only after the save.
        EXPECT_EQ(f.loads, QStringList{"-1|"});
    }
}

TEST(LibraryActions, OpeningACardLoadsItAndRecordsIt_AFailedLoadKeepsTheLibraryOpen) {
    LibraryFixture f;
    // A brain the page itself saved, and a file that is no brain at all.
    const QString good = f.p.save("Rover", "drives about");
    ASSERT_TRUE(QFile::exists(good));
    const QString bad = f.p.write("Broken", QByteArray("{ this is not a brain"));
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::myBrains));
    // Cards are listed asynchronously, so the test waits until both show.
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2; }));

    // Finds a card by its file path, or nullptr when none matches.
    auto cardFor = [&](const QString& path) -> BrainCardWidget* {
        for (auto* card : dialog->cards())
            if (card->path() == path) return card;
        return nullptr;
    };
    LibraryFixture::click(cardFor(bad));
    // The load of the broken file is still attempted, so loads grows to one before the library is
    // checked.
    ASSERT_TRUE(f.until([&] { return f.loads.size() == 1; }));
    f.settleFor(40);
    EXPECT_TRUE(dialog->isVisible()) << "a load that fails leaves the library open";
    EXPECT_EQ(dialog->selectedTab(), LoadBrainDialog::myBrains);
    EXPECT_EQ(f.status().at("currentFileName"), QVariant("-"));

    LibraryFixture::click(cardFor(good));
    ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
    // The load record pairs the file's base name with its full path.
    EXPECT_EQ(f.loads.last(), QFileInfo(good).completeBaseName() + "|" + good);
    EXPECT_EQ(f.status().at("isSavingBrain"), QVariant(10));
    EXPECT_EQ(f.status().at("currentFileName"), QVariant(good));
    // The title and description come from the loaded file.
    EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), "Rover");
    EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainDescription()->text(), "drives about");
    // A card of My Brains is the user's own, not an example.
    EXPECT_FALSE(BrainLibraryState::instance().isExampleBrain);

    // At the next opening the current file's card glows.
    dialog = f.open();
    ASSERT_TRUE(dialog);
    // switchTab selects My Brains directly, without the pill click used earlier.
    dialog->switchTab(LoadBrainDialog::myBrains);
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2; }));
    EXPECT_TRUE(cardFor(good)->glows());
    EXPECT_FALSE(cardFor(bad)->glows());
}

TEST(LibraryActions, SavingTwiceKeepsOneFile_AFailedSaveKeepsThePrevious) {
    LibraryFixture f;
    DesignBrainPageStatics::instance().tecBrainName()->setText("Twice");
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    LibraryFixture::click(dialog->actionButton("Save"));
    // The save is asynchronous, so the test waits until a current file is set.
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") != QVariant("-"); }));
    const QString first = f.status().at("currentFileName").toString();
    ASSERT_TRUE(QFile::exists(first));
    EXPECT_EQ(f.status().at("isSavingBrain"), QVariant(10));

    // The second save writes a new file, so the current file changes, and the test waits for that.
    dialog->saveBrain();
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName").toString() != first; }));
    const QString second = f.status().at("currentFileName").toString();
    f.settleFor(10);
    // The first file is removed once the second exists, leaving one file.
    EXPECT_EQ(f.folderFiles(), QStringList{QFileInfo(second).fileName()}) << "the brain keeps one file";
    EXPECT_FALSE(f.unsaved());

    // From here every save returns an empty path, which the library takes as a failure.
    f.save = [](const QString&, const QString&) { return readyFuture(QString()); };
    dialog->saveBrain();
    f.settleFor(10);
    EXPECT_TRUE(QFile::exists(second)) << "a failed save leaves the previous file";
    EXPECT_EQ(f.status().at("currentFileName"), QVariant(second)) << "and the brain still belongs to it";
}

TEST(LibraryActions, ASaveThatFailsChangesNothing_AndTheGuardThenStopsWhatAsked) {
    // The system refuses the page's own save its bytes (as a full disk
    // would): a file may grow to a few bytes only, whoever writes it.
    const QString renamed = QStringLiteral("Rover renamed");
    // Four ways reach a save: the Save button, Save Copy with a new name, and Save in answer to
    // the guard of New or of opening another card.
    enum class Via { save, saveCopy, guardOfNew, guardOfOpen };
    const struct {
        const char* name;
        Via via;
    } cases[] = {{"Save", Via::save},
                 {"Save Copy", Via::saveCopy},
                 {"New answered Save", Via::guardOfNew},
                 {"opening a card answered Save", Via::guardOfOpen}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LibraryFixture f;
        // Written before the size limit, so this file is complete and loads as the brain.
        const QString original = f.p.save("Rover", "drives about");
        ASSERT_TRUE(QFile::exists(original));
        const QString other = f.writeBrain("Other.brain", "Other", "another brain");
        // The brain on the canvas is marked as coming from original.
        f.belongsTo(original);
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        auto& statics = DesignBrainPageStatics::instance();
        ASSERT_EQ(statics.tecBrainName()->text(), "Rover");
        // Node count before the save, compared afterwards to show the canvas was not replaced.
        const std::size_t nodes = f.p.canvas().nodes.size();
        // Save Copy takes its new name in its own dialog, so only the other routes rename the
        // page's title.
        if (tc.via != Via::saveCopy) statics.tecBrainName()->setText(renamed);
        statics.brainHasUnsavedChanges.setValue(true);
        // The title as it stands before the failed save, which must survive unchanged.
        const QString title = statics.tecBrainName()->text();
        // From here a file can grow to 16 bytes only, so any save of a brain fails.
        FileSizeLimit tiny(16);

        switch (tc.via) {
            case Via::save:
                LibraryFixture::click(dialog->actionButton("Save"));
                break;
            case Via::saveCopy: {
                LibraryFixture::click(dialog->actionButton("Save Copy"));
                ASSERT_TRUE(f.until([&] { return f.shown<SaveCopyNameDialog>() != nullptr; }));
                auto* ask = f.shown<SaveCopyNameDialog>();
                QTest::keyClicks(ask->nameField(), renamed);
                LibraryFixture::click(ask->saveButton());
                break;
            }
            case Via::guardOfNew:
                LibraryFixture::click(dialog->actionButton("New"));
                answerGuard(f, "Save");
                break;
            case Via::guardOfOpen:
                dialog->switchTab(LoadBrainDialog::myBrains);
                ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2; }));
                // Clicks the other brain's card. Its guard then asks about the unsaved canvas.
                for (auto* card : dialog->cards())
                    if (card->path() == other) LibraryFixture::click(card);
                answerGuard(f, "Save");
                break;
        }
        // A QPointer becomes null if the library is deleted, so the check below can tell whether
        // it closed.
        QPointer<LoadBrainDialog> library = dialog;
        // The failure shows as the page's notice. Only after that is the limit lifted, so the file
        // checks and writes that follow work.
        ASSERT_TRUE(f.until([&] { return f.p.page.document.lastNotice.contains("could not be saved"); }));
        tiny.lift();
        f.settleFor(40);
        ASSERT_TRUE(library && library->isVisible()) << "the library stays open";
        EXPECT_TRUE(f.loads.isEmpty()) << "the brain on the canvas stays";
        EXPECT_EQ(f.p.canvas().nodes.size(), nodes);
        EXPECT_TRUE(f.unsaved()) << "its changes are still unsaved";
        EXPECT_EQ(f.status().at("isSavingBrain"), QVariant(10));
        // The page status still names the original file, and so does the library state, with
        // saving state 10.
        EXPECT_EQ(f.status().at("currentFileName"), QVariant(original));
        EXPECT_EQ(BrainLibraryState::instance().currentFileName, original);
        EXPECT_EQ(BrainLibraryState::instance().savingState, 10);
        EXPECT_EQ(statics.tecBrainName()->text(), title);
        EXPECT_TRUE(QFile::exists(original));
        // Still exactly two files: original and other.
        EXPECT_EQ(f.folderFiles().size(), 2);

        // The next New asks again.
        dialog->newBrain();
        // The changes are still unsaved, so the guard shows again, and the cross closes it with no
        // effect.
        EXPECT_TRUE(f.until([&] { return f.shown<UnsavedChangesDialog>() != nullptr; }));
        answerGuard(f, "cross");
    }
}

TEST(LibraryActions, ASaveNeverRemovesAFileOutsideTheLibrarysFolders) {
    LibraryFixture f;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("Mine.brain");
    // Creates an empty file outside the library's folders, and the next line marks the brain as
    // coming from it.
    QFile(outside).open(QIODevice::WriteOnly);
    f.belongsTo(outside);
    DesignBrainPageStatics::instance().tecBrainName()->setText("Mine");
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    dialog->saveBrain();
    // The save writes one file in the library's folder.
    ASSERT_TRUE(f.until([&] { return f.folderFiles().size() == 1; }));
    f.settleFor(10);
    EXPECT_TRUE(QFile::exists(outside));
}

TEST(LibraryActions, SaveCopyAsksForANameAndAlwaysAddsAFile) {
    LibraryFixture f;
    const QString original = f.writeBrain("Walker@@@_@@@100.brain", "Walker", "walks");
    f.belongsTo(original);
    // As the library left it after opening that brain as an example.
    BrainLibraryState::instance().currentFileName = original;
    BrainLibraryState::instance().isExampleBrain = true;
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    // Over an example the button reads Save As.
    LibraryFixture::click(dialog->actionButton("Save As"));
    ASSERT_TRUE(f.until([&] { return f.shown<SaveCopyNameDialog>() != nullptr; }));
    auto* ask = f.shown<SaveCopyNameDialog>();
    // With an empty name the dialog shows the required hint and stays open.
    LibraryFixture::click(ask->saveButton());
    EXPECT_TRUE(ask->showsRequired());
    EXPECT_TRUE(ask->isVisible());
    // Spaces around the name are trimmed, so "  Runner " saves as Runner.
    QTest::keyClicks(ask->nameField(), "  Runner ");
    LibraryFixture::click(ask->saveButton());
    // Waits for both the second file and the end of the library's save.
    ASSERT_TRUE(f.until([&] { return f.folderFiles().size() == 2 && !BrainLibraryState::instance().isSavingFromLibrary; }));
    EXPECT_TRUE(QFile::exists(original)) << "the copy leaves the original";
    EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), "Runner");
    EXPECT_TRUE(QFileInfo(f.status().at("currentFileName").toString()).fileName().startsWith("Runner@@@_@@@"));
    EXPECT_FALSE(BrainLibraryState::instance().isExampleBrain);
    // After the copy the library shows the Current Brain tab, with the buttons for the user's own
    // file.
    EXPECT_EQ(dialog->selectedTab(), LoadBrainDialog::currentBrain);
    EXPECT_EQ(dialog->actionLabels(), (QStringList{"Save", "Save Copy", "New"}));
    EXPECT_FALSE(f.unsaved());
}

// A name holding a character a file name cannot carry comes out as one title:
// on the page, in the Current Brain header, on its card and in its file. The
// name dialog is titled after the button that opened it.
TEST(LibraryActions, ACopysNameIsOneTitleEverywhereAndItsDialogIsNamedAfterTheButton) {
    const struct {
        const char* button;
        bool overExample;
        const char* heading;
        bool pasted;
    } cases[] = {{"Save As", true, "Save As", false}, {"Save Copy", false, "Save A Copy", true}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.button);
        LibraryFixture f;
        const QString original = f.writeBrain("Avoider@@@_@@@100.brain", "Avoider", "avoids");
        f.belongsTo(original);
        // As the library left it after opening that brain.
        BrainLibraryState::instance().currentFileName = original;
        BrainLibraryState::instance().isExampleBrain = tc.overExample;
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        LibraryFixture::click(dialog->actionButton(tc.button));
        ASSERT_TRUE(f.until([&] { return f.shown<SaveCopyNameDialog>() != nullptr; }));
        auto* ask = f.shown<SaveCopyNameDialog>();
        EXPECT_EQ(ask->windowTitle(), tc.heading);
        auto* heading = ask->findChild<QLabel*>("saveCopyHeading");
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->text(), tc.heading);
        // Pasting goes through insert in one step and typing goes key by key. Both drop / and :,
        // so "Avoid/er: v2" becomes "Avoider v2".
        if (tc.pasted) ask->nameField()->insert("Avoid/er: v2");
        else QTest::keyClicks(ask->nameField(), "Avoid/er: v2");
        const QString shown = ask->nameField()->text();
        EXPECT_EQ(shown, "Avoider v2") << "the field takes no character a title may not hold";
        LibraryFixture::click(ask->saveButton());
        ASSERT_TRUE(f.until([&] { return f.folderFiles().size() == 2 && !BrainLibraryState::instance().isSavingFromLibrary; }));
        f.settleFor(10);

        const QString saved = f.status().at("currentFileName").toString();
        EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), shown);
        EXPECT_EQ(dialog->titleField()->text(), shown) << "the Current Brain header";
        // The title stored in the file's JSON under info.title matches the field.
        EXPECT_EQ(QString::fromStdString(DocumentPage::readJson(saved)["info"]["title"].get<std::string>()), shown);
        EXPECT_TRUE(QFileInfo(saved).fileName().startsWith(shown + "@@@_@@@"));
        dialog->switchTab(LoadBrainDialog::myBrains);
        ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2; }));
        EXPECT_TRUE(f.cardTitles().contains(shown)) << f.cardTitles().join(" | ").toStdString();
    }
}

TEST(LibraryActions, ImportCopiesIntoTheFolderAndRefreshesTheList) {
    LibraryFixture f;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("Gift.brain");
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A minimal brain document: no nodes, and an info block with a title and a description.
        file.write(R"({"nodes":[],"info":{"title":"Gift","description":"from a friend"}})");
    }
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    dialog->switchTab(LoadBrainDialog::myBrains);
    // Puts the outside path into the thumbnail cache first, so the check after the import shows
    // the cache was emptied.
    BrainLibraryState::instance().thumbnailCache.thumbnail(outside);
    // The path the import takes in place of a chosen file.
    f.panels->importChoice = outside;
    LibraryFixture::click(dialog->actionButton("Import"));
    ASSERT_TRUE(f.until([&] { return f.cardTitles() == QStringList{"Gift"}; }));
    // The file is copied into the folder under its own name.
    EXPECT_EQ(f.folderFiles(), QStringList{"Gift.brain"});
    EXPECT_FALSE(BrainLibraryState::instance().thumbnailCache.contains(outside)) << "the cache starts afresh";

    // A file that lies in the folder already is left alone.
    f.panels->importChoice = f.p.folder() + "/Gift.brain";
    dialog->importBrain();
    f.settleFor(20);
    EXPECT_EQ(f.folderFiles(), QStringList{"Gift.brain"});

    // A file that cannot be copied is reported; the list stays.
    f.panels->importChoice = elsewhere.filePath("missing.brain");
    dialog->importBrain();
    ASSERT_TRUE(f.until([&] { return f.shown<QMessageBox>() != nullptr; }));
    EXPECT_EQ(f.cardTitles(), QStringList{"Gift"});
}

TEST(LibraryActions, SharingSuggestsASafeNameAndWritesTheCopy) {
    LibraryFixture f;
    // Two titles that make poor file names: one with / and :, one of spaces only.
    f.writeBrain("Odd.brain", "a/b:c", "odd title");
    f.writeBrain("Blank.brain", "   ", "blank title");
    QTemporaryDir target;
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    dialog->switchTab(LoadBrainDialog::myBrains);
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2; }));
    LibraryFixture::click(dialog->actionButton("Share"));
    ASSERT_TRUE(BrainLibraryState::instance().isShareMode);
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2 && dialog->cards()[0]->shareBadge(); }));
    saveScreenshot(*dialog, "library_share_mode");

    // The path for the shared copy, without extension; the copy lands at copy.brain.
    f.panels->shareChoice = target.filePath("copy");
    for (auto* card : dialog->cards()) {
        if (card->title() != "a/b:c") continue;
        LibraryFixture::click(card->shareBadge());
        break;
    }
    ASSERT_TRUE(f.until([&] { return QFile::exists(target.filePath("copy.brain")); }));
    // The suggested name replaces / and : each with an underscore, so a/b:c becomes a_b_c.
    EXPECT_EQ(f.panels->suggested, QStringList{"a_b_c"});
    QFile copy(target.filePath("copy.brain"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy holds the brain's document, description included.
    EXPECT_TRUE(copy.readAll().contains("odd title"));
    EXPECT_TRUE(BrainLibraryState::instance().isShareMode) << "sharing leaves the mode on";

    f.panels->shareChoice.clear();
    // Shares Blank by its index in the listing. indexOf gives a qsizetype, narrowed to int for
    // shareCard.
    dialog->shareCard(static_cast<int>(BrainLibraryState::instance().listing.files.indexOf(f.p.folder() + "/Blank.brain")));
    ASSERT_TRUE(f.until([&] { return f.panels->suggested.size() == 2; }));
    // A title of spaces only gives the fallback name BrainBackup.
    EXPECT_EQ(f.panels->suggested.last(), "BrainBackup");
}

TEST(LibraryActions, DeletingACardRemovesItsDocumentAndLegacyFileAtOnce) {
    LibraryFixture f;
    // Pair has both a document and a legacy .txt file with the same base name, and the brain on
    // the canvas comes from Pair.
    const QString current = f.writeBrain("Pair.brain", "Pair", "two files");
    f.p.write("Pair", QByteArray("legacy"), ".txt");
    f.writeBrain("Other.brain", "Other", "stays");
    f.belongsTo(current);
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleField()->text(), "Pair");
    dialog->switchTab(LoadBrainDialog::myBrains);
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 3; }));
    LibraryFixture::click(dialog->actionButton("Delete"));
    // Delete mode puts a badge on the cards, and the test waits until the first one has one.
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 3 && dialog->cards()[0]->deleteBadge(); }));
    saveScreenshot(*dialog, "library_delete_mode");
    // Cleared so that only the delete's sounds are checked.
    f.p.harness.audio->played.clear();

    for (auto* card : dialog->cards())
        if (card->path() == current) {
            LibraryFixture::click(card->deleteBadge());
            break;
        }
    // Checked right after the click, with no wait: both of Pair's files are already gone.
    EXPECT_EQ(f.folderFiles(), QStringList{"Other.brain"}) << "the document and the legacy file went together";
    QStringList titles = f.cardTitles();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Other", "Pair"})) << "the legacy card stays until the next listing";
    EXPECT_TRUE(f.p.harness.audio->played.contains(kErase));
    // Deleting the current brain's file leaves no current file, isSavingBrain 0 and an empty name.
    EXPECT_EQ(f.status().at("isSavingBrain"), QVariant(0));
    EXPECT_EQ(f.status().at("currentFileName"), QVariant("-"));
    EXPECT_TRUE(DesignBrainPageStatics::instance().tecBrainName()->text().isEmpty());
    EXPECT_TRUE(BrainLibraryState::instance().isDeleteMode) << "several cards can go in a row";
    EXPECT_TRUE(f.unsaved()) << "the brain on the canvas has no file any more";

    // Leaving the tab switches the modes off.
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::exampleBrains));
    ASSERT_TRUE(f.until([&] { return dialog->selectedTab() == LoadBrainDialog::exampleBrains; }));
    EXPECT_FALSE(BrainLibraryState::instance().isDeleteMode);

    // New asks before the brain whose file went is thrown away.
    QPointer<LoadBrainDialog> library = dialog;
    dialog->newBrain();
    // The cross answers the guard, so the brain stays and nothing loads.
    answerGuard(f, "cross");
    f.settleFor(10);
    EXPECT_TRUE(library && library->isVisible());
    EXPECT_TRUE(f.loads.isEmpty());
}

TEST(LibraryActions, OpeningTheCurrentBrainsOwnCardAfterSavingItOpensTheSavedFile) {
    LibraryFixture f;
    const QString rover = f.p.save("Rover", "drives about");
    ASSERT_TRUE(QFile::exists(rover));
    // As a save that keeps the brain leaves it: the brain's file, and what it held.
    f.belongsTo(rover);
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    dialog->switchTab(LoadBrainDialog::myBrains);
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 1; }));
    // The unsaved changes make the click on the card ask first.
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);

    LibraryFixture::click(dialog->cards()[0]);
    // Saving replaces rover with a new file, and the library then opens that new file rather than
    // the removed one.
    answerGuard(f, "Save");
    ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); })) << "the brain asked for is opened";
    ASSERT_EQ(f.folderFiles().size(), 1);
    const QString saved = f.p.folder() + "/" + f.folderFiles()[0];
    EXPECT_NE(saved, rover) << "the save replaced the old file";
    // One load only, of the file the save wrote.
    EXPECT_EQ(f.loads, QStringList{QFileInfo(saved).completeBaseName() + "|" + saved});
    EXPECT_EQ(f.status().at("isSavingBrain"), QVariant(10));
    EXPECT_EQ(f.status().at("currentFileName"), QVariant(saved));
    EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), "Rover");
    EXPECT_FALSE(f.unsaved());
}

TEST(LibraryActions, SaveAfterAFileWasOpenedFromTheSystemKeepsThePreviousBrainsFile) {
    LibraryFixture f;
    const QString race = f.p.save("Race", "laps");
    ASSERT_TRUE(QFile::exists(race));
    // Adds a neuron between the two saves, so Race and Clap Lights hold different node counts and
    // the saved count tells the brains apart.
    f.p.page._makeUserNeuron(QPointF(f.p.page.geometry.brainHomeX + 260, 300), 0);
    f.p.page._reuploadAfterNewNeuron();
    const QString clap = f.p.save("Clap Lights", "lights up on a clap");
    ASSERT_TRUE(QFile::exists(clap));
    const auto clapNodes = DocumentPage::readJson(clap)["nodes"].size();
    ASSERT_NE(DocumentPage::readJson(race)["nodes"].size(), clapNodes);
    // Race is loaded back onto the canvas, so the library opens on it.
    ASSERT_TRUE(f.p.load(QFileInfo(race).completeBaseName(), race));
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->titleField()->text(), "Race");

    // With the library open, the system hands over a file: the page loads it.
    ASSERT_TRUE(f.p.harness.host->fileOpen);
    // The system hands Clap Lights over; the page loads it and it becomes current.
    f.p.harness.host->openFile(QFileInfo(clap).completeBaseName(), clap);
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(clap); }));
    f.settleFor(40);

    dialog->saveBrain();
    // Saving replaces the file the canvas brain came from, so Clap Lights' old file goes.
    ASSERT_TRUE(f.until([&] { return !QFile::exists(clap); }));
    f.settleFor(20);
    EXPECT_TRUE(QFile::exists(race)) << "the brain no longer on the canvas keeps its file";
    ASSERT_EQ(f.folderFiles().size(), 2);
    const QString saved = f.status().at("currentFileName").toString();
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith("Clap Lights@@@_@@@")) << saved.toStdString();
    EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), "Clap Lights");
    // The saved node count matches Clap Lights, so the brain on the canvas was written.
    EXPECT_EQ(DocumentPage::readJson(saved)["nodes"].size(), clapNodes) << "the brain saved is the one on the canvas";
}

}  // namespace

// An example brain on the page, then a file of the user's opened by a second
// start over unsaved changes: the library treats it as the user's own, with
// Save and Save Copy, whatever it last showed.
TEST(LibraryActions, AFileOpenedFromTheSystemAfterAnExampleIsTheUsersOwn) {
    LibraryFixture f;
    QTemporaryDir elsewhere;
    const QString mine = elsewhere.filePath("Walker.brain");
    // Opens an example, with a file of the user's holding the given title and description placed
    // at mine.
    auto* dialog = openAnExampleWithTheUsersFileElsewhere(f, mine, "Walker", "walks");
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->actionLabels(), (QStringList{"Save As", "New"})) << "an example";
    dialog->closeDialog();
    ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));

    // A new neuron and the unsaved flag make the second start ask before it replaces the canvas.
    f.p.page._makeUserNeuron(QPointF(f.p.page.geometry.brainHomeX + 260, 300), 0);
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
    secondStart(f, mine);
    // Finds the visible unsaved-changes question among the host element's children, or nullptr
    // when none shows.
    const auto question = [&f]() -> UnsavedChangesDialog* {
        for (auto* d : f.p.harness.element->findChildren<UnsavedChangesDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    };
    ASSERT_TRUE(f.until([&] { return question() != nullptr; }));
    // No loads the arriving file without saving. The file is copied into the folder as
    // Walker.brain and becomes current.
    LibraryFixture::click(answerButton(*question(), "No"));
    const QString taken = f.p.folder() + "/Walker.brain";
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(taken); }));
    f.p.afterLoad();

    dialog = f.open();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(BrainLibraryState::instance().isExampleBrain);
    // The arrived file counts as the user's own, so its buttons are Save, Save Copy and New.
    EXPECT_EQ(dialog->actionLabels(), (QStringList{"Save", "Save Copy", "New"}));
    LibraryFixture::click(dialog->actionButton("Save Copy"));
    ASSERT_TRUE(f.until([&] { return f.shown<SaveCopyNameDialog>() != nullptr; }));
    EXPECT_EQ(f.shown<SaveCopyNameDialog>()->windowTitle(), "Save A Copy");
    LibraryFixture::click(f.shown<SaveCopyNameDialog>()->cancelButton());
}

// Every save that keeps the brain what it was (the library's Save, Save in
// answer to the close question or to a second start's question) replaces the
// file the brain came from: My Brains lists the brain once, with its changes.
TEST(LibraryActions, EverySaveThatKeepsTheBrainReplacesItsFile) {
    QTemporaryDir elsewhere;
    const QString arriving = elsewhere.filePath("Second Start.brain");
    using Road = SaveRoad;
    for (const auto& road : kSaveRoads) {
        SCOPED_TRACE(road.name);
        LibraryFixture f;
        // Opens Sweep and changes it, returning its file path, which is empty on failure.
        const QString sweep = openSweepAndEditIt(f);
        ASSERT_FALSE(sweep.isEmpty());
        ASSERT_EQ(f.status().at("currentFileName"), QVariant(sweep));
        // Node count including the change, checked again in the saved file.
        const std::size_t nodes = f.p.canvas().nodes.size();

        // A finished future holding false; only the close road replaces it.
        UiFuture<bool> mayClose = readyFuture(false);
        switch (road.road) {
            case Road::librarySave: {
                auto* dialog = f.open();
                ASSERT_TRUE(dialog);
                LibraryFixture::click(dialog->actionButton("Save"));
                break;
            }
            case Road::closeQuestion:
                // Asks whether the window may close. The question appears and Save is clicked.
                mayClose = f.p.page.mayCloseWindow();
                ASSERT_TRUE(f.until([] { return shownQuestion() != nullptr; }));
                LibraryFixture::click(answerButton(*shownQuestion(), "Save"));
                break;
            case Road::secondStartQuestion: {
                // The arriving file lies outside the folder. The second start asks about the
                // edited canvas, and after Save the arriving file is copied in as Second
                // Start.brain.
                ASSERT_TRUE(QFile::copy(sweep, arriving));
                secondStart(f, arriving);
                ASSERT_TRUE(f.until([] { return shownQuestion() != nullptr; }));
                LibraryFixture::click(answerButton(*shownQuestion(), "Save"));
                ASSERT_TRUE(f.until([&] { return f.folderFiles().contains("Second Start.brain"); }));
                break;
            }
        }
        EXPECT_TRUE(f.until([&] { return !QFile::exists(sweep); })) << "the file Sweep came from is replaced";
        f.settleFor(40);
        // Exactly one Sweep file remains, and the loop takes the one whose path differs from the
        // old file.
        const QStringList sweeps = filesOf(f, "Sweep");
        EXPECT_EQ(sweeps.size(), 1) << f.folderFiles().join(", ").toStdString();
        QString saved;
        for (const QString& name : sweeps)
            if (f.p.folder() + "/" + name != sweep) saved = f.p.folder() + "/" + name;
        ASSERT_FALSE(saved.isEmpty()) << "the brain was saved";
        EXPECT_EQ(DocumentPage::readJson(saved)["nodes"].size(), nodes) << "with its new neuron";
        // On the second-start road the arrived file becomes current, so the folder holds Sweep's
        // new file and Second Start.brain. On the other roads Sweep's new file is current and
        // alone.
        if (road.road == Road::secondStartQuestion) {
            EXPECT_EQ(f.folderFiles().size(), 2);
            EXPECT_EQ(f.status().at("currentFileName"), QVariant(f.p.folder() + "/Second Start.brain"));
        } else {
            EXPECT_EQ(f.folderFiles().size(), 1);
            EXPECT_EQ(f.status().at("currentFileName"), QVariant(saved)) << "the brain now belongs to the new file";
            EXPECT_EQ(f.status().at("isSavingBrain"), QVariant(10));
        }
        if (road.road == Road::closeQuestion) {
            ASSERT_TRUE(mayClose.isFinished());
            // Save in answer to the close question lets the window close.
            EXPECT_TRUE(mayClose.value());
        }
        EXPECT_FALSE(f.unsaved());
        EXPECT_EQ(shownQuestion(), nullptr);
    }
}

// Outside the app, the file the brain came from was renamed and another
// brain written under its name before the user saved: that other brain is
// not the brain's file, and no save removes it.
TEST(LibraryActions, ASaveKeepsAFileThatIsNoLongerTheBrains) {
    enum class Road { librarySave, closeQuestion };
    const struct {
        const char* name;
        Road road;
    } roads[] = {{"the library's Save", Road::librarySave}, {"Save in answer to the close question", Road::closeQuestion}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        LibraryFixture f;
        const QString sweep = openSweepAndEditIt(f);
        ASSERT_FALSE(sweep.isEmpty());
        // Sweep's file is moved to a new name, Other is saved, and Other's file is moved to
        // Sweep's old path, so that path now holds a different brain.
        const QString renamed = f.p.folder() + "/Sweep renamed.brain";
        ASSERT_TRUE(QFile::rename(sweep, renamed));
        const QString other = f.p.save("Other", "another brain");
        ASSERT_TRUE(QFile::rename(other, sweep));
        // Marks the canvas changed again before the save.
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
        QFile otherFile(sweep);
        ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
        // Other's bytes as written, compared again after the save.
        const QByteArray otherBytes = otherFile.readAll();
        otherFile.close();

        // Captures the log from here on, to find the line about the kept file.
        lvtest::LogCapture log;
        UiFuture<bool> mayClose = readyFuture(false);
        if (road.road == Road::librarySave) {
            auto* dialog = f.open();
            ASSERT_TRUE(dialog);
            LibraryFixture::click(dialog->actionButton("Save"));
        } else {
            mayClose = f.p.page.mayCloseWindow();
            ASSERT_TRUE(f.until([] { return shownQuestion() != nullptr; }));
            LibraryFixture::click(answerButton(*shownQuestion(), "Save"));
        }
        // The save is done once the current file moves off Sweep's old path.
        ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") != QVariant(sweep); })) << "saved";
        f.settleFor(20);
        const QString saved = f.status().at("currentFileName").toString();
        ASSERT_TRUE(QFile::exists(saved));
        EXPECT_TRUE(QFile::exists(sweep)) << "the other brain written under the old name was removed";
        QFile kept(sweep);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), otherBytes) << "and it is as it was written";
        EXPECT_TRUE(QFile::exists(renamed));
        EXPECT_TRUE(log.contains(sweep + " stays")) << "the log says why the earlier file was kept";
        // Three files: the renamed one, Other at the old path, and the new save.
        EXPECT_EQ(f.folderFiles().size(), 3) << f.folderFiles().join(", ").toStdString();

        // Saved again, the brain replaces the file it was just saved to, as ever.
        if (road.road == Road::librarySave) {
            // A second Save, after the canvas is marked changed again, replaces the file the first
            // save wrote.
            DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
            auto* dialog = f.dialog();
            ASSERT_TRUE(dialog) << "the library stays open after its Save";
            LibraryFixture::click(dialog->actionButton("Save"));
            ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") != QVariant(saved); }));
            EXPECT_TRUE(f.until([&] { return !QFile::exists(saved); })) << "its own earlier file goes";
            EXPECT_EQ(f.folderFiles().size(), 3) << f.folderFiles().join(", ").toStdString();
        } else {
            // On the close road the window may close once the save is done.
            ASSERT_TRUE(f.until([&] { return mayClose.isFinished(); }));
            EXPECT_TRUE(mayClose.value());
        }
    }
}

// A brain that arrived by a second start is a file of the library's like any
// other: saving it in answer to the close question leaves one file of it.
TEST(LibraryActions, ABrainThatArrivedByASecondStartKeepsOneFileWhenSavedOnClosing) {
    LibraryFixture f;
    QTemporaryDir elsewhere;
    const QString mine = elsewhere.filePath("Walker.brain");
    // Walker is saved and then moved outside the folder, so it arrives as the user's own file.
    ASSERT_TRUE(QFile::rename(f.p.save("Walker", "walks"), mine));
    secondStart(f, mine);
    const QString taken = f.p.folder() + "/Walker.brain";
    // The second start copies it into the folder as Walker.brain, which becomes current.
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(taken); }));
    f.p.afterLoad();
    f.p.page._makeUserNeuron(QPointF(f.p.page.geometry.brainHomeX + 260, 300), 0);
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);

    auto mayClose = f.p.page.mayCloseWindow();
    ASSERT_TRUE(f.until([] { return shownQuestion() != nullptr; }));
    LibraryFixture::click(answerButton(*shownQuestion(), "Save"));
    ASSERT_TRUE(f.until([&] { return mayClose.isFinished(); }));
    f.settleFor(20);
    // The new save replaces the folder copy, so Walker.brain is the only file and it holds Walker.
    EXPECT_FALSE(QFile::exists(taken)) << "the library's copy is replaced";
    EXPECT_EQ(filesOf(f, "Walker").size(), 1) << f.folderFiles().join(", ").toStdString();
    EXPECT_EQ(f.folderFiles().size(), 1);
    EXPECT_TRUE(QFile::exists(mine)) << "the user's own file elsewhere stays";
}

// Whichever road put a brain on the page (a card, an example, a file handed
// over by a second start or at the first start), the saves that keep it
// write it under its own title and description, from the document loaded, and
// remove no other brain's file. The loads alone name the brain here.
TEST(LibraryActions, ABrainIsSavedUnderItsOwnTitleWhicheverRoadPutItOnThePage) {
    enum class Before { anExample, aBrainOfMyBrains, nothing };
    const struct {
        const char* name;
        Before before;
    } roads[] = {{"an example open, then a file by a second start", Before::anExample},
                 {"a brain of My Brains open, then a file by a second start", Before::aBrainOfMyBrains},
                 {"a file at the first start, the library never opened", Before::nothing}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        LibraryFixture f;
        QTemporaryDir elsewhere;
        const QString clap = elsewhere.filePath("clap.brain");
        QStringList expected;
        // An example is on the page, shown by its title, and the library is closed before the file
        // arrives.
        if (road.before == Before::anExample) {
            auto* dialog = openAnExampleWithTheUsersFileElsewhere(f, clap, "Clap Lights", "lights up on a clap");
            ASSERT_TRUE(dialog);
            ASSERT_EQ(dialog->titleField()->text(), "Obstacle Avoider");
            dialog->closeDialog();
            ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        } else {
            // On the other roads Clap Lights is saved and moved outside, leaving the folder empty.
            ASSERT_TRUE(QFile::rename(f.p.save("Clap Lights", "lights up on a clap"), clap));
        }
        if (road.before == Before::aBrainOfMyBrains) {
            // Walker is saved and opened from My Brains. Its file must stay as it is, under its
            // own title.
            f.p.save("Walker", "walks");
            ASSERT_TRUE(openTheOnlyCardOfMyBrains(f));
            expected << "Walker@@@_@@@… = Walker / walks";
        }
        // Before the second start the folder holds only the files expected to stay.
        ASSERT_EQ(f.folderFiles().size(), expected.size());
        secondStart(f, clap);
        // The arrived file is copied into the folder as clap.brain and becomes current.
        ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(f.p.folder() + "/clap.brain"); }));
        f.p.afterLoad();
        changeTheBrain(f);
        const std::size_t nodes = f.p.canvas().nodes.size();

        // Closing with changes, answered Save; the future tells whether the window may close.
        UiFuture<bool> mayClose = closeAndSave(f);
        ASSERT_TRUE(f.until([&] { return mayClose.isFinished(); }));
        EXPECT_TRUE(mayClose.value());
        f.settleFor(20);
        // Clap Lights' new file, under its own title, replaces clap.brain. The expected list names
        // every file left in the folder.
        expected.prepend("Clap Lights@@@_@@@… = Clap Lights / lights up on a clap");
        EXPECT_EQ(filesWithTheirTitles(f), expected);
        const QString saved = f.status().at("currentFileName").toString();
        EXPECT_TRUE(QFileInfo(saved).fileName().startsWith("Clap Lights@@@_@@@")) << saved.toStdString();
        EXPECT_EQ(DocumentPage::readJson(saved)["nodes"].size(), nodes) << "the brain on the page, changed";
        EXPECT_TRUE(QFile::exists(clap)) << "the user's own file elsewhere stays";
    }
}

// A brain with no title of its own (a new one) is never saved without one:
// each save that keeps it asks for its title first, and a cancelled name
// saves nothing and keeps the brain as it is.
TEST(LibraryActions, ABrainWithoutATitleIsGivenOneByTheUserBeforeItIsSaved) {
    using Road = SaveRoad;
    // Each save road runs twice, once cancelling the name and once giving one.
    for (const auto& road : kSaveRoads) {
        for (const bool cancelled : {true, false}) {
            SCOPED_TRACE(std::string(road.name) + (cancelled ? ", the name cancelled" : ", named"));
            LibraryFixture f;
            QTemporaryDir elsewhere;
            const QString arriving = elsewhere.filePath("Arriving.brain");
            // Arriving is saved and moved outside, so the folder starts empty and the second-start
            // road has a file to bring.
            ASSERT_TRUE(QFile::rename(f.p.save("Arriving", "comes later"), arriving));
            // Loading -1 puts a new brain with no title on the page.
            ASSERT_TRUE(f.p.load("-1"));
            changeTheBrain(f);
            UiFuture<bool> mayClose = readyFuture(false);
            switch (road.road) {
                case Road::librarySave: {
                    auto* dialog = f.open();
                    ASSERT_TRUE(dialog);
                    ASSERT_EQ(dialog->titleField()->text(), "");
                    LibraryFixture::click(dialog->actionButton("Save"));
                    break;
                }
                case Road::closeQuestion:
                    mayClose = closeAndSave(f);
                    break;
                case Road::secondStartQuestion:
                    secondStart(f, arriving);
                    ASSERT_TRUE(f.until([] { return shownQuestion() != nullptr; }));
                    LibraryFixture::click(answerButton(*shownQuestion(), "Save"));
                    break;
            }
            // Every road asks for a title first, in a dialog titled Save.
            ASSERT_TRUE(f.until([] { return shownNameDialog() != nullptr; })) << "no title was asked for";
            SaveCopyNameDialog* name = shownNameDialog();
            EXPECT_EQ(name->windowTitle(), "Save");
            if (cancelled) {
                // Cancel saves nothing. There are no files, the changes stay, there is no current
                // file, and on the close road the window may not close.
                LibraryFixture::click(name->cancelButton());
                f.settleFor(20);
                EXPECT_TRUE(f.folderFiles().isEmpty()) << f.folderFiles().join(", ").toStdString();
                EXPECT_TRUE(f.unsaved()) << "the brain keeps its changes";
                EXPECT_EQ(f.status().at("currentFileName"), QVariant("-"));
                if (road.road == Road::closeQuestion) {
                    ASSERT_TRUE(mayClose.isFinished());
                    EXPECT_FALSE(mayClose.value()) << "the window stays";
                }
                continue;
            }
            // Spaces alone are no title either.
            name->nameField()->setText("   ");
            LibraryFixture::click(name->saveButton());
            EXPECT_TRUE(name->showsRequired());
            // Fresh is accepted and saved.
            name->nameField()->setText("Fresh");
            LibraryFixture::click(name->saveButton());
            ASSERT_TRUE(f.until([&] { return !filesOf(f, "Fresh").isEmpty(); }));
            f.settleFor(20);
            // One file titled Fresh, with an empty description.
            EXPECT_EQ(filesWithTheirTitles(f).filter("Fresh"), QStringList{"Fresh@@@_@@@… = Fresh / "});
            // The second-start road also leaves the arrived file in the folder.
            EXPECT_EQ(f.folderFiles().size(), road.road == Road::secondStartQuestion ? 2 : 1);
            if (road.road == Road::closeQuestion) {
                ASSERT_TRUE(f.until([&] { return mayClose.isFinished(); }));
                EXPECT_TRUE(mayClose.value());
            }
        }
    }
}

// The file the brain came from was renamed outside the app and another brain
// written under its name: the library shows, and saves under, the brain's own
// title, not the one of the file now lying there.
TEST(LibraryActions, TheLibraryTakesNoTitleFromAFileThatIsNoLongerTheBrains) {
    LibraryFixture f;
    const QString good = f.p.folder() + "/good.brain";
    // Walker is saved as good.brain and loaded from there, then changed.
    ASSERT_TRUE(QFile::rename(f.p.save("Walker", "walks"), good));
    ASSERT_TRUE(f.p.load("good", good));
    changeTheBrain(f);
    // Walker's file is moved away and Clap Lights is written to good.brain.
    ASSERT_TRUE(QFile::rename(good, f.p.folder() + "/walker renamed.brain"));
    ASSERT_TRUE(QFile::rename(f.p.save("Clap Lights", "lights up on a clap"), good));
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);

    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    // The header shows the loaded brain's title and description, not those of the file now at
    // good.brain.
    EXPECT_EQ(dialog->titleField()->text(), "Walker");
    EXPECT_EQ(dialog->descriptionField()->text(), "walks");
    LibraryFixture::click(dialog->actionButton("Save"));
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") != QVariant(good); }));
    f.settleFor(20);
    // Walker is saved under its own title, and good.brain and the renamed file keep their
    // contents.
    EXPECT_EQ(filesWithTheirTitles(f), (QStringList{"Walker@@@_@@@… = Walker / walks", "good.brain = Clap Lights / lights up on a clap",
                                                    "walker renamed.brain = Walker / walks"}));
}

// With the library open, a file that arrives by a second start reaches the
// Current Brain tab at once: its title, description and buttons.
TEST(LibraryActions, TheCurrentBrainTabShowsAFileThatArrivesWhileItIsOpen) {
    LibraryFixture f;
    QTemporaryDir elsewhere;
    const QString mine = elsewhere.filePath("Clap Lights.brain");
    // An example is open on the Current Brain tab, with the user's file placed at mine.
    auto* dialog = openAnExampleWithTheUsersFileElsewhere(f, mine, "Clap Lights", "lights up on a clap");
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->selectedTab(), LoadBrainDialog::currentBrain);
    ASSERT_EQ(dialog->titleField()->text(), "Obstacle Avoider");
    ASSERT_EQ(dialog->actionLabels(), (QStringList{"Save As", "New"}));

    secondStart(f, mine);
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(f.p.folder() + "/Clap Lights.brain"); }));
    // The header follows the new brain while the library stays open, so the test waits for the
    // title.
    EXPECT_TRUE(f.until([&] { return dialog->titleField()->text() == "Clap Lights"; }))
        << dialog->titleField()->text().toStdString();
    EXPECT_EQ(dialog->descriptionField()->text(), "lights up on a clap");
    EXPECT_EQ(dialog->actionLabels(), (QStringList{"Save", "Save Copy", "New"})) << "the user's own file";
    // Just loaded, the brain has no unsaved changes.
    EXPECT_FALSE(f.unsaved());
    lvtest::saveScreenshot(*dialog, "library_follows_a_file_that_arrived");
}

// With the library open on My Brains, a file that arrives by a second start
// is copied into the brains' folder and its card shows there at once.
TEST(LibraryActions, MyBrainsShowsAFileThatArrivesWhileItIsOpen) {
    LibraryFixture f;
    // Sweep is in the folder, and Clap Lights is saved and then moved outside.
    f.p.save("Sweep", "sweeps the floor");
    QTemporaryDir elsewhere;
    const QString mine = elsewhere.filePath("Clap Lights.brain");
    ASSERT_TRUE(QFile::rename(f.p.save("Clap Lights", "lights up on a clap"), mine));
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::myBrains));
    // Only Sweep's card shows at first.
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 1; }));

    secondStart(f, mine);
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(f.p.folder() + "/Clap Lights.brain"); }));
    // The arrived copy's card joins Sweep's without the tab changing.
    EXPECT_TRUE(f.until([&] { return dialog->cards().size() == 2; })) << "the grid kept its old cards";
    EXPECT_EQ(dialog->selectedTab(), LoadBrainDialog::myBrains) << "on the tab the user chose";
    lvtest::saveScreenshot(*dialog, "library_my_brains_shows_a_file_that_arrived");
}
