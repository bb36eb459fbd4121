// The library's Delete, Share and Import on real files: each touches only the
// file the user chose, never another brain beside it. Every check lists the
// files on disk with the title inside each, so a failure shows which brain went.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTemporaryDir>

#include "tests/app/library/library_fixture.h"

namespace {

using namespace lvtest;

QByteArray brainBody(const QString& title) {
    return "{\"nodes\":[],\"edges\":[],\"info\":{\"title\":\"" + title.toUtf8() + "\",\"description\":\"d\"}}";
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// "name = title" for every file of `folder`, by name; the title is the one
// inside the file (a file that is no brain document shows its bytes).
QStringList filesWithTitles(const QString& folder) {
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

std::string shown(const QStringList& lines) { return ("\n  " + lines.join("\n  ")).toStdString(); }

BrainCardWidget* cardTitled(LoadBrainDialog* dialog, const QString& title) {
    for (auto* card : dialog->cards())
        if (card->title() == title) return card;
    return nullptr;
}

// Opens My Brains with `cards` cards listed and switches delete mode on.
LoadBrainDialog* openInDeleteMode(LibraryFixture& f, int cards) {
    auto* dialog = f.open();
    if (!dialog) return nullptr;
    dialog->switchTab(LoadBrainDialog::myBrains);
    if (!f.until([&] { return dialog->cards().size() == cards; })) return nullptr;
    LibraryFixture::click(dialog->actionButton("Delete"));
    if (!f.until([&] { return !dialog->cards().isEmpty() && dialog->cards()[0]->deleteBadge(); })) return nullptr;
    return dialog;
}

QStringList sortedTitles(const LibraryFixture& f) {
    QStringList titles = f.cardTitles();
    titles.sort();
    return titles;
}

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
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(c.imported);
        writeFile(outside, brainBody("Gift"));
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        dialog->switchTab(LoadBrainDialog::myBrains);
        ASSERT_TRUE(f.until([&] { return dialog->cards().size() == c.present.size(); }));
        const QStringList before = filesWithTitles(f.p.folder());
        f.panels->importChoice = outside;
        LibraryFixture::click(dialog->actionButton("Import"));
        ASSERT_TRUE(f.until([&] { return dialog->cards().size() == c.present.size() + 1; }));
        const QStringList imported = filesWithTitles(f.p.folder());
        EXPECT_TRUE(imported.contains(c.arrives + " = Gift"))
            << "before:" << shown(before) << "\nafter:" << shown(imported);
        for (const QString& line : before) EXPECT_TRUE(imported.contains(line)) << line.toStdString() << " stays";

        // Deleting the imported card takes the imported file alone.
        LibraryFixture::click(dialog->actionButton("Delete"));
        ASSERT_TRUE(f.until([&] { return dialog->cards()[0]->deleteBadge() != nullptr; }));
        const QString arrived = imported.filter(" = Gift").value(0).section(" = ", 0, 0);
        BrainCardWidget* card = nullptr;
        for (auto* candidate : dialog->cards())
            if (QFileInfo(candidate->path()).fileName() == arrived) card = candidate;
        ASSERT_TRUE(card) << arrived.toStdString();
        LibraryFixture::click(card->deleteBadge());
        f.settleFor(5);
        EXPECT_EQ(filesWithTitles(f.p.folder()), before)
            << "after the import:" << shown(imported) << "\nafter deleting it:" << shown(filesWithTitles(f.p.folder()));
    }
}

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
    for (auto* card : dialog->cards())
        if (card->path().endsWith(".brain")) {
            LibraryFixture::click(card->deleteBadge());
            break;
        }
    f.settleFor(5);
    EXPECT_EQ(filesWithTitles(f.p.folder()), QStringList{}) << shown(before);
}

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
    const auto share = [&](const QString& typed) {
        f.panels->shareChoice = typed;
        ASSERT_TRUE(f.until([&] {
            auto* card = cardTitled(dialog, "Shared");
            return card && card->shareBadge();
        }));
        LibraryFixture::click(cardTitled(dialog, "Shared")->shareBadge());
    };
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
    EXPECT_EQ(filesWithTitles(f.p.folder()), (QStringList{"Mine.brain = Mine", "Shared.brain = Shared"}));
}

}  // namespace
