#pragma once

#include <QByteArray>
#include <QString>

namespace lv {

// What a brain file held, as a digest of its bytes: taken when a file is read
// (a load, a save, the library's listing) and compared before the file is
// removed, so a file that another brain has replaced since is never removed
// in its stead.
QByteArray brainFileStamp(const QByteArray& contents);
// Empty when the file cannot be read.
QByteArray brainFileStampOf(const QString& path);

}  // namespace lv
