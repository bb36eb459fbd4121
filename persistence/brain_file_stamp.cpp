/*
 * Digests brain files with SHA-256, from bytes in memory or read from a path, so both stamps
 * compare equal for identical content.
 */
#include "persistence/brain_file_stamp.h"

#include <QCryptographicHash>
#include <QFile>

namespace lv {

QByteArray brainFileStamp(const QByteArray& contents) {
    return QCryptographicHash::hash(contents, QCryptographicHash::Sha256);
}

QByteArray brainFileStampOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The file is hashed as it is read, and a read that fails mid-way gives an empty stamp, as an
    // unopenable file does.
    if (!hash.addData(&file)) return {};
    return hash.result();
}

}  // namespace lv
