/*
 * Hashes bytes with SHA-256 through Qt and returns the lower-case hex digest.
 */
#include "vision/sha256.h"

#include <QCryptographicHash>

namespace lv {

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace lv
