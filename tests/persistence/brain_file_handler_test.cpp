#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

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
    // Takes every file in at once, as the page does with nothing unsaved.
    void take(const IncomingBrainFile& file) {
        if (const auto taken = file.takeIn()) loads.emplace_back(taken->name, taken->path);
    }
    void registerPage() {
        handler.registerCallback([this](const IncomingBrainFile& file) { take(file); });
    }
};

// The smallest brain document a load accepts, told apart by its tag.
QByteArray brain(const char* tag) {
    return QStringLiteral(R"({"version":"1.0.0","nodes":[],"edges":[],"a":[],"b":[],"c":[],"d":[],"i":[],"w":[],)"
                          R"("info":{"title":"%1"}})")
        .arg(tag)
        .toUtf8();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST(BrainFileHandler, FilesOpenedBeforeThePageAreHeldAndOnlyTheLastIsLoaded) {
    Fixture fx;
    const QString first = fx.writeFile("Downloads/first.brain", brain("1"));
    const QString second = fx.writeFile("Downloads/second.brain", brain("2"));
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
    EXPECT_EQ(readAll(fx.loads[0].second), brain("2"));
    EXPECT_TRUE(fx.console.contains("BrainFileHandler: callback registered, pending=" + second));
}

TEST(BrainFileHandler, AFileInTheBrainsFolderIsLoadedInPlace) {
    Fixture fx;
    const QString inPlace = fx.writeFile("Documents/lumenvole/text/walker@@@_@@@1700000000000000.brain", brain("w"));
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
    const QString sibling = fx.writeFile("Documents/lumenvole/text2/other.brain", brain("o"));
    QDir().mkpath(fx.brainsFolder());
    const QString climbing = fx.brainsFolder() + "/../escape.brain";
    fx.writeFile("Documents/lumenvole/escape.brain", brain("e"));
    fx.registerPage();
    fx.handler.handleMethodCall("openFile", sibling);
    fx.handler.handleMethodCall("openFile", climbing);
    ASSERT_EQ(fx.loads.size(), 2u);
    EXPECT_EQ(fx.loads[0].second, fx.brainsFolder() + "/other.brain");
    EXPECT_EQ(fx.loads[1].second, fx.brainsFolder() + "/escape.brain");
    EXPECT_EQ(readAll(fx.loads[1].second), brain("e"));
}

TEST(BrainFileHandler, ACopyNeverReplacesADifferentBrainOfTheSameName) {
    Fixture fx;
    fx.writeFile("Documents/lumenvole/text/cat.brain", brain("old"));
    const QString source = fx.writeFile("Desktop/cat.brain", brain("new"));
    const QString same = fx.writeFile("Downloads/cat.brain", brain("old"));
    fx.registerPage();
    fx.handler.handleMethodCall("openFile", source);
    fx.handler.handleMethodCall("openFile", same);
    ASSERT_EQ(fx.loads.size(), 2u);
    EXPECT_EQ(fx.loads[0].first, "cat (2)");
    EXPECT_EQ(readAll(fx.loads[0].second), brain("new"));
    EXPECT_EQ(readAll(fx.brainsFolder() + "/cat.brain"), brain("old")) << "the brain already there stays";
    EXPECT_EQ(fx.loads[1].second, fx.brainsFolder() + "/cat.brain") << "the same content reuses its copy";
    EXPECT_EQ(QDir(fx.brainsFolder()).entryList(QDir::Files).size(), 2);
}

// The page asks the user before a file replaces its brain: the copy waits for
// the page to take the file in, and one that fails to copy is told.
TEST(BrainFileHandler, AFileIsCopiedIntoTheBrainsFolderOnlyWhenThePageTakesItIn) {
    Fixture fx;
    std::vector<IncomingBrainFile> offered;
    QStringList told;
    fx.handler.registerCallback([&](const IncomingBrainFile& file) { offered.push_back(file); },
                                [&](const QString& sentence) { told << sentence; });
    const QString walker = fx.writeFile("Downloads/walker.brain", brain("w"));
    const QString runner = fx.writeFile("Downloads/runner.brain", brain("r"));
    fx.handler.handleMethodCall("openFile", walker);
    fx.handler.handleMethodCall("openFile", runner);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].fileName, "walker.brain");
    EXPECT_FALSE(QDir(fx.brainsFolder()).exists()) << "nothing is copied before the page takes it in";

    const auto taken = offered[0].takeIn();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name, "walker");
    EXPECT_EQ(taken->path, fx.brainsFolder() + "/walker.brain");
    EXPECT_EQ(readAll(taken->path), brain("w"));
    EXPECT_EQ(QDir(fx.brainsFolder()).entryList(QDir::Files), QStringList{"walker.brain"});
    EXPECT_TRUE(told.isEmpty());

    // The folder became a file meanwhile: the copy fails, and the user hears why.
    ASSERT_TRUE(QDir(fx.brainsFolder()).removeRecursively());
    fx.writeFile("Documents/lumenvole/text", "not a folder");
    EXPECT_FALSE(offered[1].takeIn());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith("The file \"runner.brain\" cannot be opened: ")) << told[0].toStdString();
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
        const QString target = fx.writeFile("Documents/lumenvole/text/cat.brain", brain("old"));
        const QString staged = target + ".incoming";
        if (tc.sourceExists) fx.writeFile("Documents/lumenvole/text/cat.brain.incoming", brain("new"));
        EXPECT_EQ(BrainFileHandler::replaceFile(staged, target), tc.replaced);
        EXPECT_EQ(readAll(target), brain(tc.replaced ? "new" : "old"));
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
    const QString file = fx.writeFile("Downloads/late.brain", brain("l"));
    fx.handler.handleMethodCall("openFile", file);
    fx.clock.advance(10'000);
    EXPECT_TRUE(fx.loads.empty());
    EXPECT_EQ(fx.handler.pendingFilePath(), file);
}

TEST(BrainFileHandler, AFileThatCannotBeOpenedIsToldAndNothingIsCopied) {
    struct Case {
        const char* name;
        std::function<QString(Fixture&)> arrange;  // the path the host hands over
        const char* told;                          // a part of the sentence for the user
    };
    const Case cases[] = {
        {"a missing file", [](Fixture& fx) { return fx.root.filePath("Downloads/nowhere.brain"); }, "no such file"},
        {"a file named only .brain", [](Fixture& fx) { return fx.writeFile("Downloads/.brain", brain("hidden")); },
         "no name"},
        {"a system file behind a link",
         [](Fixture& fx) {
             const QString system = fx.writeFile("etc/passwd", "root:x:0:0:root:/root:/bin/bash\n");
             const QString link = fx.root.filePath("Downloads/passwd");
             QDir().mkpath(fx.root.filePath("Downloads"));
             EXPECT_TRUE(QFile::link(system, link));
             return link;
         },
         "not a brain document"},
        {"an empty file", [](Fixture& fx) { return fx.writeFile("Downloads/empty.brain", ""); },
         "cannot be opened: it is empty."},
        {"a document without the brain's arrays",
         [](Fixture& fx) { return fx.writeFile("Downloads/list.brain", R"({"nodes":[]})"); }, "not a brain document"},
        {"a name whose free copy name is too long",
         [](Fixture& fx) {
             const QString name = QString(249, 'n') + ".brain";  // 255 bytes: " (2)" makes it too long
             fx.writeFile("Documents/lumenvole/text/" + name, brain("there"));
             return fx.writeFile("Downloads/" + name, brain("arriving"));
         },
         "cannot"},
        {"a name that is not UTF-8",
         [](Fixture& fx) {
             QDir().mkpath(fx.root.filePath("Downloads"));
             const QByteArray raw = QFile::encodeName(fx.root.filePath("Downloads")) + "/bad\xff.brain";
             const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
             const QByteArray content = brain("bad");
             EXPECT_EQ(::write(fd, content.constData(), content.size()), content.size());
             ::close(fd);
             return QFile::decodeName(raw);
         },
         "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        QStringList told;
        fx.handler.registerCallback([&](const IncomingBrainFile& file) { fx.take(file); },
                                    [&](const QString& sentence) { told << sentence; });
        QDir().mkpath(fx.brainsFolder());
        const QString path = c.arrange(fx);
        const QStringList before = QDir(fx.brainsFolder()).entryList(QDir::Files | QDir::Hidden);
        fx.handler.handleMethodCall("openFile", path);
        EXPECT_TRUE(fx.loads.empty());
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith("The file \"")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(c.told)) << told[0].toStdString();
        EXPECT_FALSE(told[0].contains(fx.root.path())) << "no folder is named: " << told[0].toStdString();
        EXPECT_EQ(QDir(fx.brainsFolder()).entryList(QDir::Files | QDir::Hidden), before) << "nothing was copied";
    }
}

TEST(BrainFileHandler, ABrainTooLargeForTheRobotIsRefusedAsTooLarge) {
    Fixture fx;
    QStringList told;
    fx.handler.registerCallback([&](const IncomingBrainFile& file) { fx.take(file); },
                                [&](const QString& sentence) { told << sentence; });
    QString nodes;
    for (int k = 0; k < 317; ++k) nodes += QStringLiteral(R"({"valKey":"n%1","index":%2},)").arg(k).arg(k);
    nodes.chop(1);
    const QString big = fx.writeFile(
        "Downloads/big.brain",
        QStringLiteral(R"({"version":"1.0.0","nodes":[%1],"edges":[],"a":[],"b":[],"c":[],"d":[],"i":[],"w":[]})")
            .arg(nodes)
            .toUtf8());
    fx.handler.handleMethodCall("openFile", big);
    EXPECT_TRUE(fx.loads.empty());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], "The file \"big.brain\" cannot be opened: it is a brain too large for the robot: it has 317 "
                       "neurons, and the robot runs at most 219.");
    EXPECT_FALSE(QFileInfo::exists(fx.brainsFolder() + "/big.brain")) << "nothing was copied";
}
