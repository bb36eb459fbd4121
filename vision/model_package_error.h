#pragma once

#include <QString>
#include <stdexcept>

namespace lv {

enum class VisionModelPackageErrorCode {
    invalidManifest,     // the manifest or model file could not be read, parsed or accepted
    hashMismatch,        // the model file's digest differs from the declared one
    shapeMismatch,       // declared or live tensor shapes or element types break the contract
    classCountMismatch,  // class list and channel arithmetic disagree
    modelRefused,        // the model file is the declared one, but the runtime cannot run it
};

// "invalidManifest", ...
QString visionModelPackageErrorCodeName(VisionModelPackageErrorCode code);
// "VisionModelPackageErrorCode.invalidManifest", ...
QString toString(VisionModelPackageErrorCode code);

// Every failure of the model package and of the detector's model load.
class VisionModelPackageException : public std::runtime_error {
public:
    VisionModelPackageException(VisionModelPackageErrorCode code, QString message);

    VisionModelPackageErrorCode code() const { return code_; }
    const QString& message() const { return message_; }
    // "VisionModelPackageException(<code>): <message>"
    QString toString() const;
    // What the design page shows when object detection cannot start: the
    // cause in plain words and what the user can do about it.
    QString userMessage() const;

private:
    VisionModelPackageErrorCode code_;
    QString message_;
};

}  // namespace lv
