// The library's Delete, Share and Import on real files: each touches only the
// file the user chose, never another brain beside it. Every check lists the
// files on disk with the title inside each, so a failure shows which brain went.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTemporaryDir>

#include "tests/app/library/library_roads.h"

namespace {

using namespace lvtest;

// This builds a minimal brain document: empty node and edge lists, the given title and the
// description "d". The title goes in as is, without JSON escaping, so callers pass plain titles.
QByteArray brainBody(const QString& title) {
    return "{\"nodes\":[],\"edges\":[],\"info\":{\"title\":\"" + title.toUtf8() + "\",\"description\":\"d\"}}";
}

// Any existing file at the path is truncated. A failed open fails the current test with the path,
// but the ASSERT returns only from this helper.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// "name = title" for every file of `folder`, by name; the title is the one
// inside the file (a file that is no brain document shows its bytes).
QStringList filesWithTitles(const QString& folder) {
    // Names come sorted by QDir::Name, so the list compares directly with the expected lists. A
    // file that parses as a JSON object shows info.title, or an empty string if that is missing.
    // Anything else, such as a legacy .txt, shows its raw bytes, for example "Robot.txt = legacy
    // robot".
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(folder + "/" + name);
        if (!file.open(QIODevice::ReadOnly)) {
            out << name + " = (unreadable)";
            continue;
        }
        const QByteArray bytes = file.readAll();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        out << name + " = " +
                   (document.isObject() ? document.object().value("info").toObject().value("title").toString()
                                        : QString::fromUtf8(bytes));
    }
    return out;
}

// Each line gets a newline and two spaces in front, so a failure message prints one indented file
// per line.
std::string shown(const QStringList& lines) { return ("\n  " + lines.join("\n  ")).toStdString(); }

// This returns the first card with that title, or null. Titles are kept distinct within each
// case's folder.
BrainCardWidget* cardTitled(LoadBrainDialog* dialog, const QString& title) {
    for (auto* card : dialog->cards())
        if (card->title() == title) return card;
    return nullptr;
}

// Opens My Brains with `cards` cards listed and switches delete mode on.
LoadBrainDialog* openInDeleteMode(LibraryFixture& f, int cards) {
    // Each step returns null instead of asserting, so the caller can assert on the result: no
    // dialog, a card count never reached, or no delete badge. The first card's badge is what shows
    // that delete mode is on.
    auto* dialog = f.open();
    if (!dialog) return nullptr;
    dialog->switchTab(LoadBrainDialog::myBrains);
    if (!f.until([&] { return dialog->cards().size() == cards; })) return nullptr;
    LibraryFixture::click(dialog->actionButton("Delete"));
    if (!f.until([&] { return !dialog->cards().isEmpty() && dialog->cards()[0]->deleteBadge(); })) return nullptr;
    return dialog;
}

// Sorting makes the comparison ignore grid order.
QStringList sortedTitles(const LibraryFixture& f) {
    QStringList titles = f.cardTitles();
    titles.sort();
    return titles;
}

// Each case pairs two brains whose names overlap. In three cases one name is the other's base plus
// ".txt" or ".brain" before the real ending; in the fourth the saved title itself ends with
// ".txt". Tapping either card must remove that file alone, so matching by shared base or by an
// inner ending would show up as a second file gone.
TEST(LibraryFileRoads, DeletingACardRemovesItsOwnFileAndNoOtherBrain) {
    struct Case {
        const char* what;
        QList<QPair<QString, QString>> files;  // file name, title inside
        QString tapped;                        // the title of the card whose badge is tapped
        QStringList left;                      // the folder afterwards, as filesWithTitles says it
    };
    const Case cases[] = {
        {"a name holding \".txt\" before its ending",
         {{"Robot.brain", "Robot"}, {"Robot.txt.brain", "RobotTxt"}},
         "RobotTxt",
         {"Robot.brain = Robot"}},
        {"the same, the other card",
         {{"Robot.brain", "Robot"}, {"Robot.txt.brain", "RobotTxt"}},
         "Robot",
         {"Robot.txt.brain = RobotTxt"}},
        {"a saved title that ends with \".txt\"",
         {{"Notes.txt@@@_@@@1700000000000000.brain", "Notes.txt"}, {"Notes.brain", "Notes"}},
         "Notes.txt",
         {"Notes.brain = Notes"}},
        {"a name holding \".brain\" before its ending",
         {{"Kit.brain.brain", "KitTwice"}, {"Kit.brain", "Kit"}},
         "KitTwice",
         {"Kit.brain = Kit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture f;
        for (const auto& [name, title] : c.files) writeFile(f.p.folder() + "/" + name, brainBody(title));
        const QStringList before = filesWithTitles(f.p.folder());
        auto* dialog = openInDeleteMode(f, static_cast<int>(c.files.size()));
        ASSERT_TRUE(dialog);
        auto* card = cardTitled(dialog, c.tapped);
        ASSERT_TRUE(card) << f.cardTitles().join(" | ").toStdString();
        LibraryFixture::click(card->deleteBadge());
        // No message box appears on a clean delete, so the test waits a fixed time and then reads
        // the folder.
        f.settleFor(5);
        EXPECT_EQ(filesWithTitles(f.p.folder()), c.left)
            << "before:" << shown(before) << "\nafter:" << shown(filesWithTitles(f.p.folder()));
        EXPECT_FALSE(f.shown<QMessageBox>()) << "a card that removed its own file has nothing to say";

        // The next listing agrees with the grid: the tapped card stays gone, the other is there.
        dialog->switchTab(LoadBrainDialog::myBrains);
        EXPECT_TRUE(f.until([&] { return dialog->cards().size() == c.left.size(); }));
        EXPECT_FALSE(f.cardTitles().contains(c.tapped)) << f.cardTitles().join(" | ").toStdString();
    }
}

// Robot.txt present makes an imported Robot.brain arrive as "Robot (2).brain". Robot.brain plus
// "Robot (2).txt" push it to "(3)". An imported .txt keeps its own ending, and an unrelated
// Other.txt leaves the name alone.
TEST(LibraryFileRoads, ImportTakesANameWhoseBaseIsFreeUnderBothEndings) {
    struct Case {
        const char* what;
        QList<QPair<QString, QByteArray>> present;  // in My Brains before the import
        QString imported;                           // the file's name where it comes from
        QString arrives;                            // its name in My Brains
    };
    const Case cases[] = {
        {"a legacy file of the same base", {{"Robot.txt", "legacy robot"}}, "Robot.brain", "Robot (2).brain"},
        {"a numbered legacy file beside the document",
         {{"Robot.brain", brainBody("Robot")}, {"Robot (2).txt", "legacy robot two"}},
         "Robot.brain",
         "Robot (3).brain"},
        {"a legacy file imported beside a document",
         {{"Robot.brain", brainBody("Robot")}},
         "Robot.txt",
         "Robot (2).txt"},
        {"nothing of that base", {{"Other.txt", "legacy other"}}, "Robot.brain", "Robot.brain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture f;
        for (const auto& [name, bytes] : c.present) writeFile(f.p.folder() + "/" + name, bytes);
        // The source sits in a temporary folder outside My Brains, which is removed when the case
        // ends.
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(c.imported);
        writeFile(outside, brainBody("Gift"));
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        dialog->switchTab(LoadBrainDialog::myBrains);
        ASSERT_TRUE(f.until([&] { return dialog->cards().size() == c.present.size(); }));
        const QStringList before = filesWithTitles(f.p.folder());
        // The import file panel's answer is set in advance to this path.
        f.panels->importChoice = outside;
        LibraryFixture::click(dialog->actionButton("Import"));
        ASSERT_TRUE(f.until([&] { return dialog->cards().size() == c.present.size() + 1; }));
        const QStringList imported = filesWithTitles(f.p.folder());
        EXPECT_TRUE(imported.contains(c.arrives + " = Gift"))
            << "before:" << shown(before) << "\nafter:" << shown(imported);
        // Every file present before the import keeps both its name and its title.
        for (const QString& line : before) EXPECT_TRUE(imported.contains(line)) << line.toStdString() << " stays";

        // Deleting the imported card takes the imported file alone.
        LibraryFixture::click(dialog->actionButton("Delete"));
        ASSERT_TRUE(f.until([&] { return dialog->cards()[0]->deleteBadge() != nullptr; }));
        // The arrived file's name is taken from the "name = Gift" line by splitting at " = ".
        const QString arrived = imported.filter(" = Gift").value(0).section(" = ", 0, 0);
        BrainCardWidget* card = nullptr;
        for (auto* candidate : dialog->cards())
            if (QFileInfo(candidate->path()).fileName() == arrived) card = candidate;
        ASSERT_TRUE(card) << arrived.toStdString();
        LibraryFixture::click(card->deleteBadge());
        f.settleFor(5);
        // The folder must equal its pre-import state exactly, so no same-base legacy file went
        // along with the deleted import.
        EXPECT_EQ(filesWithTitles(f.p.folder()), before)
            << "after the import:" << shown(imported) << "\nafter deleting it:" << shown(filesWithTitles(f.p.folder()));
    }
}

// Between the listing and the tap, Charlie.brain is either removed and rewritten with another
// title, or just removed. The delete must then remove nothing, show a box naming Charlie with
// "changed" or "removed", and list the folder again.
TEST(LibraryFileRoads, DeleteRemovesNothingFromAFileThatChangedSinceTheListing) {
    enum class Outside { replaced, removed };
    for (const Outside outside : {Outside::replaced, Outside::removed}) {
        SCOPED_TRACE(outside == Outside::replaced ? "replaced by another brain" : "removed");
        LibraryFixture f;
        const QString charlie = f.writeBrain("Charlie.brain", "Charlie", "the listed one");
        f.writeBrain("Delta.brain", "Delta", "stays");
        auto* dialog = openInDeleteMode(f, 2);
        ASSERT_TRUE(dialog);
        // Outside the app, between the listing and the tap.
        if (outside == Outside::replaced) {
            ASSERT_TRUE(QFile::remove(charlie));
            writeFile(charlie, brainBody("Newcomer"));
        } else {
            ASSERT_TRUE(QFile::remove(charlie));
        }
        const QStringList before = filesWithTitles(f.p.folder());
        auto* card = cardTitled(dialog, "Charlie");
        ASSERT_TRUE(card);
        LibraryFixture::click(card->deleteBadge());
        ASSERT_TRUE(f.until([&] { return f.shown<QMessageBox>() != nullptr; }))
            << "the user is told; the folder:" << shown(filesWithTitles(f.p.folder()));
        EXPECT_TRUE(f.shown<QMessageBox>()->text().contains("Charlie")) << f.shown<QMessageBox>()->text().toStdString();
        EXPECT_TRUE(f.shown<QMessageBox>()->text().contains(outside == Outside::replaced ? "changed" : "removed"))
            << f.shown<QMessageBox>()->text().toStdString();
        EXPECT_EQ(filesWithTitles(f.p.folder()), before) << "nothing was removed";
        // The folder is listed again: the grid shows what is there now.
        const QStringList now = outside == Outside::replaced ? QStringList{"Delta", "Newcomer"} : QStringList{"Delta"};
        EXPECT_TRUE(f.until([&] { return sortedTitles(f) == now; })) << f.cardTitles().join(" | ").toStdString();
        // The box is closed before any further tap.
        f.shown<QMessageBox>()->close();

        // A card listed afresh goes as usual.
        if (outside == Outside::replaced) {
            auto* fresh = cardTitled(dialog, "Newcomer");
            ASSERT_TRUE(fresh && fresh->deleteBadge());
            LibraryFixture::click(fresh->deleteBadge());
            f.settleFor(5);
            EXPECT_EQ(filesWithTitles(f.p.folder()), QStringList{"Delta.brain = Delta"});
        }
    }
}

TEST(LibraryFileRoads, DeleteTakesNoLegacyFileTheListingDidNotRead) {
    LibraryFixture f;
    f.writeBrain("Pair.brain", "Pair", "listed alone");
    auto* dialog = openInDeleteMode(f, 1);
    ASSERT_TRUE(dialog);
    // A legacy file of the same base arrives outside the app after the listing.
    writeFile(f.p.folder() + "/Pair.txt", "arrived later");
    const QStringList before = filesWithTitles(f.p.folder());
    LibraryFixture::click(cardTitled(dialog, "Pair")->deleteBadge());
    ASSERT_TRUE(f.until([&] { return f.shown<QMessageBox>() != nullptr; })) << shown(filesWithTitles(f.p.folder()));
    EXPECT_TRUE(f.shown<QMessageBox>()->text().contains("Pair.txt")) << f.shown<QMessageBox>()->text().toStdString();
    EXPECT_EQ(filesWithTitles(f.p.folder()), before) << "nothing was removed";
    f.shown<QMessageBox>()->close();

    // Listed again, both cards show; the document's card takes both files, as one brain's.
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2 && dialog->cards()[0]->deleteBadge(); }));
    // Only the first card whose path ends in .brain is tapped.
    for (auto* card : dialog->cards())
        if (card->path().endsWith(".brain")) {
            LibraryFixture::click(card->deleteBadge());
            break;
        }
    f.settleFor(5);
    EXPECT_EQ(filesWithTitles(f.p.folder()), QStringList{}) << shown(before);
}

// Matching goes by file name because a shared copy carries its source's title, Walker, so titles
// cannot tell the two apart.
BrainCardWidget* cardOfFile(LoadBrainDialog* dialog, const QString& fileName) {
    for (auto* card : dialog->cards())
        if (QFileInfo(card->path()).fileName() == fileName) return card;
    return nullptr;
}

// A copy shared into My Brains itself is a brain of its own: it never takes a
// base name that a legacy file there holds, which would pair the two and let
// either card's Delete take both.
TEST(LibraryFileRoads, ShareIntoMyBrainsNeverPairsTheCopyWithALegacyBrain) {
    struct Case {
        const char* what;
        QList<QPair<QString, QByteArray>> present;  // in My Brains besides Walker.brain
        QString typed;                              // in the share panel, after the brains folder
        QString arrives;                            // the copy's name in My Brains
    };
    const Case cases[] = {
        {"typed without the ending", {{"Robot.txt", "legacy robot"}}, "Robot", "Robot (2).brain"},
        {"typed with the ending", {{"Robot.txt", "legacy robot"}}, "Robot.brain", "Robot (2).brain"},
        {"a numbered legacy file too",
         {{"Robot.txt", "legacy robot"}, {"Robot (2).txt", "legacy robot two"}},
         "Robot",
         "Robot (3).brain"},
        {"no legacy file of that base", {{"Other.txt", "legacy other"}}, "Robot", "Robot.brain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture f;
        f.writeBrain("Walker.brain", "Walker", "walks");
        for (const auto& [name, bytes] : c.present) writeFile(f.p.folder() + "/" + name, bytes);
        // The listed count is the legacy files plus Walker.brain.
        const int listed = static_cast<int>(c.present.size()) + 1;
        const QStringList before = filesWithTitles(f.p.folder());
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        dialog->switchTab(LoadBrainDialog::myBrains);
        ASSERT_TRUE(f.until([&] { return dialog->cards().size() == listed; }));
        LibraryFixture::click(dialog->actionButton("Share"));
        ASSERT_TRUE(f.until([&] {
            auto* card = cardOfFile(dialog, "Walker.brain");
            return card && card->shareBadge();
        }));
        // The share panel's answer is set to a path inside the brains folder itself.
        f.panels->shareChoice = f.p.folder() + "/" + c.typed;
        LibraryFixture::click(cardOfFile(dialog, "Walker.brain")->shareBadge());
        // The test waits on the folder itself, since the grid may not have been listed again yet.
        ASSERT_TRUE(f.until([&] { return f.folderFiles().size() == before.size() + 1; }))
            << shown(filesWithTitles(f.p.folder()));
        const QStringList shared = filesWithTitles(f.p.folder());
        EXPECT_TRUE(shared.contains(c.arrives + " = Walker")) << "before:" << shown(before) << "\nafter:" << shown(shared);
        for (const QString& line : before) EXPECT_TRUE(shared.contains(line)) << line.toStdString() << " stays";
        EXPECT_TRUE(f.until([&] { return dialog->cards().size() == listed + 1; })) << "My Brains shows the copy";
        // A name other than the one typed is told, with the brain it would have been paired with.
        auto* notice = f.shown<QMessageBox>();
        if (c.arrives == "Robot.brain") {
            EXPECT_FALSE(notice) << notice->text().toStdString();
        } else if (!notice) {
            ADD_FAILURE() << "the user is told the copy's name";
        } else {
            EXPECT_TRUE(notice->text().contains(c.arrives) && notice->text().contains("Robot.txt"))
                << notice->text().toStdString();
            notice->close();
        }

        // Deleting the copy's card, listed afresh, takes the copy alone.
        dialog->switchTab(LoadBrainDialog::myBrains);
        ASSERT_TRUE(f.until([&] { return dialog->cards().size() == listed + 1; }));
        LibraryFixture::click(dialog->actionButton("Delete"));
        ASSERT_TRUE(f.until([&] {
            auto* card = cardOfFile(dialog, c.arrives);
            return card && card->deleteBadge();
        }));
        LibraryFixture::click(cardOfFile(dialog, c.arrives)->deleteBadge());
        f.settleFor(5);
        EXPECT_EQ(filesWithTitles(f.p.folder()), before)
            << "after the share:" << shown(shared) << "\nafter deleting the copy:" << shown(filesWithTitles(f.p.folder()));
    }
}

// The brain on the page loses its file to a Delete however the file goes: by
// its own card, or with the legacy file beside it by that file's card. Either
// way New, a card and closing the window ask before the brain is dropped.
TEST(LibraryFileRoads, ADeleteThatTakesThePagesFileByItsPartnerMarksTheBrainUnsaved) {
    enum class Asker { newBrain, aCard, closingTheWindow };
    const struct {
        const char* what;
        QString tapped;  // the file whose card's badge is tapped
        Asker asker;
    } cases[] = {
        {"the legacy file's card, then New", "Robot.txt", Asker::newBrain},
        {"the legacy file's card, then a card", "Robot.txt", Asker::aCard},
        {"the legacy file's card, then closing the window", "Robot.txt", Asker::closingTheWindow},
        {"the brain's own card, then closing the window", "Robot.brain", Asker::closingTheWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture f;
        f.p.save("Robot", "rolls");
        ASSERT_EQ(f.folderFiles().size(), 1);
        // The rename gives the saved file the same base as the legacy Robot.txt written next.
        ASSERT_TRUE(QFile::rename(f.p.folder() + "/" + f.folderFiles()[0], f.p.folder() + "/Robot.brain"));
        writeFile(f.p.folder() + "/Robot.txt", "legacy robot");
        f.writeBrain("Other.brain", "Other", "stays");
        // The three cards are Robot.brain, Robot.txt and Other.brain.
        auto* dialog = openOnMyBrains(f, 3);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(cardOfFile(dialog, "Robot.brain"));
        LibraryFixture::click(cardOfFile(dialog, "Robot.brain"));
        ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        f.p.afterLoad();
        ASSERT_EQ(f.status().at("currentFileName"), QVariant(f.p.folder() + "/Robot.brain"));
        ASSERT_FALSE(f.unsaved());

        dialog = openInDeleteMode(f, 3);
        ASSERT_TRUE(dialog);
        const QStringList before = filesWithTitles(f.p.folder());
        ASSERT_TRUE(cardOfFile(dialog, c.tapped));
        LibraryFixture::click(cardOfFile(dialog, c.tapped)->deleteBadge());
        f.settleFor(5);
        ASSERT_EQ(filesWithTitles(f.p.folder()), QStringList{"Other.brain = Other"})
            << "the brain's two files went together; before:" << shown(before);
        EXPECT_TRUE(f.unsaved()) << "the brain on the page has no file any more";
        EXPECT_EQ(f.status().at("currentFileName").toString(), "-");
        EXPECT_TRUE(DesignBrainPageStatics::instance().tecBrainName()->text().isEmpty());

        const auto asked = [&] { return shownQuestion() != nullptr; };
        switch (c.asker) {
            case Asker::newBrain:
                LibraryFixture::click(dialog->tabPill(LoadBrainDialog::currentBrain));
                ASSERT_TRUE(f.until([&] { return dialog->actionButton("New") != nullptr; }));
                LibraryFixture::click(dialog->actionButton("New"));
                break;
            case Asker::aCard:
                LibraryFixture::click(dialog->actionButton("Delete"));
                dialog->switchTab(LoadBrainDialog::myBrains);
                // Delete mode is switched off first, so tapping Other, the only card left, opens
                // it instead of deleting it.
                ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 1 && !dialog->cards()[0]->deleteBadge(); }));
                LibraryFixture::click(dialog->cards()[0]);
                break;
            case Asker::closingTheWindow: {
                dialog->closeDialog();
                ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
                // Answering "cross" resolves the future to false and the window stays. The
                // continue skips the shared check below, which this branch has already made.
                UiFuture<bool> mayClose = f.p.page.mayCloseWindow();
                ASSERT_TRUE(f.until(asked)) << "closing the window drops the brain without asking";
                LibraryFixture::click(answerButton(*shownQuestion(), "cross"));
                ASSERT_TRUE(f.until([&] { return mayClose.isFinished(); }));
                EXPECT_FALSE(mayClose.value()) << "the window stays";
                continue;
            }
        }
        ASSERT_TRUE(f.until(asked)) << "the brain is dropped without asking";
        LibraryFixture::click(answerButton(*shownQuestion(), "cross"));
        f.settleFor(10);
        EXPECT_TRUE(dialog->isVisible()) << "the library stays over the brain";
        // Answering "cross" must load nothing: no entry in f.loads mentions Other, and none equals
        // "-1|".
        EXPECT_TRUE(f.loads.filter("Other").isEmpty() && !f.loads.contains("-1|")) << f.loads.join(", ").toStdString();
    }
}

// A brain of My Brains opened through a link kept elsewhere, changed and
// saved: the save writes a new file in My Brains and removes nothing, neither
// the user's link nor the file behind it, which the page never named.
TEST(LibraryFileRoads, ASaveRemovesNoLinkToABrainOfMyBrains) {
    enum class Start { second, first };
    enum class Road { librarySave, closeQuestion };
    const struct {
        const char* what;
        Start start;
        Road road;
    } cases[] = {
        {"a second start, the library's Save", Start::second, Road::librarySave},
        {"a second start, Save on closing", Start::second, Road::closeQuestion},
        {"the first start, the library's Save", Start::first, Road::librarySave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture f;
        const QString walker = f.p.save("Walker", "walks");
        QTemporaryDir desktop;
        const QString link = desktop.filePath("walker-link.brain");
        ASSERT_TRUE(QFile::link(walker, link));
        // The first start's handler outlives the wait for the page, as the application's does.
        BrainFileHandler handler({[&f] { return f.p.folder(); }, &f.p.harness.clock, [](const QString&) {}});
        if (c.start == Start::second) {
            secondStart(f, link);
        } else {
            // Here the open request reaches the handler before the host callbacks are registered,
            // and the file is still expected to open once they are.
            handler.handleMethodCall("openFile", link);
            handler.registerCallback(f.p.harness.host->fileOpen, f.p.harness.host->fileOpenFailure);
        }
        // Each poll moves the harness clock on by 100, so steps driven by that clock can run.
        ASSERT_TRUE(f.until([&] {
            f.p.harness.clock.advance(100);
            return f.status().at("currentFileName") == QVariant(link);
        }));
        f.p.afterLoad();
        changeTheBrain(f);
        const QStringList before = filesWithTheirTitles(f);

        if (c.road == Road::librarySave) {
            auto* dialog = f.open();
            ASSERT_TRUE(dialog);
            LibraryFixture::click(dialog->actionButton("Save"));
        } else {
            UiFuture<bool> mayClose = closeAndSave(f);
            ASSERT_TRUE(f.until([&] { return mayClose.isFinished(); }));
        }
        // The save moves currentFileName away from the link.
        ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") != QVariant(link); }));
        f.settleFor(20);
        const QStringList after = filesWithTheirTitles(f);
        // Exactly two Walker files must remain: the one behind the link and the newly saved one.
        EXPECT_EQ(after, (QStringList{"Walker@@@_@@@… = Walker / walks", "Walker@@@_@@@… = Walker / walks"}))
            << "before:" << shown(before) << "\nafter:" << shown(after);
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link on the desktop stays";
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), walker);
        EXPECT_TRUE(QFileInfo::exists(walker)) << "the file the link points to stays";
        EXPECT_FALSE(f.unsaved());
    }
}

// Typing "Keep" gets the ending added, meets Keep.brain and asks: No keeps the file, Yes replaces
// it. A fully typed path asks nothing, since the panel already asked about that path, and neither
// does a fresh name. Inside the brains folder the same question guards Mine.
TEST(LibraryFileRoads, ShareAsksBeforeReplacingAFileThePanelWasNotAskedAbout) {
    LibraryFixture f;
    f.writeBrain("Shared.brain", "Shared", "goes out");
    QTemporaryDir target;
    const QString keep = target.filePath("Keep.brain");
    writeFile(keep, brainBody("Kept"));
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    dialog->switchTab(LoadBrainDialog::myBrains);
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 1; }));
    LibraryFixture::click(dialog->actionButton("Share"));
    ASSERT_TRUE(f.until([&] { return dialog->cards()[0]->shareBadge() != nullptr; }));
    // The card is looked up afresh before each tap instead of holding on to a pointer.
    const auto share = [&](const QString& typed) {
        f.panels->shareChoice = typed;
        ASSERT_TRUE(f.until([&] {
            auto* card = cardTitled(dialog, "Shared");
            return card && card->shareBadge();
        }));
        LibraryFixture::click(cardTitled(dialog, "Shared")->shareBadge());
    };
    // Only a box with the object name shareReplaceQuestion counts, so other message boxes are
    // ignored.
    const auto question = [&] {
        auto* box = f.shown<QMessageBox>();
        return box && box->objectName() == "shareReplaceQuestion" ? box : nullptr;
    };

    // Typed without the ending: the app's own name meets Keep.brain, and asks. No keeps it.
    share(target.filePath("Keep"));
    ASSERT_TRUE(f.until([&] { return question() != nullptr; }))
        << "no question; the folder:" << shown(filesWithTitles(target.path()));
    EXPECT_TRUE(question()->text().contains("Keep.brain")) << question()->text().toStdString();
    EXPECT_EQ(filesWithTitles(target.path()), QStringList{"Keep.brain = Kept"}) << "nothing is written while it asks";
    LibraryFixture::click(question()->button(QMessageBox::No));
    f.settleFor(5);
    EXPECT_EQ(filesWithTitles(target.path()), QStringList{"Keep.brain = Kept"});

    // Yes replaces it.
    share(target.filePath("Keep"));
    ASSERT_TRUE(f.until([&] { return question() != nullptr; }));
    LibraryFixture::click(question()->button(QMessageBox::Yes));
    ASSERT_TRUE(f.until([&] { return filesWithTitles(target.path()) == QStringList{"Keep.brain = Shared"}; }))
        << shown(filesWithTitles(target.path()));

    // The full name typed: the panel asked about that very path, so the app asks nothing more.
    writeFile(keep, brainBody("Kept"));
    share(keep);
    ASSERT_TRUE(f.until([&] { return filesWithTitles(target.path()) == QStringList{"Keep.brain = Shared"}; }))
        << shown(filesWithTitles(target.path()));
    EXPECT_FALSE(question());

    // A new name asks nothing either.
    share(target.filePath("Fresh"));
    ASSERT_TRUE(f.until([&] { return filesWithTitles(target.path()).contains("Fresh.brain = Shared"); }))
        << shown(filesWithTitles(target.path()));
    EXPECT_FALSE(question());

    // In the brains folder itself: the question guards a brain of My Brains the same way.
    f.writeBrain("Mine.brain", "Mine", "the user's own");
    share(f.p.folder() + "/Mine");
    ASSERT_TRUE(f.until([&] { return question() != nullptr; })) << shown(filesWithTitles(f.p.folder()));
    LibraryFixture::click(question()->button(QMessageBox::No));
    f.settleFor(5);
    // Both Mine and the Shared source keep their titles after No.
    EXPECT_EQ(filesWithTitles(f.p.folder()), (QStringList{"Mine.brain = Mine", "Shared.brain = Shared"}));
}

}  // namespace
