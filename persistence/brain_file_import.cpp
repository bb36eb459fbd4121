#include "persistence/brain_file_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "core/foundation/file_error.h"
#include "persistence/brain_catalogue.h"

namespace lv {
namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileError(FileError::Action::read, path, file.errorString());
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
    } catch (const BrainDocumentException& error) {
        if (error.kind() == BrainDocumentException::Kind::tooLarge || error.kind() == BrainDocumentException::Kind::empty)
            return whyABrainCannotOpen(std::current_exception());
        return QStringLiteral("it is not a brain document (%1)").arg(error.message());
    } catch (const std::exception& error) {
        return QStringLiteral("it is not a brain document (%1)").arg(QString::fromUtf8(error.what()));
    }
    return {};
}

QString whyABrainCannotOpen(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const BrainDocumentException& e) {
        if (e.kind() == BrainDocumentException::Kind::empty) return QStringLiteral("it is empty");
        if (e.kind() != BrainDocumentException::Kind::tooLarge) return e.message();
        return QStringLiteral("it is a brain too large for the robot: it has %1 neurons, and the robot runs at most %2")
            .arg(e.neurons())
            .arg(e.mostNeurons());
    } catch (...) {
        return plainErrorText(error);
    }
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
    if (!QDir().mkpath(directory)) throw FileError(FileError::Action::makeFolder, directory);
    if (liesDirectlyIn(file, directory)) return file;
    const QFileInfo source(file);
    if (!source.isFile()) throw FileError(FileError::Action::find, file);
    const QByteArray bytes = contentOf(file);

    const QString base = source.completeBaseName();
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    QString target = directory + QLatin1Char('/') + source.fileName();
    for (int n = 2;; ++n) {
        const bool taken = QFileInfo::exists(target);
        if (taken && contentOf(target) == bytes) return target;
        // A document and a legacy file of one base name are one brain's: an
        // import beside the other kind would pair two brains, and deleting
        // either card would take both.
        const QString partner = brainFilePartner(target);
        if (!taken && (partner.isEmpty() || !QFileInfo::exists(partner))) break;
        target = directory + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(n) + suffix;
    }
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
        throw FileError(FileError::Action::copy, target, copy.errorString());
    return target;
}

}  // namespace lv
