#include "persistence/brain_file_store.h"

#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "core/brain_codec/brain_document_format.h"
#include "core/foundation/file_error.h"

namespace lv {

QString brainsFolderIn(const QString& documents) { return documents + QStringLiteral("/lumenvole/text"); }

QString brainFileName(const QString& title, std::int64_t saveMicros) {
    return sanitizeBrainTitle(title) + QStringLiteral("@@@_@@@") + QString::number(saveMicros) +
           QStringLiteral(".brain");
}

QString newBrainFilePath(const QString& folder, const QString& title, std::int64_t& saveMicros) {
    QString path = folder + QLatin1Char('/') + brainFileName(title, saveMicros);
    while (QFileInfo::exists(path)) path = folder + QLatin1Char('/') + brainFileName(title, ++saveMicros);
    return path;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, const std::function<void()>& beforeCommit) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(FileError::Action::write, path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileError(FileError::Action::write, path, reason);
    }
    if (beforeCommit) beforeCommit();
    if (!file.commit()) throw FileError(FileError::Action::write, path, file.errorString());
}

}  // namespace lv
