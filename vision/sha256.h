#pragma once

#include <QByteArray>
#include <QString>

namespace lv {

// SHA-256 of `bytes` as 64 lower-case hexadecimal characters: the form in which
// model manifests, firmware checks and capture records write digests.
QString sha256Hex(const QByteArray& bytes);

}  // namespace lv
