#include "app/dialogs/brain_file_keeping.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include "core/foundation/app_log.h"
#include "core/foundation/ui_coroutine.h"
#include "persistence/brain_catalogue.h"

namespace lv {
namespace {

// "isSavingBrain" says the brain has a file only with this value.
constexpr int kHasFile = 10;

QString currentFileOf(const BrainStatusMap& status) {
    const auto current = status.find(QStringLiteral("currentFileName"));
    return current == status.end() ? QString() : current->second.toString();
}

bool hasFile(const BrainStatusMap& status) {
    const auto saving = status.find(QStringLiteral("isSavingBrain"));
    return saving != status.end() && saving->second.toInt() == kHasFile;
}

bool holdsStamp(const QString& file, const QByteArray& stamp) {
    return !stamp.isEmpty() && brainFileStampOf(file) == stamp;
}

// Whether the entry at `path` itself lies in `folder`: a link there to a file
// of the folder is the user's own entry, wherever it lies, and is no copy of
// the library's. Only the folder part is resolved, so the folder may be
// reached by any of its names.
bool entryLiesDirectlyIn(const QString& path, const QString& folder) {
    const QFileInfo entry(path);
    if (folder.isEmpty() || entry.isSymLink()) return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    return !canonicalFolder.isEmpty() && QFileInfo(entry.absolutePath()).canonicalFilePath() == canonicalFolder;
}

}  // namespace

QByteArray brainFileStampIn(const BrainStatusMap& status) {
    const auto stamp = status.find(kBrainFileStampKey);
    return stamp == status.end() ? QByteArray() : stamp->second.toByteArray();
}

bool LibraryFolders::holds(const QString& file) const {
    return entryLiesDirectlyIn(file, brains) || entryLiesDirectlyIn(file, examplesCache);
}

UiFuture<QString> saveKeepingOneFile(std::shared_ptr<BrainStatusMap> status, BrainFileSave save, QString title,
                                     QString description, LibraryFolders folders) {
    // Read before the save: a load during it changes what the map names.
    const QString previous = status ? currentFileOf(*status) : QString();
    const bool previousIsFile = status && hasFile(*status);
    const QByteArray previousStamp = status ? brainFileStampIn(*status) : QByteArray();
    const QString path = co_await save(title, description);
    if (path.isEmpty() || !status) co_return path;
    if (currentFileOf(*status) != previous) {
        qDebug().noquote() << QStringLiteral("Another brain was loaded during the save; ") + previous +
                                  QStringLiteral(" stays");
        co_return path;
    }
    if (previousIsFile && previous != path && folders.holds(previous) && QFileInfo(previous).isFile()) {
        // A file whose stamp was never taken is not known to be the brain's, and stays.
        if (!holdsStamp(previous, previousStamp))
            AppLog::w(QStringLiteral("The brain was saved as ") + path + QStringLiteral("; ") + previous +
                      QStringLiteral(" stays: it is no longer the file the brain was opened from or saved to"));
        // The earlier file goes only for one the library shows in its place.
        else if (!listedBrainFile(path))
            AppLog::w(QStringLiteral("The brain was saved as ") + path + QStringLiteral("; ") + previous +
                      QStringLiteral(" stays: the library would not list the new file"));
        else if (!QFile::remove(previous))
            qDebug().noquote() << QStringLiteral("err cannot remove ") + previous;
    }
    (*status)[QStringLiteral("isSavingBrain")] = kHasFile;
    (*status)[QStringLiteral("currentFileName")] = path;
    (*status)[kBrainFileStampKey] = brainFileStampOf(path);
    co_return path;
}

}  // namespace lv
