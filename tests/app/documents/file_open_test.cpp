/*
 * Tests how brain files handed over by the operating system pass through BrainFileHandler into the
 * document page. A file that arrives before a callback is registered is held and delivered later,
 * and only the latest one is kept. A file that arrives over unsaved changes raises an
 * unsaved-changes question, and the answer decides whether the page is replaced, saved first, or
 * left alone. A file that cannot be opened produces one notice, and a file that arrives while a
 * question is already open is refused with a notice. Each test drives a DocumentPage harness with
 * a settable clock, turning its event loop until a condition holds.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <optional>

#include "app/dialogs/library_prompts.h"
#include "persistence/brain_file_handler.h"
#include "tests/app/documents/document_page.h"
#include "tests/core/brain_codec/sample_brain.h"
#include "tests/app/unsaved_question.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/screenshot.h"

// Files opened from the operating system reach the page's load pipeline.

using namespace lv;
using lvtest::DocumentPage;

// Both openFile calls come before registerCallback, so the handler has to hold them. Advancing 499
// and then 1 shows that nothing reaches the page at 499 ms and delivery comes exactly at 500 ms
// after registration. The 3 neurons expected are those of SampleBrain(3, 2), the second file, so
// the first file was dropped.
TEST(FileOpen, AFileOpenedBeforeThePageIsLoadedHalfASecondAfterItRegisters) {
    DocumentPage p;
    QTemporaryDir elsewhere;
    // Writes the JSON outside the page's folder and returns the full path, so the test can later
    // check that the file was copied into that folder.
    const auto write = [&](const QString& name, const Json& document) {
        QFile file(elsewhere.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(document.dump()));
        return file.fileName();
    };
    const QString first = write("first.brain", lvtest::SampleBrain(1, 0).v2());
    const QString second = write("second.brain", lvtest::SampleBrain(3, 2).v2());
    // The handler gets the page's folder lookup, the harness clock, and a function that ignores
    // its string.
    BrainFileHandler handler({[&p] { return p.folder(); }, &p.harness.clock, [](const QString&) {}});
    handler.handleMethodCall("openFile", first);
    handler.handleMethodCall("openFile", second);

    handler.registerCallback([&p](const IncomingBrainFile& file) {
        // The page is asked to select the brain only when takeIn yields a value, using the name
        // and path it reports.
        if (const auto taken = file.takeIn()) p.page.selectSavedBrain(taken->name, taken->path);
    });
    p.harness.clock.advance(499);
    EXPECT_EQ(p.userNeurons(), 0);
    p.harness.clock.advance(1);
    p.afterLoad();
    EXPECT_EQ(p.userNeurons(), 3) << "only the last file is kept";
    EXPECT_EQ(p.page.document.selectedFileName, "second");
    EXPECT_EQ(p.page.document.brainStatusMap->at("currentFileName").toString(), p.folder() + "/second.brain");
    EXPECT_TRUE(QFile::exists(p.folder() + "/second.brain")) << "the file was copied into the brains' folder";
}

namespace {

// A page holding a loaded brain with one neuron its file does not have.
// A brain document that calls itself `title`.
Json titled(Json brain, const char* title) {
    // Sets info.title, which later tests look for as the prefix of a saved file's name.
    brain["info"]["title"] = title;
    return brain;
}

// Fields initialise in declaration order, so p exists before good and other are written into its
// folder. The neurons field holds the count taken after the extra neuron was added, so tests can
// compare against the unsaved state.
struct UnsavedPage {
    DocumentPage p;
    QString good = p.write("good", titled(lvtest::SampleBrain(2, 1).v2(), "Walker"));
    QString other = p.write("other", lvtest::SampleBrain(4, 3).v2());
    int neurons = 0;

    UnsavedPage() {
        EXPECT_TRUE(p.load("good"));
        // Adds a neuron the "good" file lacks, and the flag is set by hand so the page counts as
        // having unsaved changes.
        p.page._makeUserNeuron(p.page.canvas.brainPosition + QPointF(140, 200), 0);
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
        neurons = p.userNeurons();
    }
    // Returns the first visible UnsavedChangesDialog among the element's children, or nullptr;
    // dialogs still in the tree but hidden are ignored.
    UnsavedChangesDialog* guard() const {
        for (auto* d : p.harness.element->findChildren<UnsavedChangesDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    // Turns the loop at most 400 times and returns the final check without failing itself, so
    // callers choose whether to assert on it.
    bool until(const std::function<bool()>& done) {
        for (int k = 0; k < 400 && !done(); ++k) p.turn();
        return done();
    }
};

}  // namespace

TEST(FileOpen, AFileOpenedOverUnsavedChangesAsksFirst) {
    struct Case {
        const char* answer;
        bool diskRefuses;  // the system refuses the save its bytes, as a full disk would
        bool opened;
        bool savedAFile;
    };
    // "cross" dismisses the question and nothing opens, "No" discards the changes and opens, and
    // "Save" saves and then opens. "Save" with a refusing disk fails the save, and then nothing
    // opens.
    const Case cases[] = {
        {"cross", false, false, false},
        {"No", false, true, false},
        {"Save", false, true, true},
        {"Save", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.diskRefuses ? ", the disk refusing the save" : ""));
        UnsavedPage u;
        ASSERT_EQ(DesignBrainPageStatics::instance().tecBrainName()->text(), "Walker") << "as its file calls it";
        std::optional<lvtest::FileSizeLimit> refusing;
        // The limit stays in force from before the file arrives until it is reset after the load,
        // so only the save made in answer meets it.
        if (c.diskRefuses) refusing.emplace(16);
        const QStringList before = QDir(u.p.folder()).entryList(QDir::Files);
        ASSERT_TRUE(u.p.harness.host->fileOpen);
        // Calls the host's file-open entry directly, as the operating system's hand-over would.
        u.p.harness.host->openFile("other", u.other);
        ASSERT_TRUE(u.until([&] { return u.guard() != nullptr; })) << "the question shows";
        EXPECT_EQ(u.p.userNeurons(), u.neurons) << "nothing is replaced before the answer";
        lvtest::answerButton(*u.guard(), c.answer)->click();
        u.until([&] { return u.guard() == nullptr && !u.p.page.document.isLoadingBrain; });
        u.p.afterLoad();
        refusing.reset();

        // Opening "other", built from SampleBrain(4, 3), leaves 4 neurons; otherwise the page
        // keeps the count recorded with the unsaved neuron.
        EXPECT_EQ(u.p.userNeurons(), c.opened ? 4 : u.neurons);
        EXPECT_EQ(u.p.page.document.selectedFileName, c.opened ? "other" : "good");
        EXPECT_EQ(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value(), !c.opened);
        // Saved in answer, the brain is saved over the file it came from: one file of it stays.
        const QStringList after = QDir(u.p.folder()).entryList(QDir::Files);
        // The file count is unchanged in every case: a save removes good.brain and adds one file
        // named from the title, "Walker".
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.contains("good.brain"), !c.savedAFile);
        if (c.savedAFile) {
            for (const QString& name : after) {
                if (before.contains(name)) continue;
                EXPECT_TRUE(name.startsWith("Walker@@@_@@@")) << name.toStdString();
                // Checking the saved node count against the count recorded before the answer shows
                // the unsaved neuron went into the file.
                EXPECT_EQ(DocumentPage::readJson(u.p.folder() + "/" + name)["nodes"].size(), u.neurons + 15u)
                    << "the brain that was on the page, with its unsaved neuron";
            }
        }
        // Only the refused save reaches this branch, and its failure must be reported on the page.
        if (QString(c.answer) == "Save" && !c.opened) {
            EXPECT_TRUE(u.p.page.document.lastNotice.startsWith("The brain could not be saved"));
        }
    }
}

// A file from outside the library, opened over unsaved changes (a second
// start hands its file over this way): the question names it, and it is copied
// into the library only once the user let the brain on the page go.
TEST(FileOpen, AFileFromElsewhereIsNamedInTheQuestionAndCopiedOnlyOnceTheUserAgrees) {
    const struct {
        const char* answer;
        bool opened;
    } cases[] = {{"cross", false}, {"No", true}, {"Save", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        UnsavedPage u;
        QTemporaryDir elsewhere;
        QFile source(elsewhere.filePath("Second Start.brain"));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(QByteArray::fromStdString(lvtest::SampleBrain(4, 3).v2().dump()));
        source.close();
        BrainFileHandler handler({[&u] { return u.p.folder(); }, &u.p.harness.clock, [](const QString&) {}});
        // Connects the handler to the host's open and failure entries, so files reach the page the
        // way a second start's would.
        handler.registerCallback(u.p.harness.host->fileOpen, u.p.harness.host->fileOpenFailure);
        const QStringList before = QDir(u.p.folder()).entryList(QDir::Files);

        handler.handleMethodCall("openFile", source.fileName());
        ASSERT_TRUE(u.until([&] { return u.guard() != nullptr; })) << "the question shows";
        // The folder listing must match exactly, so not even a partial copy is made before the
        // user answers.
        EXPECT_EQ(QDir(u.p.folder()).entryList(QDir::Files), before) << "nothing is copied before the answer";
        auto* guard = u.guard();
        // The question's opening line must exist and quote the arriving file's name.
        ASSERT_TRUE(guard->openingLine());
        EXPECT_TRUE(guard->openingLine()->text().contains("\"Second Start.brain\""))
            << guard->openingLine()->text().toStdString();
        lvtest::saveScreenshot(*guard, "unsaved_changes_naming_the_file");
        lvtest::answerButton(*guard, c.answer)->click();
        u.until([&] { return u.guard() == nullptr && !u.p.page.document.isLoadingBrain; });
        u.p.afterLoad();

        const QStringList after = QDir(u.p.folder()).entryList(QDir::Files);
        EXPECT_EQ(after.contains("Second Start.brain"), c.opened);
        // Opening adds the copied file, while a save swaps good.brain for a "Walker" file, so the
        // total grows by at most one.
        EXPECT_EQ(after.size(), before.size() + (c.opened ? 1 : 0)) << "a saved brain replaces its own file";
        EXPECT_EQ(after.contains("good.brain"), QString(c.answer) != "Save");
        EXPECT_EQ(u.p.userNeurons(), c.opened ? 4 : u.neurons);
        EXPECT_EQ(u.p.page.document.selectedFileName, c.opened ? "Second Start" : "good");
    }
}

// A plain text file fails at once: the notice is checked right after handleMethodCall, without
// turning the loop. The folder must be empty, even of hidden files.
TEST(FileOpen, AFileThatCannotBeOpenedIsToldOnThePage) {
    DocumentPage p;
    QStringList notices;
    QObject::connect(&p.page, &DesignBrainPageState::userNotice, [&](const QString& s) { notices << s; });
    QTemporaryDir elsewhere;
    QFile notes(elsewhere.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just some notes");
    notes.close();
    BrainFileHandler handler({[&p] { return p.folder(); }, &p.harness.clock, [](const QString&) {}});
    handler.registerCallback(p.harness.host->fileOpen, p.harness.host->fileOpenFailure);

    handler.handleMethodCall("openFile", notes.fileName());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("notes.txt")) << notices[0].toStdString();
    EXPECT_TRUE(QDir(p.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing was copied";
}

// While a question about unsaved changes is open (the window's close, or a
// file that arrived before), a file that arrives asks nothing more: it is
// refused in a sentence naming it, is not copied, and once the open question
// is answered no second question is left over a brain that is saved by then.
TEST(FileOpen, AFileArrivingWhileTheQuestionIsOpenIsRefusedAndNoSecondQuestionStays) {
    enum class First { closing, secondStart };
    const struct {
        const char* name;
        First first;
    } cases[] = {{"the close question", First::closing}, {"a second start's question", First::secondStart}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnsavedPage u;
        QStringList notices;
        QObject::connect(&u.p.page, &DesignBrainPageState::userNotice, [&](const QString& s) { notices << s; });
        QTemporaryDir elsewhere;
        // Writes the file only if it does not exist yet, and uses a fresh handler for each
        // arrival, as separate starts would.
        const auto arrive = [&](const QString& name) {
            QFile source(elsewhere.filePath(name));
            if (!source.exists() && source.open(QIODevice::WriteOnly))
                source.write(QByteArray::fromStdString(lvtest::SampleBrain(4, 3).v2().dump()));
            source.close();
            BrainFileHandler handler({[&u] { return u.p.folder(); }, &u.p.harness.clock, [](const QString&) {}});
            handler.registerCallback(u.p.harness.host->fileOpen, u.p.harness.host->fileOpenFailure);
            handler.handleMethodCall("openFile", source.fileName());
        };
        // Counts visible questions, which guard alone cannot do, since it returns only the first.
        const auto questions = [&] {
            int shown = 0;
            for (auto* d : u.p.harness.element->findChildren<UnsavedChangesDialog*>()) shown += d->isVisible();
            return shown;
        };

        // Starts as a ready false so the second-start case has a value; in the closing case it is
        // replaced by the page's own future.
        UiFuture<bool> mayClose = readyFuture(false);
        if (c.first == First::closing) mayClose = u.p.page.mayCloseWindow();
        else arrive("First.brain");
        ASSERT_TRUE(u.until([&] { return questions() == 1; })) << "the first question shows";

        arrive("Second.brain");
        // Waits for either a second question or a notice, so the checks below see whichever one
        // came.
        u.until([&] { return questions() > 1 || !notices.isEmpty(); });
        EXPECT_EQ(questions(), 1) << "no second question over the first";
        EXPECT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.value(0).contains("\"Second.brain\"")) << notices.value(0).toStdString();
        EXPECT_FALSE(QFile::exists(u.p.folder() + "/Second.brain")) << "the refused file is not copied";

        // Answered from the top, as the user meets them.
        while (UnsavedChangesDialog* top = u.guard()) {
            // Each visible question is answered with Save, then the loop waits for the top one to
            // change. If it is still the same after the wait, the loop stops instead of clicking
            // it forever.
            lvtest::answerButton(*top, "Save")->click();
            u.until([&] { return u.guard() != top; });
            if (u.guard() == top) break;
        }
        u.until([&] { return questions() == 0 && !u.p.page.document.isLoadingBrain; });
        u.p.afterLoad();
        EXPECT_EQ(questions(), 0) << "no question is left over";
        EXPECT_FALSE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
        if (c.first == First::closing) {
            // The close question, once answered with Save, must resolve to allowing the window to
            // close.
            ASSERT_TRUE(mayClose.isFinished());
            EXPECT_TRUE(mayClose.value());
        } else {
            EXPECT_EQ(u.p.page.document.selectedFileName, "First") << "the first file opens";
        }
        // Exactly one file named from the title shows the brain was saved once, even with two
        // files arriving.
        EXPECT_EQ(QDir(u.p.folder()).entryList({"Walker@@@_@@@*"}, QDir::Files).size(), 1) << "saved once";
    }
}
