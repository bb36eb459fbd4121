#include "persistence/brain_file_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "core/foundation/file_error.h"
#include "persistence/brain_catalogue.h"
#include "persistence/brain_file_store.h"

namespace lv {
namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileError(FileError::Action::read, path, file.errorString());
    return file.readAll();
}

// What the plain file at `path` holds; nothing for any other entry there (a
// link, broken or not, a folder, a pipe), which is never opened, so a pipe
// never holds the import up waiting for a writer.
std::optional<QByteArray> plainFileContent(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0 || !S_ISREG(seen.st_mode)) return std::nullopt;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat opened {};
    QFile file;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != seen.st_ino ||
        opened.st_dev != seen.st_dev || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

// The name a chosen file comes in under, as base and ending: one My Brains
// lists, so an import never leaves a brain without a card. Leading dots go
// (".hidden.brain" comes in as "hidden.brain"), an ending in other capitals
// is written as the library reads it ("Robot.BRAIN", "Robot.brain"), and a
// name of neither kind becomes a document's ("robot", "robot.brain").
std::pair<QString, QString> listedNameFor(const QString& chosen) {
    QString ending = QStringLiteral(".brain");
    QString base = chosen;
    for (const QString& kind : {QStringLiteral(".brain"), QStringLiteral(".txt")}) {
        if (!chosen.endsWith(kind, Qt::CaseInsensitive)) continue;
        ending = kind;
        base.chop(kind.size());
        break;
    }
    while (base.startsWith(QLatin1Char('.'))) base.remove(0, 1);
    if (base.isEmpty()) base = QStringLiteral("Imported");
    return {base, ending};
}

// Removes the temporary file a copy was written to, and says why the copy failed.
[[noreturn]] void dropTemporary(const QByteArray& temporary, const QString& target, int error) {
    ::unlink(temporary.constData());
    throw FileError(FileError::Action::copy, target, QString::fromLocal8Bit(std::strerror(error)));
}

// Writes `bytes` as a new plain file at `target`, whole or not at all, never
// through a link and never over anything standing there: the bytes go to a
// hidden temporary file beside it first, which then takes the name only while
// no entry holds it. False when the name was taken in the meantime.
bool placeNewFile(const QString& target, const QByteArray& bytes) {
    const QString folder = QFileInfo(target).path();
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(folder + QStringLiteral("/.import-%1.part")
                                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw FileError(FileError::Action::copy, target, QString::fromLocal8Bit(std::strerror(errno)));
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : EIO;
            ::close(fd);
            dropTemporary(temporary, target, error);
        }
        done += wrote;
    }
    const int unsynced = ::fsync(fd) == 0 ? 0 : errno;
    const int unclosed = ::close(fd) == 0 ? 0 : errno;
    if (unsynced || unclosed) dropTemporary(temporary, target, unsynced ? unsynced : unclosed);

    const QByteArray name = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        // A file system without a rename that refuses to replace: a hard link refuses a taken name as well.
        if (::link(temporary.constData(), name.constData()) == 0) {
            ::unlink(temporary.constData());
            return true;
        }
        error = errno;
    }
    if (error != EEXIST) dropTemporary(temporary, target, error);
    ::unlink(temporary.constData());
    return false;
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
    if (liesDirectlyIn(file, directory) && listedBrainFile(file)) return file;
    if (!QFileInfo(file).isFile()) throw FileError(FileError::Action::find, file);
    const QByteArray bytes = contentOf(file);

    const auto [base, ending] = listedNameFor(QFileInfo(file).fileName());
    constexpr int kMostTries = 10000;
    for (int n = 1; n <= kMostTries; ++n) {
        const QString target =
            directory + QLatin1Char('/') + base + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + ending;
        if (entryExists(target)) {
            if (plainFileContent(target) == bytes) return target;
            continue;
        }
        // A document and a legacy file of one base name are one brain's: an
        // import beside the other kind would pair two brains, and deleting
        // either card would take both.
        if (entryExists(brainFilePartner(target))) continue;
        if (placeNewFile(target, bytes)) return target;
    }
    throw FileError(FileError::Action::copy, directory + QLatin1Char('/') + base + ending,
                    QStringLiteral("every name is taken"));
}

}  // namespace lv
