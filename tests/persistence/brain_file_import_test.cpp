#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "persistence/brain_file_import.h"

using namespace lv;

namespace {

struct Folders {
    QTemporaryDir root;
    QString brains() const { return root.filePath("Documents/lumenvole/text"); }
    QString write(const QString& relative, const QByteArray& content) const {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(BrainFileImport, CopiesIntoTheFolderAndNeverReplacesAnotherBrain) {
    Folders f;
    const QString picked = f.write("Downloads/walker.brain", "one");
    const QString first = copyBrainFileToDirectory(picked, f.brains());
    EXPECT_EQ(first, f.brains() + "/walker.brain");
    EXPECT_EQ(readAll(first), "one");

    EXPECT_EQ(copyBrainFileToDirectory(picked, f.brains()), first) << "the same content reuses its copy";
    const QString other = f.write("Desktop/walker.brain", "two");
    const QString second = copyBrainFileToDirectory(other, f.brains());
    EXPECT_EQ(second, f.brains() + "/walker (2).brain");
    EXPECT_EQ(readAll(first), "one");
    EXPECT_EQ(readAll(second), "two");
    const QString third = copyBrainFileToDirectory(f.write("Music/walker.brain", "three"), f.brains());
    EXPECT_EQ(third, f.brains() + "/walker (3).brain");
}

TEST(BrainFileImport, AFileAlreadyInTheFolderIsReturnedAsItIs) {
    Folders f;
    const QString inside = f.write("Documents/lumenvole/text/in.brain", "in");
    EXPECT_EQ(copyBrainFileToDirectory(inside, f.brains()), inside);
    // The same folder reached through ".." and a symbolic link is still the folder.
    const QString climbing = f.brains() + "/../text/in.brain";
    EXPECT_EQ(copyBrainFileToDirectory(climbing, f.brains()), climbing);
    ASSERT_TRUE(QFile::link(f.brains(), f.root.filePath("shortcut")));
    EXPECT_EQ(copyBrainFileToDirectory(f.root.filePath("shortcut/in.brain"), f.brains()),
              f.root.filePath("shortcut/in.brain"));
    EXPECT_EQ(QDir(f.brains()).entryList(QDir::Files), QStringList{"in.brain"});
}

TEST(BrainFileImport, AMissingFileOrFolderFailsAndCopiesNothing) {
    Folders f;
    EXPECT_THROW(copyBrainFileToDirectory(f.root.filePath("nowhere.brain"), f.brains()), std::runtime_error);
    const QString blocked = f.write("blocked", "a file, not a folder");
    EXPECT_THROW(copyBrainFileToDirectory(f.write("x.brain", "x"), blocked + "/text"), std::runtime_error);
}

// A file chosen under a name the library would not list comes in under one
// it lists; one the library lists already in the folder is left as it is.
TEST(BrainFileImport, AFileComesInUnderANameTheLibraryLists) {
    const struct {
        const char* chosen;
        const char* arrives;
    } cases[] = {
        {"Downloads/.hidden.brain", "hidden.brain"}, {"Downloads/Robot.BRAIN", "Robot.brain"},
        {"Downloads/robot", "robot.brain"},          {"Downloads/Notes.TXT", "Notes.txt"},
        {"Downloads/.brain", "Imported.brain"},      {"Documents/lumenvole/text/.kept.brain", "kept.brain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        Folders f;
        const QString picked = f.write(c.chosen, c.chosen);
        EXPECT_EQ(copyBrainFileToDirectory(picked, f.brains()), f.brains() + "/" + c.arrives);
        EXPECT_EQ(readAll(f.brains() + "/" + c.arrives), c.chosen);
        EXPECT_EQ(readAll(picked), c.chosen) << "the chosen file stays";
        EXPECT_EQ(QDir(f.brains()).entryList(QDir::Files | QDir::Hidden).filter(".import-"), QStringList{})
            << "no temporary file is left";
    }
}
