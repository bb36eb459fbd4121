#include "persistence/brain_file_store.h"

#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "core/brain_codec/brain_document_format.h"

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
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw std::runtime_error(("cannot write " + path + ": " + reason).toStdString());
    }
    if (beforeCommit) beforeCommit();
    if (!file.commit()) throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
}

}  // namespace lv
