#include "vision/model_package_error.h"

namespace lv {

QString visionModelPackageErrorCodeName(VisionModelPackageErrorCode code) {
    switch (code) {
    case VisionModelPackageErrorCode::invalidManifest: return QStringLiteral("invalidManifest");
    case VisionModelPackageErrorCode::hashMismatch: return QStringLiteral("hashMismatch");
    case VisionModelPackageErrorCode::shapeMismatch: return QStringLiteral("shapeMismatch");
    case VisionModelPackageErrorCode::classCountMismatch: return QStringLiteral("classCountMismatch");
    case VisionModelPackageErrorCode::modelRefused: return QStringLiteral("modelRefused");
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
    // Set-up converts the package again whenever an installed file is not the
    // one the manifest declares, so it is the remedy for each of these. The
    // detector reads its package once, when the app starts: a repair made while
    // the app runs is seen after a restart, so the sentence says so.
    switch (code_) {
    case VisionModelPackageErrorCode::hashMismatch:
        return QStringLiteral("The object detector's model is damaged, so objects cannot be seen. "
                              "Run scripts/setup to repair it, then start this app again.");
    case VisionModelPackageErrorCode::modelRefused:
        return QStringLiteral("The object detector's model is not one this app can run, so objects cannot be seen. "
                              "Run scripts/setup to replace it, then start this app again.");
    case VisionModelPackageErrorCode::shapeMismatch:
    case VisionModelPackageErrorCode::classCountMismatch:
        return QStringLiteral("The object detector's model does not fit this app, so objects cannot be seen. "
                              "Run scripts/setup to replace it, then start this app again.");
    case VisionModelPackageErrorCode::invalidManifest: break;
    }
    return QStringLiteral("The object detector's model package cannot be read, so objects cannot be seen. "
                          "Run scripts/setup to repair it, then start this app again.");
}

}  // namespace lv
