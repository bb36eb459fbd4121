#include "vision/model_package_error.h"

namespace lv {

QString visionModelPackageErrorCodeName(VisionModelPackageErrorCode code) {
    switch (code) {
    case VisionModelPackageErrorCode::invalidManifest: return QStringLiteral("invalidManifest");
    case VisionModelPackageErrorCode::hashMismatch: return QStringLiteral("hashMismatch");
    case VisionModelPackageErrorCode::shapeMismatch: return QStringLiteral("shapeMismatch");
    case VisionModelPackageErrorCode::classCountMismatch: return QStringLiteral("classCountMismatch");
    }
    return QStringLiteral("invalidManifest");
}

QString toString(VisionModelPackageErrorCode code) {
    return QStringLiteral("VisionModelPackageErrorCode.") + visionModelPackageErrorCodeName(code);
}

VisionModelPackageException::VisionModelPackageException(VisionModelPackageErrorCode code, QString message)
    : std::runtime_error(QStringLiteral("VisionModelPackageException(%1): %2")
                             .arg(visionModelPackageErrorCodeName(code), message)
                             .toStdString()),
      code_(code),
      message_(std::move(message)) {}

QString VisionModelPackageException::toString() const { return QString::fromStdString(what()); }

QString VisionModelPackageException::userMessage() const {
    return QStringLiteral("Object detection is unavailable because its model package failed validation (%1).")
        .arg(visionModelPackageErrorCodeName(code_));
}

}  // namespace lv
