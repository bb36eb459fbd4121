#include "persistence/brain_file_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "core/brain_codec/brain_document_reader.h"

namespace lv {
namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(("cannot read " + path).toStdString());
    return file.readAll();
}

}  // namespace

QString whyNotABrainDocument(const QString& path) {
    // Far above the largest brain the engine can hold, thumbnail included.
    constexpr qint64 kLargestBrainFile = 64 * 1024 * 1024;
    QFile file(path);
    if (file.size() > kLargestBrainFile) return QStringLiteral("it is too large to be a brain");
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("it cannot be read");
    const QByteArray bytes = file.readAll();
    try {
        // The window size only shapes positions, never whether a document is accepted.
        readBrainDocument(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 1200.0, 800.0);
    } catch (const std::exception& error) {
        return QStringLiteral("it is not a brain document (%1)").arg(QString::fromUtf8(error.what()));
    }
    return {};
}

bool liesDirectlyIn(const QString& path, const QString& folder) {
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty()) return false;
    const QFileInfo file(path);
    const QString parent = file.exists() ? QFileInfo(file.canonicalFilePath()).absolutePath()
                                         : QFileInfo(file.absolutePath()).canonicalFilePath();
    return parent == canonicalFolder;
}

QString copyBrainFileToDirectory(const QString& file, const QString& directory) {
    if (!QDir().mkpath(directory)) throw std::runtime_error(("cannot create " + directory).toStdString());
    if (liesDirectlyIn(file, directory)) return file;
    const QFileInfo source(file);
    if (!source.isFile()) throw std::runtime_error(("no such file: " + file).toStdString());
    const QByteArray bytes = contentOf(file);

    const QString base = source.completeBaseName();
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    QString target = directory + QLatin1Char('/') + source.fileName();
    for (int n = 2; QFileInfo::exists(target); ++n) {
        if (contentOf(target) == bytes) return target;
        target = directory + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(n) + suffix;
    }
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
        throw std::runtime_error(("cannot copy " + file + " to " + target).toStdString());
    return target;
}

}  // namespace lv
