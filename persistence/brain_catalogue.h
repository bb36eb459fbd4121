#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "core/foundation/ui_future.h"
#include "persistence/example_brain_loader.h"

// What the brain library lists: the user's brain files newest first with the
// title, description, complexity and feature tags of each, their thumbnails,
// and the filtered and sorted order the library shows them in.
namespace lv {

// The seven feature tags, which are also the library's filters, in order.
const QStringList& brainFeatureTags();

// The library's sort keys, as the library stores them.
enum class BrainSortKey { recent = 0, name = 1, complexity = 2 };

// The brain files of one tab and, at the same positions, their info maps and
// what each file held when it was listed (see brainFileStamp; empty where it
// could not be read, and for the example brains, which are never removed).
struct BrainListing {
    QStringList files;
    std::vector<BrainInfoMap> infos;
    std::vector<QByteArray> stamps;
};

// A brain file's base name: its file name less its last ending, ".brain" or
// ".txt" ("Robot.txt.brain" gives "Robot.txt"). A document and a legacy file
// of the same base name are one brain's two files.
QString brainFileBaseName(const QString& path);
// The other file of the same base name beside `path`: the legacy ".txt" of a
// ".brain" document and the other way round; empty for a file of neither kind.
QString brainFilePartner(const QString& path);
// `path` when no entry of any kind (a file, a link, a folder) holds its
// partner's name; else the first "base (2)", "base (3)"... of its ending
// beside it whose name and partner's name are both free, so a new file there
// never pairs with a brain it does not belong to.
QString unpairedBrainFilePath(const QString& path);

// The title and description that a brain file's name gives it (documents
// saved as title, "@@@_@@@", time; legacy ".txt" files as id, "@@@", title,
// "@@@", description).
BrainInfoMap brainInfoFromFileName(const QString& path);
// The info map the library lists for the brain file at `path` holding
// `content`: a document's own title and description where its "info" gives
// them, else those of its name; a document that does not parse has
// complexity "0". Legacy ".txt" files are named by their file name alone.
BrainInfoMap brainFileInfo(const QString& path, const QString& content);

// Whether a listing of its folder shows the file at `path`: a file there, not
// hidden, a ".brain" document or a legacy ".txt" file.
bool listedBrainFile(const QString& path);

// Lists `folder` (not recursively): ".brain" documents and legacy ".txt"
// files, newest change first, each with its info map and stamp. A document that cannot
// be read keeps its name-derived title and description with complexity "0";
// other files are skipped. A missing folder lists nothing.
UiFuture<BrainListing> loadBrainFiles(const QString& folder);

// The thumbnail stored in a document's "screenshot": Base64 text or a list of
// byte values; empty for anything else.
QByteArray decodeScreenshot(const QString& documentText);
// The thumbnail bytes of the brain file at `path`: empty when no file is
// there or it holds none; fails when the file cannot be read or is not a JSON object.
UiFuture<QByteArray> getImageFromText(const QString& path);

// Thumbnails by path, read once for the life of the process: every later
// request for a path, settled or not, gets the first request's result.
class BrainThumbnailCache {
public:
    UiFuture<QByteArray> thumbnail(const QString& path);
    void clear() { entries_.clear(); }
    bool contains(const QString& path) const { return entries_.count(path) != 0; }

private:
    std::map<QString, UiFuture<QByteArray>> entries_;
};

// The positions of `listing` that carry every tag of `filters`, sorted by
// `key` ("Recent": newest first, "Name (A-Z)": ascending, "Complexity":
// ascending; `reversed` turns each round). Bad values never fail: a timestamp
// that does not parse falls back to the file's change time, a complexity that
// does not parse to the file's length.
std::vector<int> visibleBrainOrder(const BrainListing& listing, const QStringList& filters, BrainSortKey key,
                                   bool reversed);

}  // namespace lv
