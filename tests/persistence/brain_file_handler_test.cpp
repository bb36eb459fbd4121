#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "persistence/brain_file_handler.h"
#include "tests/support/fake_clock.h"

using namespace lv;

namespace {

struct Fixture {
    QTemporaryDir root;
    lvtest::FakeClock clock;
    QStringList console;
    std::vector<std::pair<QString, QString>> loads;
    BrainFileHandler handler{BrainFileHandler::Options{
        [this] { return root.filePath("Documents/lumenvole/text"); }, &clock,
        [this](const QString& line) { console << line; }}};

    QString brainsFolder() const { return root.filePath("Documents/lumenvole/text"); }
    QString writeFile(const QString& relative, const QByteArray& content) {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    void registerPage() {
        handler.registerCallback([this](const QString& name, const QString& path) { loads.emplace_back(name, path); });
    }
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST(BrainFileHandler, FilesOpenedBeforeThePageAreHeldAndOnlyTheLastIsLoaded) {
    Fixture fx;
    const QString first = fx.writeFile("Downloads/first.brain", "1");
    const QString second = fx.writeFile("Downloads/second.brain", "2");
    EXPECT_TRUE(fx.handler.handleMethodCall("openFile", first));
    EXPECT_TRUE(fx.handler.handleMethodCall("openFile", second));
    EXPECT_EQ(fx.handler.pendingFilePath(), second);

    fx.registerPage();
    EXPECT_FALSE(fx.handler.pendingFilePath());
    fx.clock.advance(499);
    EXPECT_TRUE(fx.loads.empty());
    fx.clock.advance(1);
    ASSERT_EQ(fx.loads.size(), 1u);
    EXPECT_EQ(fx.loads[0].first, "second");
    EXPECT_EQ(fx.loads[0].second, fx.brainsFolder() + "/second.brain");
    EXPECT_EQ(readAll(fx.loads[0].second), "2");
    EXPECT_TRUE(fx.console.contains("BrainFileHandler: callback registered, pending=" + second));
}

TEST(BrainFileHandler, AFileInTheBrainsFolderIsLoadedInPlace) {
    Fixture fx;
    const QString inPlace = fx.writeFile("Documents/lumenvole/text/walker@@@_@@@1700000000000000.brain", "w");
    fx.registerPage();
    fx.handler.handleMethodCall("openFile", inPlace);
    ASSERT_EQ(fx.loads.size(), 1u);
    EXPECT_EQ(fx.loads[0].first, "walker@@@_@@@1700000000000000");
    EXPECT_EQ(fx.loads[0].second, inPlace);
    EXPECT_TRUE(fx.console.contains("BrainFileHandler: File already in Documents, using directly"));
}

TEST(BrainFileHandler, ALookAlikePrefixIsNotTheBrainsFolder) {
    Fixture fx;
    // "…/text2/" starts with "…/text" as plain text, and "…/text/../x" climbs out of it.
    const QString sibling = fx.writeFile("Documents/lumenvole/text2/other.brain", "o");
    QDir().mkpath(fx.brainsFolder());
    const QString climbing = fx.brainsFolder() + "/../escape.brain";
    fx.writeFile("Documents/lumenvole/escape.brain", "e");
    fx.registerPage();
    fx.handler.handleMethodCall("openFile", sibling);
    fx.handler.handleMethodCall("openFile", climbing);
    ASSERT_EQ(fx.loads.size(), 2u);
    EXPECT_EQ(fx.loads[0].second, fx.brainsFolder() + "/other.brain");
    EXPECT_EQ(fx.loads[1].second, fx.brainsFolder() + "/escape.brain");
    EXPECT_EQ(readAll(fx.loads[1].second), "e");
}

TEST(BrainFileHandler, ACopyNeverReplacesADifferentBrainOfTheSameName) {
    Fixture fx;
    fx.writeFile("Documents/lumenvole/text/cat.brain", "old");
    const QString source = fx.writeFile("Desktop/cat.brain", "new");
    const QString same = fx.writeFile("Downloads/cat.brain", "old");
    fx.registerPage();
    fx.handler.handleMethodCall("openFile", source);
    fx.handler.handleMethodCall("openFile", same);
    ASSERT_EQ(fx.loads.size(), 2u);
    EXPECT_EQ(fx.loads[0].first, "cat (2)");
    EXPECT_EQ(readAll(fx.loads[0].second), "new");
    EXPECT_EQ(readAll(fx.brainsFolder() + "/cat.brain"), "old") << "the brain already there stays";
    EXPECT_EQ(fx.loads[1].second, fx.brainsFolder() + "/cat.brain") << "the same content reuses its copy";
    EXPECT_EQ(QDir(fx.brainsFolder()).entryList(QDir::Files).size(), 2);
}

TEST(BrainFileHandler, ReplacingAFileLeavesTheOldOneOrTheNewOneNeverNone) {
    struct Case {
        const char* name;
        bool sourceExists;
        bool replaced;
    };
    const Case cases[] = {
        {"a staged copy replaces the file", true, true},
        {"a move that fails keeps the file", false, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Fixture fx;
        const QString target = fx.writeFile("Documents/lumenvole/text/cat.brain", "old");
        const QString staged = target + ".incoming";
        if (tc.sourceExists) fx.writeFile("Documents/lumenvole/text/cat.brain.incoming", "new");
        EXPECT_EQ(BrainFileHandler::replaceFile(staged, target), tc.replaced);
        EXPECT_EQ(readAll(target), tc.replaced ? "new" : "old");
        EXPECT_FALSE(QFile::exists(staged));
    }
}

TEST(BrainFileHandler, IgnoredAndRefusedCalls) {
    Fixture fx;
    fx.registerPage();
    EXPECT_TRUE(fx.handler.handleMethodCall("openFile", fx.root.filePath("nowhere.brain")));
    EXPECT_TRUE(fx.console.contains("BrainFileHandler: Source file does not exist: " + fx.root.filePath("nowhere.brain")));
    EXPECT_TRUE(fx.handler.handleMethodCall("somethingElse", "x"));
    EXPECT_FALSE(fx.handler.handleMethodCall("openFile", 42));
    EXPECT_TRUE(fx.loads.empty());
    EXPECT_FALSE(QDir(fx.brainsFolder()).exists()) << "nothing was copied";
}

TEST(BrainFileHandler, AfterTeardownFilesAreQueuedAndNeverLoaded) {
    Fixture fx;
    fx.registerPage();
    fx.handler.unregisterCallback();
    const QString file = fx.writeFile("Downloads/late.brain", "l");
    fx.handler.handleMethodCall("openFile", file);
    fx.clock.advance(10'000);
    EXPECT_TRUE(fx.loads.empty());
    EXPECT_EQ(fx.handler.pendingFilePath(), file);
}
