// The names the brains' folder gets: a saved brain's name is whole text that
// fits the folder, whatever script the title is in, and is the path the page
// records; Import (and a second start's copy) writes only a new plain file
// under a name My Brains lists, never through a link, and never waits on a
// pipe that stands where it looks. Every check lists the folder's entries as
// they lie on disk, with the title inside each plain file.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "persistence/brain_catalogue.h"
#include "persistence/brain_file_store.h"
#include "tests/app/library/library_roads.h"
#include "tests/support/mixed_script_titles.h"

namespace lvtest_import_names {

using namespace lvtest;

// The names of `folder`'s entries as the file system holds them, bytes and all.
QList<QByteArray> rawNames(const QString& folder) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

QString titleInside(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(unreadable)";
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object().value("info").toObject().value("title").toString() : "(no brain)";
}

// Every entry of `folder` as it lies there, never opening anything but a
// plain file: "name = title inside", "name: pipe", "name -> where it points",
// "name/" for a folder.
QStringList entriesOf(const QString& folder) {
    QStringList out;
    for (const QByteArray& raw : rawNames(folder)) {
        const QString name = QFile::decodeName(raw);
        const QByteArray path = QFile::encodeName(folder) + "/" + raw;
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0) {
            out << name + ": gone";
        } else if (S_ISREG(info.st_mode)) {
            out << name + " = " + titleInside(folder + "/" + name);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t size = ::readlink(path.constData(), target, sizeof target);
            out << name + " -> " + QFile::decodeName(QByteArray(target, size < 0 ? 0 : static_cast<int>(size)));
        } else if (S_ISDIR(info.st_mode)) {
            out << name + "/";
        } else if (S_ISFIFO(info.st_mode)) {
            out << name + ": pipe";
        } else {
            out << name + ": other";
        }
    }
    return out;
}

std::string shown(const QStringList& lines) { return ("\n  " + lines.join("\n  ")).toStdString(); }

// While it stands, a reader that waits on the pipe at `path` for longer than
// `patience` is let go: the watchdog opens the pipe's writing end and closes
// it, so the reader reads nothing and goes on. A test whose code under test
// waits on the pipe then fails, saying so, instead of hanging.
class PipeWatchdog {
public:
    PipeWatchdog(const QString& path, std::chrono::seconds patience)
        : path_(QFile::encodeName(path)), thread_([this, patience] { watch(patience); }) {}
    ~PipeWatchdog() { stop(); }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;
    // Ends the watch; true when a reader had to be let go.
    bool stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return letGo_;
    }

private:
    void watch(std::chrono::seconds patience) {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return stopped_; })) return;
        // A bounded number of tries: the reader may be between its checks.
        for (int attempt = 0; attempt < 200 && !stopped_; ++attempt) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                letGo_ = true;
                return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; });
        }
    }

    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::atomic<bool> letGo_{false};
    std::thread thread_;
};

// What stands in My Brains under a name before the import.
enum class Entry { pipe, brokenLinkOutside, linkToTheSameBrainOutside, folder, legacyFile, theSameBrain };

struct Present {
    QString name;
    Entry entry;
};

// Puts `entry` into the brains' folder as `name`; links point into `outside`.
void place(const QString& brains, const QString& outside, const Present& present, const QByteArray& gift) {
    const QString path = brains + "/" + present.name;
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
        out.write(bytes);
    };
    switch (present.entry) {
        case Entry::pipe:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Entry::brokenLinkOutside:
            ASSERT_TRUE(QFile::link(outside + "/missing-" + present.name, path));
            break;
        case Entry::linkToTheSameBrainOutside:
            write(outside + "/kept-" + present.name, gift);
            ASSERT_TRUE(QFile::link(outside + "/kept-" + present.name, path));
            break;
        case Entry::folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case Entry::legacyFile:
            write(path, "legacy brain");
            break;
        case Entry::theSameBrain:
            write(path, gift);
            break;
    }
}

// The file the page's brain was loaded from or saved as.
QString pageFile(const LibraryFixture& f) {
    return f.status().count("currentFileName") ? f.status().at("currentFileName").toString() : QString();
}

// How many cards My Brains lists for the folder as it is now.
qsizetype listedCards(LibraryFixture& f) {
    auto listing = loadBrainFiles(f.p.folder());
    if (!f.until([&] { return listing.isFinished(); })) return -1;
    return listing.value().files.size();
}

enum class ImportRoad { libraryImport, secondStart };

// The brain "Gift" saved by the page, moved to `file` outside My Brains.
QByteArray giftAt(LibraryFixture& f, const QString& file) {
    const QString saved = f.p.save("Gift", "from a friend");
    if (!QFile::rename(saved, file)) return {};
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}


// Whatever stands in My Brains under the chosen file's name (a pipe, a link
// broken or not, a folder), the import leaves it as it was, waits on
// nothing, and writes one new plain file inside the folder under a free
// name; and the name it comes in under is one My Brains lists.
TEST(LibraryImportNames, AnImportWritesOnlyANewPlainFileUnderANameMyBrainsLists) {
    const struct {
        const char* what;
        QList<Present> present;
        QString chosen;   // the file's name where it comes from
        QString arrives;  // its name in My Brains
    } cases[] = {
        {"a pipe of that name", {{"Robot.brain", Entry::pipe}}, "Robot.brain", "Robot (2).brain"},
        {"a broken link of that name pointing outside",
         {{"Dang.brain", Entry::brokenLinkOutside}},
         "Dang.brain",
         "Dang (2).brain"},
        {"a link of that name to the same brain outside",
         {{"Gift.brain", Entry::linkToTheSameBrainOutside}},
         "Gift.brain",
         "Gift (2).brain"},
        {"a folder of that name", {{"Kit.brain", Entry::folder}}, "Kit.brain", "Kit (2).brain"},
        {"a broken link as the legacy file of that base", {{"Robot.txt", Entry::brokenLinkOutside}}, "Robot.brain",
         "Robot (2).brain"},
        {"a pipe as the legacy file of that base", {{"Robot.txt", Entry::pipe}}, "Robot.brain", "Robot (2).brain"},
        {"a plain file holding the same brain", {{"Gift.brain", Entry::theSameBrain}}, "Gift.brain", "Gift.brain"},
        {"a hidden name", {}, ".hidden.brain", "hidden.brain"},
        {"a hidden name whose listed form a pipe holds", {{"hidden.brain", Entry::pipe}}, ".hidden.brain",
         "hidden (2).brain"},
        {"an ending in capitals", {}, "Robot.BRAIN", "Robot.brain"},
        {"an ending in capitals beside a legacy file", {{"Robot.txt", Entry::legacyFile}}, "Robot.BRAIN",
         "Robot (2).brain"},
        {"no ending", {}, "robot", "robot.brain"},
    };
    for (const auto road : {ImportRoad::libraryImport, ImportRoad::secondStart}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road == ImportRoad::libraryImport ? "Import: " : "a second start: ") + c.what);
            LibraryFixture f;
            QTemporaryDir elsewhere, outside;
            const QString brains = f.p.folder();
            const QString chosen = elsewhere.filePath(c.chosen);
            const QByteArray gift = giftAt(f, chosen);
            ASSERT_FALSE(gift.isEmpty());
            for (const Present& present : c.present) place(brains, outside.path(), present, gift);
            const QStringList before = entriesOf(brains);
            const QStringList outsideBefore = entriesOf(outside.path());
            std::vector<std::unique_ptr<PipeWatchdog>> watchdogs;
            for (const Present& present : c.present)
                if (present.entry == Entry::pipe)
                    watchdogs.push_back(std::make_unique<PipeWatchdog>(brains + "/" + present.name, std::chrono::seconds(10)));
            const QString arrived = brains + "/" + c.arrives;
            const bool reused = before.contains(c.arrives + " = Gift");
            const qsizetype entries = before.size() + (reused ? 0 : 1);

            if (road == ImportRoad::libraryImport) {
                auto* dialog = openOnMyBrains(f, listedCards(f));
                ASSERT_TRUE(dialog) << shown(before);
                f.panels->importChoice = chosen;
                LibraryFixture::click(dialog->actionButton("Import"));
                EXPECT_TRUE(f.until([&] { return entriesOf(brains).size() == entries; })) << shown(entriesOf(brains));
                f.settleFor(20);
                EXPECT_FALSE(f.shown<QMessageBox>()) << "the import went without a word";
                EXPECT_TRUE(f.cardTitles().contains("Gift")) << "My Brains shows the brain: " << shown(entriesOf(brains));
            } else {
                const QString pageBefore = pageFile(f);
                secondStart(f, chosen);
                EXPECT_TRUE(f.until([&] { return pageFile(f) != pageBefore; }))
                    << f.p.page.document.lastNotice.toStdString();
                f.settleFor(20);
                EXPECT_EQ(pageFile(f), arrived) << "the page names the copy";
            }
            bool waited = false;
            for (auto& watchdog : watchdogs) waited = watchdog->stop() || waited;
            EXPECT_FALSE(waited) << "the import waited on a pipe until the test let it go";

            QStringList expected = before;
            if (!reused) expected << c.arrives + " = Gift";
            expected.sort();
            const QStringList after = entriesOf(brains);
            EXPECT_EQ(after, expected) << "before:" << shown(before) << "\nafter:" << shown(after);
            EXPECT_EQ(entriesOf(outside.path()), outsideBefore) << "nothing written outside My Brains";
            EXPECT_TRUE(listedBrainFile(arrived)) << "My Brains lists " << c.arrives.toStdString();
        }
    }
}

// A title in Indic, Thai, Tibetan, Myanmar or Khmer script with emoji, typed
// in the library and saved there: the name on disk fits the folder, is whole
// text, and is the path the page records, so deleting the brain's card marks
// the brain on the page as unsaved.
TEST(LibraryImportNames, ASavedNameIsWholeTextThatFitsAndIsTheFileOnDisk) {
    const QString robots = QString::fromUtf8("🤖").repeated(80);
    QList<QStringList> runs{{QString::fromUtf8("क") + robots},
                            {QString::fromUtf8("क").repeated(71) + " " + robots},
                            {QString::fromUtf8("กั").repeated(30) + robots},
                            // One unit short of the field's limit: the limit would keep half an emoji.
                            {QString(199, 'a') + robots},
                            {QString::fromUtf8("ཀྐ") + robots, QString::fromUtf8("က်").repeated(50) + robots,
                             QString::fromUtf8("ក្").repeated(70) + robots}};
    // Saved one after another over the same brain.
    runs << mixedScriptTitles(16, 82);
    for (const QStringList& titles : runs) {
        LibraryFixture f;
        ASSERT_TRUE(QFile::rename(f.p.save("Walker", "walks"), f.p.folder() + "/walker.brain"));
        ASSERT_TRUE(openTheOnlyCardOfMyBrains(f));
        for (const QString& title : titles) {
            SCOPED_TRACE(title.toStdString());
            const QStringList before = entriesOf(f.p.folder());
            auto* dialog = f.dialog() ? f.dialog() : f.open();
            ASSERT_TRUE(dialog);
            dialog->titleField()->setFocus();
            dialog->titleField()->selectAll();
            // As pasted: typing has no key for every character.
            dialog->titleField()->insert(title);
            // The field holds as many characters as a title may have.
            const QString typed = dialog->titleField()->text();
            EXPECT_TRUE(title.startsWith(typed)) << typed.size();
            EXPECT_TRUE(isWholeText(typed)) << "the field kept whole characters: " << typed.size();
            LibraryFixture::click(dialog->actionButton("Save"));
            if (!f.until([&] {
                    const QStringList now = entriesOf(f.p.folder());
                    return now != before && now.size() == 1 && !f.unsaved();
                })) {
                ADD_FAILURE() << "not saved; before:" << shown(before) << "\nafter:" << shown(entriesOf(f.p.folder()))
                              << "\nnotice: " << f.p.page.document.lastNotice.toStdString();
                continue;
            }
            f.settleFor(10);
            const QList<QByteArray> names = rawNames(f.p.folder());
            ASSERT_EQ(names.size(), 1) << shown(entriesOf(f.p.folder()));
            const QByteArray name = names.front();
            EXPECT_LE(name.size(), kBrainFileNameLimit);
            EXPECT_EQ(QString::fromUtf8(name).toUtf8(), name) << "whole UTF-8";
            const QString recorded = pageFile(f);
            EXPECT_EQ(QFile::encodeName(recorded), QFile::encodeName(f.p.folder()) + "/" + name)
                << "the page records the file on disk";
            EXPECT_TRUE(isWholeText(recorded));
            EXPECT_EQ(titleInside(recorded), typed) << "the document keeps the whole title";
            EXPECT_TRUE(f.p.page.document.lastNotice.isEmpty()) << f.p.page.document.lastNotice.toStdString();
        }

        // The brain's card deleted: the brain on the page has no file left.
        auto* dialog = f.dialog();
        if (dialog) {
            LibraryFixture::click(dialog->tabPill(LoadBrainDialog::myBrains));
            ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 1; }));
        } else {
            dialog = openOnMyBrains(f, 1);
            ASSERT_TRUE(dialog);
        }
        LibraryFixture::click(dialog->actionButton("Delete"));
        ASSERT_TRUE(f.until([&] { return !dialog->cards().isEmpty() && dialog->cards()[0]->deleteBadge(); }));
        LibraryFixture::click(dialog->cards()[0]->deleteBadge());
        f.settleFor(5);
        EXPECT_EQ(entriesOf(f.p.folder()), QStringList{});
        EXPECT_TRUE(f.unsaved()) << "the brain on the page is marked unsaved";
    }
}

}  // namespace lvtest_import_names
