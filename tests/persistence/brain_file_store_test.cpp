#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

#include "persistence/brain_file_store.h"
#include "tests/support/mixed_script_titles.h"

using namespace lv;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The whole literal, NULs included.
template <std::size_t N>
QString utf16(const char16_t (&text)[N]) {
    return QString::fromUtf16(text, N - 1);
}

}  // namespace

TEST(BrainFileStore, FileNamesCarryTheSanitisedTitleAndTheSaveTime) {
    struct Case {
        QString title;
        QString expected;
    };
    const Case cases[] = {
        {"Walker", "Walker@@@_@@@1700000000123456.brain"},
        {"a\\b/c:d*e?f\"g<h>i|j@k", "a_b_c_d_e_f_g_h_i_j_k@@@_@@@1700000000123456.brain"},
        {"\\/:*?\"<>|@", "__________@@@_@@@1700000000123456.brain"},
        {"", "@@@_@@@1700000000123456.brain"},
        {"  Spaces Stay  ", "  Spaces Stay  @@@_@@@1700000000123456.brain"},
        {"Über ÄÖ 🤖", "Über ÄÖ 🤖@@@_@@@1700000000123456.brain"},
        // A leading dot would hide the file from the library; one inside stays.
        {".Walker", "_Walker@@@_@@@1700000000123456.brain"},
        {"..", "__@@@_@@@1700000000123456.brain"},
        {" .Robot.v2", " .Robot.v2@@@_@@@1700000000123456.brain"},
        // A NUL would end the name where it stands; other control characters hide in it.
        {utf16(u"Nul\u0000Title"), "Nul_Title@@@_@@@1700000000123456.brain"},
        {utf16(u"walker.brain\u0000 evil"), "walker.brain_ evil@@@_@@@1700000000123456.brain"},
        {utf16(u"tab\there\nline\u007f\u0085"), "tab_here_line__@@@_@@@1700000000123456.brain"},
        {QString(QChar(0xD83E)) + "lone", "_lone@@@_@@@1700000000123456.brain"},
    };
    for (const auto& c : cases) EXPECT_EQ(brainFileName(c.title, 1700000000123456), c.expected);
}

// However long the title, the name fits the file system's limit, cut between
// two characters as the user sees them, and still ends as the library reads it.
TEST(BrainFileStore, ALongTitleIsCutToFitTheNameLimitBetweenCharacters) {
    const QString tail = "@@@_@@@1700000000123456.brain";
    const struct {
        const char* name;
        QString title;
        QString expectedStart;
    } cases[] = {
        {"300 letters", QString(300, 'a'), QString(219, 'a')},
        {"76 Chinese characters, three bytes each", QString(76, QChar(0x4E2D)), QString(73, QChar(0x4E2D))},
        {"an emoji across the limit", QString(217, 'a') + "🐢🐢", QString(217, 'a')},
        {"a letter with its combining accent across the limit", QString(218, 'a') + "e\u0301x",
         QString(218, 'a')},
        {"just fits", QString(219, 'b'), QString(219, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = brainFileName(c.title, 1700000000123456);
        // Room is left for the temporary name an atomic write makes beside it.
        EXPECT_LE(name.toUtf8().size(), 255 - 7);
        EXPECT_EQ(name, c.expectedStart + tail);
    }
    EXPECT_EQ(brainFileName(QString(40, 'c'), 1700000000123456, 50), QString(21, 'c') + tail);
    EXPECT_EQ(brainFileName("title", 1700000000123456, 10), tail) << "no room: the time alone";

    // Written for real: the file system takes the name.
    QTemporaryDir dir;
    std::int64_t micros = 1700000000123456;
    const QString path = newBrainFilePath(dir.path(), QString(90, QChar(0x4E2D)), micros);
    writeFileAtomically(path, "{}");
    EXPECT_EQ(readAll(path), "{}");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

// The grapheme finder may report a boundary inside an emoji's surrogate pair
// after Indic, Thai, Tibetan, Myanmar or Khmer text: the cut still never
// splits a character, and the name, measured after the cut, fits the limit.
TEST(BrainFileStore, ACutNeverSplitsACharacterWhateverTheScript) {
    const QString robots = QString::fromUtf8("🤖").repeated(80);
    QStringList titles{QString::fromUtf8("क") + robots,
                       QString::fromUtf8("क").repeated(71) + " " + robots,
                       QString::fromUtf8("กั") + robots,
                       QString::fromUtf8("ཀྐ") + robots,
                       QString::fromUtf8("က်") + robots,
                       QString::fromUtf8("ក្") + robots};
    titles << lvtest::mixedScriptTitles(3000, 82);
    QTemporaryDir dir;
    int written = 0;
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const QString name = brainFileName(title, 1700000000123456);
        ASSERT_TRUE(lvtest::isWholeText(name)) << "a character was split";
        ASSERT_LE(name.toUtf8().size(), kBrainFileNameLimit);
        ASSERT_TRUE(name.endsWith("@@@_@@@1700000000123456.brain"));
        ASSERT_TRUE(title.startsWith(name.section("@@@_@@@", 0, 0)))
            << "the name starts with the title";
        // The long ones written for real: the file system keeps the name as it was given.
        if (title.toUtf8().size() < kBrainFileNameLimit - 40 || written++ > 200) continue;
        std::int64_t micros = 1700000000123456;
        const QString path = newBrainFilePath(dir.path(), title, micros);
        writeFileAtomically(path, "{}");
        ASSERT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(QFileInfo(path).fileName()));
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST(BrainFileStore, ANewSaveNeverTakesTheNameOfAFileThatExists) {
    QTemporaryDir dir;
    std::int64_t micros = 1700000000000000;
    const QString first = newBrainFilePath(dir.path(), "twin", micros);
    QFile(first).open(QIODevice::WriteOnly);
    std::int64_t again = 1700000000000000;
    const QString second = newBrainFilePath(dir.path(), "twin", again);
    EXPECT_NE(first, second);
    EXPECT_EQ(again, 1700000000000001);
    EXPECT_TRUE(second.endsWith("twin@@@_@@@1700000000000001.brain"));
}

TEST(BrainFileStore, AWriteReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("brain.brain");
    writeFileAtomically(path, "first");
    writeFileAtomically(path, "second");
    EXPECT_EQ(readAll(path), "second");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"brain.brain"}) << "no temporary file is left";
    EXPECT_THROW(writeFileAtomically(dir.filePath("no/such/folder/x.brain"), "x"), std::runtime_error);
}

TEST(BrainFileStore, AProcessKilledBetweenWriteAndRenameLeavesTheOldFileIntact) {
    QTemporaryDir dir;
    const QString path = dir.filePath("precious.brain");
    writeFileAtomically(path, "the brain that was saved before");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child writes a whole new document and dies before the rename.
        writeFileAtomically(path, QByteArray(100000, 'x'), [] { _exit(9); });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9) << "the child stopped between write and rename";
    EXPECT_EQ(readAll(path), "the brain that was saved before");
}
