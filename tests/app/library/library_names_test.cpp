// A brain's title and its file: whatever the title holds, the saves write a
// file the library lists; a name or an answer given for one brain never goes
// to another; and a load names the brain from the document it read.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTemporaryDir>

#include "app/dialogs/save_brain.h"
#include "persistence/brain_catalogue.h"
#include "tests/app/library/library_roads.h"

namespace {

using namespace lvtest;

// The whole literal, NULs included.
template <std::size_t N>
QString utf16(const char16_t (&text)[N]) {
    return QString::fromUtf16(text, N - 1);
}

// Every file in the brains' folder, hidden ones too: a file the library
// cannot list is as lost to the user as a removed one.
QStringList everyFileIn(const LibraryFixture& f) {
    return QDir(f.p.folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The titles My Brains lists for the folder as it is now.
QStringList listedTitles(LibraryFixture& f) {
    auto listing = loadBrainFiles(f.p.folder());
    if (!f.until([&] { return listing.isFinished(); })) return {"<no listing>"};
    QStringList titles;
    for (const auto& info : listing.value().infos) titles << info.at("title");
    titles.sort();
    return titles;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Types `text` into the name dialog that shows and presses Save.
bool nameIt(LibraryFixture& f, const QString& text) {
    if (!f.until([] { return shownNameDialog() != nullptr; })) return false;
    SaveCopyNameDialog* name = shownNameDialog();
    name->nameField()->setText(text);
    LibraryFixture::click(name->saveButton());
    return !name->isVisible();
}

// Presses `button` of the open library.
bool savedFromTheLibrary(LibraryFixture& f, const char* button) {
    auto* dialog = f.dialog();
    if (!dialog) return false;
    LibraryFixture::click(dialog->actionButton(button));
    return true;
}

}  // namespace

// Whatever a title holds (a leading dot, a NUL, more than a file name can
// hold), every save writes a plain file that My Brains lists, the document
// keeps the whole title, and the brain's earlier file goes only then.
TEST(BrainNames, EveryTitleGivesAFileMyBrainsListsAndTheDocumentKeepsTheWholeTitle) {
    enum class Road { libraryTitleField, saveCopy, nameDialogOfANewBrain, closeQuestionOfASharedFile };
    const QString nul = utf16(u"Nul\u0000Title");
    const struct {
        const char* name;
        Road road;
        QString title;
        QString fileStart;
    } cases[] = {
        {"\".Walker\" typed in the library's title field", Road::libraryTitleField, ".Walker", "_Walker@@@_@@@"},
        {"76 Chinese characters in the library's title field", Road::libraryTitleField, QString(76, QChar(0x4E2D)),
         QString(73, QChar(0x4E2D)) + "@@@_@@@"},
        {"\".Secret walker\" as a copy's name", Road::saveCopy, ".Secret walker", "_Secret walker@@@_@@@"},
        {"\"..\" in the \"Save\" name dialog", Road::nameDialogOfANewBrain, "..", "__@@@_@@@"},
        {"300 letters in the \"Save\" name dialog", Road::nameDialogOfANewBrain, QString(300, 'w'),
         QString(219, 'w') + "@@@_@@@"},
        {"a shared document titled \".Robot\", saved on closing", Road::closeQuestionOfASharedFile, ".Robot",
         "_Robot@@@_@@@"},
        {"a shared document whose title holds a NUL, saved on closing", Road::closeQuestionOfASharedFile, nul,
         "Nul_Title@@@_@@@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFixture f;
        QTemporaryDir elsewhere;
        QStringList before;
        switch (c.road) {
            case Road::libraryTitleField:
            case Road::saveCopy: {
                ASSERT_TRUE(QFile::rename(f.p.save("Walker", "walks"), f.p.folder() + "/walker.brain"));
                ASSERT_TRUE(openTheOnlyCardOfMyBrains(f));
                auto* dialog = f.open();
                ASSERT_TRUE(dialog);
                if (c.road == Road::libraryTitleField) {
                    dialog->titleField()->setFocus();
                    dialog->titleField()->selectAll();
                    // As pasted: typing has no key for every character.
                    dialog->titleField()->insert(c.title);
                    ASSERT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), c.title);
                    savedFromTheLibrary(f, "Save");
                } else {
                    savedFromTheLibrary(f, "Save Copy");
                    ASSERT_TRUE(nameIt(f, c.title));
                    before << "walker.brain";
                }
                break;
            }
            case Road::nameDialogOfANewBrain: {
                ASSERT_TRUE(f.p.load("-1"));
                changeTheBrain(f);
                ASSERT_TRUE(f.open());
                savedFromTheLibrary(f, "Save");
                ASSERT_TRUE(nameIt(f, c.title));
                break;
            }
            case Road::closeQuestionOfASharedFile: {
                const QString shared = elsewhere.filePath("shared.brain");
                ASSERT_TRUE(QFile::rename(f.p.save(c.title, "shared"), shared));
                secondStart(f, shared);
                ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(f.p.folder() + "/shared.brain"); }));
                f.p.afterLoad();
                changeTheBrain(f);
                UiFuture<bool> mayClose = closeAndSave(f);
                ASSERT_TRUE(f.until([&] { return mayClose.isFinished(); }));
                EXPECT_TRUE(mayClose.value()) << "the window closes once the brain is saved";
                break;
            }
        }
        ASSERT_TRUE(f.until([&] { return everyFileIn(f).size() == before.size() + 1 && !everyFileIn(f).filter("@@@_@@@").isEmpty(); }))
            << everyFileIn(f).join(", ").toStdString() << " / notice: " << f.p.page.document.lastNotice.toStdString();
        f.settleFor(20);
        const QStringList files = everyFileIn(f);
        const QString saved = f.status().at("currentFileName").toString();
        EXPECT_TRUE(QFileInfo(saved).fileName().startsWith(c.fileStart)) << saved.toStdString();
        EXPECT_TRUE(files.contains(QFileInfo(saved).fileName())) << files.join(", ").toStdString();
        EXPECT_LE(QFileInfo(saved).fileName().toUtf8().size(), 255);
        EXPECT_EQ(QString::fromStdString(DocumentPage::readJson(saved)["info"]["title"].get<std::string>()), c.title)
            << "the document keeps the whole title";
        QStringList expectedTitles{c.title};
        if (c.road == Road::saveCopy) expectedTitles << "Walker";
        expectedTitles.sort();
        EXPECT_EQ(listedTitles(f), expectedTitles) << "My Brains lists every file: " << files.join(", ").toStdString();
        EXPECT_TRUE(f.p.page.document.lastNotice.isEmpty()) << f.p.page.document.lastNotice.toStdString();
    }
}

// The earlier file goes only once the new one is a file My Brains lists.
TEST(BrainNames, TheEarlierFileStaysWhenTheNewOneIsNotListed) {
    LibraryFixture f;
    const QString walker = f.p.folder() + "/walker.brain";
    ASSERT_TRUE(QFile::rename(f.p.save("Walker", "walks"), walker));
    ASSERT_TRUE(f.p.load("walker", walker));
    const QString hidden = f.p.folder() + "/.hidden.brain";
    // A save that, whatever its reason, wrote where the library does not look.
    f.save = [&](const QString&, const QString&) {
        QFile::copy(walker, hidden);
        return readyFuture(hidden);
    };
    ASSERT_TRUE(f.open());
    savedFromTheLibrary(f, "Save");
    ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(hidden); }));
    EXPECT_TRUE(QFile::exists(walker)) << everyFileIn(f).join(", ").toStdString();
}

namespace {

enum class AskedBy { libraryOfANewBrain, cardQuestionThenName, saveCopy, toolbarSaveBrain };

// Opens, as a user would, the dialog that asks for a name for the brain on
// the page; the library is left open where it is the one asking.
bool askForAName(LibraryFixture& f, AskedBy road) {
    switch (road) {
        case AskedBy::libraryOfANewBrain:
            if (!f.p.load("-1") || !f.open()) return false;
            return savedFromTheLibrary(f, "Save");
        case AskedBy::cardQuestionThenName: {
            if (!f.p.load("-1")) return false;
            changeTheBrain(f);
            auto* dialog = openOnMyBrains(f, 2);
            if (!dialog) return false;
            LibraryFixture::click(dialog->cards().front());
            if (!f.until([] { return shownQuestion() != nullptr; })) return false;
            LibraryFixture::click(answerButton(*shownQuestion(), "Save"));
            return true;
        }
        case AskedBy::saveCopy: {
            auto* dialog = openOnMyBrains(f, 2);
            if (!dialog) return false;
            for (auto* card : dialog->cards())
                if (card->title() == "Walker") LibraryFixture::click(card);
            if (!f.until([&] { return f.closed.isFinished(); })) return false;
            f.p.afterLoad();
            changeTheBrain(f);
            return f.open() && savedFromTheLibrary(f, "Save Copy");
        }
        case AskedBy::toolbarSaveBrain:
            saveBrainInfoDialog(&f.window, [&f](const QString& t, const QString& d) { return f.p.page.saveCurrentBrain(t, d); },
                                f.p.harness.clock);
            return true;
    }
    return false;
}

}  // namespace

// While a name is asked for the brain on the page, a file handed over by a
// second start is refused with a notice that says what is open: the name
// typed then goes to the brain it was asked for, and the file stays.
TEST(BrainNames, ANameTypedForOneBrainIsNeverGivenToAnother) {
    const struct {
        const char* name;
        AskedBy road;
        const char* open;
    } cases[] = {
        {"the library's Save of a new brain", AskedBy::libraryOfANewBrain, "the \"Save\" name dialog"},
        {"a card, Save in answer to its question, then the name", AskedBy::cardQuestionThenName,
         "the \"Save\" name dialog"},
        {"Save Copy", AskedBy::saveCopy, "the \"Save A Copy\" name dialog"},
        {"the toolbar's Save Brain", AskedBy::toolbarSaveBrain, "the \"Save Brain\" dialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFixture f;
        const QString alpha = f.p.folder() + "/a.brain";
        ASSERT_TRUE(QFile::rename(f.p.save("Alpha Song", "sings"), alpha));
        const QByteArray alphaBytes = contentsOf(alpha);
        if (c.road == AskedBy::saveCopy || c.road == AskedBy::cardQuestionThenName) f.p.save("Walker", "walks");
        const QStringList before = everyFileIn(f);
        ASSERT_TRUE(askForAName(f, c.road));
        QString typed = "My new bot";
        if (c.road == AskedBy::toolbarSaveBrain) {
            ASSERT_TRUE(f.until([&] { return f.shown<SaveBrainDialog>() != nullptr; }));
        } else {
            ASSERT_TRUE(f.until([] { return shownNameDialog() != nullptr; }));
        }
        const std::size_t nodes = f.p.canvas().nodes.size();
        const QString pageFile = f.status().at("currentFileName").toString();

        secondStart(f, alpha);
        f.settleFor(20);
        EXPECT_EQ(shownQuestion(), nullptr) << "no question over the name";
        EXPECT_EQ(f.status().at("currentFileName").toString(), pageFile) << "the file was not loaded";
        EXPECT_EQ(f.p.page.document.lastNotice,
                  QString("The brain \"a.brain\" was not opened while %1 is open: answer it, then open the file again.")
                      .arg(c.open));

        if (c.road == AskedBy::toolbarSaveBrain) {
            auto* dialog = f.shown<SaveBrainDialog>();
            dialog->titleField()->setText(typed);
            dialog->descriptionField()->setText("mine");
            LibraryFixture::click(dialog->saveButton());
        } else {
            ASSERT_TRUE(nameIt(f, typed));
        }
        ASSERT_TRUE(f.until([&] { return everyFileIn(f).size() > before.size(); })) << everyFileIn(f).join(", ").toStdString();
        f.settleFor(30);
        EXPECT_TRUE(QFile::exists(alpha)) << "Alpha's file stays: " << everyFileIn(f).join(", ").toStdString();
        EXPECT_EQ(contentsOf(alpha), alphaBytes);
        QStringList mine = everyFileIn(f).filter(QRegularExpression("^" + typed + "@@@_@@@"));
        ASSERT_EQ(mine.size(), 1) << everyFileIn(f).join(", ").toStdString();
        const Json saved = DocumentPage::readJson(f.p.folder() + "/" + mine.front());
        EXPECT_EQ(saved["info"]["title"], typed.toStdString());
        EXPECT_NE(saved["info"]["description"], "sings");
        EXPECT_EQ(saved["nodes"].size(), nodes) << "the brain the name was typed for";

        // Once the name is given, the file opens as asked.
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
        if (auto* dialog = f.dialog()) dialog->closeDialog();
        secondStart(f, alpha);
        EXPECT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(alpha); }));
    }
}

// A load names the brain from the document it read, never from a listing
// that read the file earlier: a card, or a file of the brains' folder handed
// over by a second start, whose file was replaced outside the app.
TEST(BrainNames, ALoadNamesTheBrainFromWhatItReadNotFromAStaleListing) {
    for (const bool byCard : {true, false}) {
        SCOPED_TRACE(byCard ? "the stale card clicked" : "the replaced file handed over by a second start");
        LibraryFixture f;
        const QString walker = f.p.folder() + "/walker.brain";
        ASSERT_TRUE(QFile::rename(f.p.save("Walker", "walks"), walker));
        QTemporaryDir elsewhere;
        const QString clap = elsewhere.filePath("clap.brain");
        ASSERT_TRUE(QFile::rename(f.p.save("Clap Lights", "lights up on a clap"), clap));
        auto* dialog = openOnMyBrains(f, 1);
        ASSERT_TRUE(dialog);
        ASSERT_EQ(f.cardTitles(), QStringList{"Walker"});

        ASSERT_TRUE(QFile::remove(walker));
        ASSERT_TRUE(QFile::copy(clap, walker));
        if (byCard) {
            LibraryFixture::click(dialog->cards().front());
            ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        } else {
            secondStart(f, walker);
            ASSERT_TRUE(f.until([&] { return f.status().at("currentFileName") == QVariant(walker); }));
            f.settleFor(10);
            EXPECT_EQ(dialog->titleField()->text(), "Clap Lights");
            dialog->closeDialog();
            ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        }
        f.p.afterLoad();
        EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), "Clap Lights");
        EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainDescription()->text(), "lights up on a clap");
        changeTheBrain(f);
        UiFuture<bool> mayClose = closeAndSave(f);
        ASSERT_TRUE(f.until([&] { return mayClose.isFinished(); }));
        f.settleFor(20);
        EXPECT_EQ(filesWithTheirTitles(f), QStringList{"Clap Lights@@@_@@@… = Clap Lights / lights up on a clap"});
    }
}

// A name that is empty once trimmed and cleaned of what a title may not hold
// is no name, in every name dialog; Escape and the window's close button
// leave it as Cancel does.
TEST(BrainNames, ANameEmptyOnceCleanedIsRequiredAndEscapeOrCloseCancel) {
    const struct {
        const char* name;
        bool overExample;
        const char* typed;
    } cases[] = {{"Save Copy, three spaces", false, "   "}, {"Save As, \" /: \"", true, " /: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFixture f;
        const QString original = f.writeBrain("Walker@@@_@@@100.brain", "Walker", "walks");
        f.belongsTo(original);
        DesignBrainPageStatics::instance().tecBrainName()->setText("Walker");
        BrainLibraryState::instance().currentFileName = original;
        BrainLibraryState::instance().isExampleBrain = c.overExample;
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        LibraryFixture::click(dialog->actionButton(c.overExample ? "Save As" : "Save Copy"));
        ASSERT_TRUE(f.until([] { return shownNameDialog() != nullptr; }));
        SaveCopyNameDialog* ask = shownNameDialog();
        QTest::keyClicks(ask->nameField(), c.typed);
        LibraryFixture::click(ask->saveButton());
        EXPECT_TRUE(ask->showsRequired());
        EXPECT_TRUE(ask->isVisible());
        ask->nameField()->setText(c.typed);
        QTest::keyClick(ask->nameField(), Qt::Key_Return);
        EXPECT_TRUE(ask->isVisible()) << "Enter does not pass it either";
        f.settleFor(10);
        EXPECT_EQ(f.folderFiles(), QStringList{"Walker@@@_@@@100.brain"});
        EXPECT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), "Walker");
    }

    // Escape, and the close button of the window frame (a close event), cancel.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "the window's close button");
        for (const char* heading : {"Save", "Save A Copy"}) {
            SCOPED_TRACE(heading);
            QWidget parent;
            parent.show();
            auto answer = askCopyName(&parent, heading);
            ASSERT_TRUE(waitUntil([] { return shownNameDialog() != nullptr; }));
            SaveCopyNameDialog* ask = shownNameDialog();
            ask->nameField()->setText("Typed");
            if (escape) {
                QTest::keyClick(ask->nameField(), Qt::Key_Escape);
            } else {
                QCloseEvent close;
                QApplication::sendEvent(ask, &close);
            }
            ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
            EXPECT_FALSE(answer.value().has_value());
            EXPECT_TRUE(waitUntil([] { return shownNameDialog() == nullptr; }));
        }
    }
}

// A second start with the brain's own file of the brains' folder while it
// has changes, answered Save: the brain just saved is the one asked for, so
// it stays on the page under its new file, and no failure is told.
TEST(BrainNames, OpeningTheBrainsOwnFileAnsweredSaveKeepsTheSavedBrain) {
    LibraryFixture f;
    const QString walker = f.p.folder() + "/walker.brain";
    ASSERT_TRUE(QFile::rename(f.p.save("Walker", "walks"), walker));
    ASSERT_TRUE(openTheOnlyCardOfMyBrains(f));
    changeTheBrain(f);
    const std::size_t nodes = f.p.canvas().nodes.size();
    secondStart(f, walker);
    ASSERT_TRUE(f.until([] { return shownQuestion() != nullptr; }));
    LibraryFixture::click(answerButton(*shownQuestion(), "Save"));
    ASSERT_TRUE(f.until([&] { return !QFile::exists(walker); }));
    f.settleFor(40);
    EXPECT_TRUE(f.p.page.document.lastNotice.isEmpty()) << f.p.page.document.lastNotice.toStdString();
    EXPECT_EQ(filesWithTheirTitles(f), QStringList{"Walker@@@_@@@… = Walker / walks"});
    const QString saved = f.status().at("currentFileName").toString();
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith("Walker@@@_@@@")) << saved.toStdString();
    EXPECT_EQ(f.p.canvas().nodes.size(), nodes) << "the brain with its changes, as saved";
    EXPECT_FALSE(f.unsaved());
}
