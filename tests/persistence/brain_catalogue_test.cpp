// The brain library's catalogue over real files in a temporary folder:
// listing newest first, titles and descriptions from names and documents,
// feature tags, thumbnails and their cache, filtering and sorting.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "persistence/brain_catalogue.h"
#include "tests/support/wait_for.h"

using namespace lv;

namespace {

template <class T>
UiFuture<T> settled(UiFuture<T> future) {
    // Blocks until the future is finished and returns it, so hasValue, value and hasError read a
    // settled result.
    lvtest::waitFor([&] { return future.isFinished(); });
    return future;
}

struct BrainFolder {
    QTemporaryDir dir;
    // The catalogue folder is a fixed subpath inside the temporary directory. The constructor
    // creates it, and it is deleted along with the directory.
    QString path() const { return dir.path() + "/lumenvole/text"; }
    BrainFolder() { QDir().mkpath(path()); }

    // Each file gets a later change time than every file written before it.
    // A change time cannot be set, only made: the file is written again until
    // the file system gives it a time past the newest one, whatever the
    // resolution of its clock.
    QString write(const QString& name, const QByteArray& content) {
        const QString file = path() + "/" + name;
        changeUntilNewest(file, [&] {
            // Opening WriteOnly truncates, so every attempt rewrites the whole content.
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the fixture");
            out.write(content);
        });
        return file;
    }
    template <class Change>
    void changeUntilNewest(const QString& file, Change change) {
        // Up to 200 attempts with 2 ms sleeps between them. The first file always succeeds,
        // because newest starts invalid.
        for (int attempt = 0; attempt < 200; ++attempt) {
            change();
            const QDateTime changed = QFileInfo(file).metadataChangeTime();
            if (!newest.isValid() || changed > newest) {
                newest = changed;
                return;
            }
            QThread::msleep(2);
        }
        throw std::runtime_error("the file system's change time does not move");
    }
    QDateTime newest;
    BrainListing list() const {
        // A failed listing throws, so a test never reads an empty value by mistake.
        auto listing = settled(loadBrainFiles(path()));
        if (!listing.hasValue()) throw std::runtime_error("the listing failed");
        return listing.value();
    }
};

QString info(const BrainInfoMap& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() ? QStringLiteral("<none>") : it->second;
}

QStringList names(const BrainListing& listing, const std::vector<int>& order = {}) {
    QStringList out;
    // An empty order means listing order. An empty result from visibleBrainOrder would therefore
    // print every file, which is why the Remote Control filter is checked by size.
    if (order.empty() && !listing.files.isEmpty()) {
        for (const auto& path : listing.files) out << QFileInfo(path).fileName();
    } else {
        for (int i : order) out << QFileInfo(listing.files[i]).fileName();
    }
    return out;
}

// A document whose only edge joins a user neuron to the fixed node `index`.
QByteArray documentTouching(int index, const char* extra = "") {
    // The cases expect complexity to be nodes plus edges: this document has three nodes and one
    // edge, giving 4, and Rover II has two nodes and no edges, giving 2.
    return QStringLiteral(R"({"nodes":[{"valKey":"s","index":%1},{"valKey":"u","index":15},{"valKey":"d","index":0}],)"
                          R"("edges":["u_#_s"]%2})")
        .arg(index)
        .arg(extra)
        .toUtf8();
}

}  // namespace

TEST(BrainCatalogue, AMissingOrEmptyFolderListsNothing) {
    QTemporaryDir dir;
    // A folder that does not exist is a success with empty lists, not an error.
    auto missing = settled(loadBrainFiles(dir.path() + "/nowhere"));
    ASSERT_TRUE(missing.hasValue());
    EXPECT_TRUE(missing.value().files.isEmpty());
    EXPECT_TRUE(missing.value().infos.empty());
    EXPECT_TRUE(settled(loadBrainFiles(dir.path())).value().files.isEmpty());
}

TEST(BrainCatalogue, ListsDocumentsAndLegacyFilesNewestFirstAndSkipsTheRest) {
    BrainFolder folder;
    folder.write("Old.txt", "legacy");
    folder.write("notes.json", "{}");
    folder.write("Rover@@@_@@@100.brain", "{}");
    folder.write("X.brain", "{}");
    // Only .brain and .txt files are listed, newest change time first; notes.json is skipped.
    const auto listing = folder.list();
    EXPECT_EQ(names(listing), (QStringList{"X.brain", "Rover@@@_@@@100.brain", "Old.txt"}));
    ASSERT_EQ(listing.infos.size(), 3u);

    // Touching a file's metadata makes it the newest.
    const QString old = folder.path() + "/Old.txt";
    bool groupReads = false;
    // Toggling the group-read bit changes only metadata, yet it is enough to put Old.txt first.
    folder.changeUntilNewest(old, [&] {
        groupReads = !groupReads;
        QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner | (groupReads ? QFile::ReadGroup : QFile::Permissions()));
    });
    EXPECT_EQ(names(folder.list()).first(), "Old.txt");
}

TEST(BrainCatalogue, TitlesAndDescriptionsComeFromTheNameThenFromTheDocument) {
    struct Case {
        const char* file;
        QByteArray content;
        QString title, description, complexity, tags;
    };
    // A .brain name splits into a title and a description, and a document's info block overrides
    // both. A bare name gives a default description. Broken or non-object JSON is still listed,
    // with complexity 0 and no tags key.
    const Case cases[] = {
        {"Rover@@@_@@@1700000000000000.brain", "{}", "Rover", "_", "0", ""},
        {"Rover@@@_@@@1700000000000001.brain",
         R"({"nodes":[1,2],"edges":[],"info":{"title":"Rover II","description":"follows light","timestamp":"2026-01-02T03:04:05.000"}})",
         "Rover II", "follows light", "2", ""},
        {"X.brain", R"({"nodes":[]})", "X", "Imported File", "0", ""},
        {"A@@@T@@@D.txt", "whatever", "T", "D", "<none>", "<none>"},
        {"Old.txt", "whatever", "Old", "Legacy/Imported File", "<none>", "<none>"},
        {"Broken.brain", "this is not JSON", "Broken", "Imported File", "0", "<none>"},
        {"NotObject.brain", "[1,2,3]", "NotObject", "Imported File", "0", "<none>"},
        {"Speaker.brain", documentTouching(4), "Speaker", "Imported File", "4", "Speaker"},
        {"Remote.brain", documentTouching(0, R"(,"mapRemoteControlNeuron":{"u":"A"})"), "Remote", "Imported File", "4",
         "Distance,Remote Control"},
        {"EmptyRemote.brain", documentTouching(7, R"(,"mapRemoteControlNeuron":{})"), "EmptyRemote", "Imported File",
         "4", "Motor Movement"},
        // The tags were made before the info block proved bad: they stay, complexity drops to "0".
        {"BadInfo.brain", documentTouching(10, R"(,"info":{"title":5})"), "BadInfo", "Imported File", "0",
         "LED Lights"},
    };
    for (const Case& c : cases) {
        BrainFolder folder;
        folder.write(c.file, c.content);
        const auto listing = folder.list();
        ASSERT_EQ(listing.infos.size(), 1u) << c.file;
        const auto& map = listing.infos[0];
        EXPECT_EQ(info(map, "title"), c.title) << c.file;
        EXPECT_EQ(info(map, "description"), c.description) << c.file;
        EXPECT_EQ(info(map, "complexity"), c.complexity) << c.file;
        EXPECT_EQ(info(map, "tags"), c.tags) << c.file;
    }
    BrainFolder folder;
    // The timestamp is kept exactly as written, microseconds included.
    folder.write("Stamped.brain", R"({"info":{"timestamp":"2026-01-02T03:04:05.123456"}})");
    EXPECT_EQ(info(folder.list().infos[0], "timestamp"), "2026-01-02T03:04:05.123456");
}

TEST(BrainCatalogue, ThumbnailsAreReadFromTheScreenshotAndCachedPerPath) {
    BrainFolder folder;
    const QByteArray png("\x89PNG\r\n\x1a\n-picture-bytes", 23);
    const QString base64 = folder.write("b64.brain", R"({"screenshot":")" + png.toBase64() + R"("})");
    // A number list is read as raw bytes. An empty string, a missing key, an object or a missing
    // file all give an empty value, while an unparsable document gives an error.
    const QString list = folder.write("list.brain", R"({"screenshot":[1,2,255]})");
    const QString empty = folder.write("empty.brain", R"({"screenshot":""})");
    const QString none = folder.write("none.brain", R"({"nodes":[]})");
    const QString odd = folder.write("odd.brain", R"({"screenshot":{"a":1}})");
    const QString broken = folder.write("broken.brain", "not json");

    EXPECT_EQ(settled(getImageFromText(base64)).value(), png);
    EXPECT_EQ(settled(getImageFromText(list)).value(), QByteArray("\x01\x02\xff", 3));
    for (const QString& path : {empty, none, odd, folder.path() + "/missing.brain"})
        EXPECT_TRUE(settled(getImageFromText(path)).value().isEmpty()) << path.toStdString();
    EXPECT_TRUE(settled(getImageFromText(broken)).hasError());

    BrainThumbnailCache cache;
    const auto first = settled(cache.thumbnail(base64));
    // After the file is deleted, the cached bytes still come back, which shows each path is read
    // only once.
    ASSERT_TRUE(QFile::remove(base64));
    EXPECT_EQ(settled(cache.thumbnail(base64)).value(), png) << "read once per path";
    EXPECT_TRUE(settled(cache.thumbnail(broken)).hasError());
    // Opening WriteOnly leaves the broken file empty. The cached error must still win.
    QFile(broken).open(QIODevice::WriteOnly);
    EXPECT_TRUE(settled(cache.thumbnail(broken)).hasError()) << "a failed read stays cached";
    cache.clear();
    EXPECT_FALSE(cache.contains(base64));
    // After clear, base64.brain is read again; the file is gone, so the result is empty.
    EXPECT_TRUE(settled(cache.thumbnail(base64)).value().isEmpty()) << "after clearing, the file is read again";
}

TEST(BrainCatalogue, TheVisibleOrderFiltersByEveryActiveTagAndSortsByTheTabsKey) {
    BrainFolder folder;
    folder.write("legacy.txt", "old");                                     // no complexity, no tags
    folder.write("big.brain", documentTouching(4, R"(,"info":{"title":"beta","timestamp":"2020-01-01T00:00:00.000"})"));
    folder.write("both.brain", R"({"nodes":[{"valKey":"s","index":4},{"valKey":"d","index":0},{"valKey":"u","index":15}],)"
                               R"("edges":["u_#_s","u_#_d"],"info":{"title":"Alpha","timestamp":"2024-06-01T00:00:00.000123"}})");
    folder.write("small.brain", R"({"nodes":[1],"info":{"title":"gamma"}})");
    const auto listing = folder.list();
    ASSERT_EQ(names(listing), (QStringList{"small.brain", "both.brain", "big.brain", "legacy.txt"}));

    using K = BrainSortKey;
    // Every active tag must be present: only both.brain has both Speaker and Distance.
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {"Speaker", "Distance"}, K::name, false)),
              QStringList{"both.brain"});
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {"Speaker"}, K::name, false)),
              (QStringList{"both.brain", "big.brain"}));
    EXPECT_EQ(visibleBrainOrder(listing, {"Remote Control"}, K::name, false).size(), 0u);

    // Titles decide the name order, and the legacy file's title comes from its name.
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {}, K::name, false)),
              (QStringList{"both.brain", "big.brain", "small.brain", "legacy.txt"}))
        << "Alpha, beta, gamma, legacy: case does not count";
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {}, K::name, true)),
              (QStringList{"legacy.txt", "small.brain", "big.brain", "both.brain"}));
    // Complexities are 0, 1, 4 and 5 (legacy; small with one node; big with 3+1; both with 3+2),
    // and true reverses the order.
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {}, K::complexity, false)),
              (QStringList{"legacy.txt", "small.brain", "big.brain", "both.brain"}))
        << "a legacy file counts as complexity 0";
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {}, K::complexity, true)).last(), "legacy.txt");
    // Files without a timestamp use their change time: both are newer than the stamped ones.
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {}, K::recent, false)),
              (QStringList{"small.brain", "legacy.txt", "both.brain", "big.brain"}));
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {}, K::recent, true)),
              (QStringList{"big.brain", "both.brain", "legacy.txt", "small.brain"}));
}

TEST(BrainCatalogue, AComplexityThatDoesNotParseSortsByTheFilesLength) {
    BrainFolder folder;
    BrainListing listing;
    // The listing is built by hand, so each infos entry pairs with the file at the same index.
    listing.files = {folder.write("long.brain", QByteArray(500, ' ')), folder.write("short.brain", "{}")};
    BrainInfoMap odd, plain;
    odd.insert_or_assign("complexity", "many");
    plain.insert_or_assign("complexity", "10");
    listing.infos = {odd, plain};
    // short.brain comes first either way: if the unparsable entry counts as its 500-byte length
    // against 10, or if both files go by length (2 against 500).
    EXPECT_EQ(names(listing, visibleBrainOrder(listing, {}, BrainSortKey::complexity, false)),
              (QStringList{"short.brain", "long.brain"}));
}
