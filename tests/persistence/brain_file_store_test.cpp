#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

#include "persistence/brain_file_store.h"

using namespace lv;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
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
    };
    for (const auto& c : cases) EXPECT_EQ(brainFileName(c.title, 1700000000123456), c.expected);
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
