#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/foundation/asset_bundle.h"
#include "core/foundation/ui_future.h"
#include "robot/robot_ota_capability.h"

namespace lv {

// (the receiver advertisement, see robot_ota_capability.h)

inline constexpr const char* kRobotFirmwareManifestAsset = "assets/firmware/ota-layout-manifest.json";
inline constexpr const char* kRobotFirmwareImageAsset = "assets/firmware/lumenvole-V1.2.0.bin";
inline const QString kCarriedFirmwareVersion = QStringLiteral("V1.2.0");
// What a Wi-Fi update reports when the application ships no firmware image.
inline const QString kNoCarriedFirmwareText = QStringLiteral("This build carries no official robot firmware.");

// An argument that a firmware value cannot be built from; `name` is the argument's.
class RobotFirmwareArgumentException : public std::invalid_argument {
public:
    RobotFirmwareArgumentException(QString name, QString message)
        : std::invalid_argument(message.toStdString()), name(std::move(name)), message(std::move(message)) {}
    QString name;
    QString message;
};

// A firmware manifest or image that is not what the application may ship.
class RobotFirmwareFormatException : public std::runtime_error {
public:
    explicit RobotFirmwareFormatException(const QString& message)
        : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

// "V", then three decimal numbers separated by "." and nothing else.
bool isRobotFirmwareVersionText(const QString& version);

// One firmware application image, its version and SHA-256 (64 lower-case hex).
class RobotFirmwareImage {
public:
    // Throws RobotFirmwareArgumentException for a version that is not V<n>.<n>.<n> or no bytes.
    RobotFirmwareImage(QString version, QByteArray bytes);

    const QString& version() const { return version_; }
    const QByteArray& bytes() const { return bytes_; }
    const QString& sha256() const { return sha256_; }
    std::optional<QString> buildId() const;

private:
    QString version_;
    QByteArray bytes_;
    QString sha256_;
};

class RobotFirmwareImageSource {
public:
    virtual ~RobotFirmwareImageSource() = default;
    virtual UiFuture<RobotFirmwareImage> load() = 0;
};

// The image the application carries, checked against its layout manifest.
class BundledRobotFirmwareImageSource final : public RobotFirmwareImageSource {
public:
    explicit BundledRobotFirmwareImageSource(std::shared_ptr<AssetBundle> assets) : assets_(std::move(assets)) {}
    UiFuture<RobotFirmwareImage> load() override;

    struct Manifest {
        QString firmwareVersion;
        qint64 otaSlotBytes = 0;
        qint64 programBytes = 0;
        QString programSha256;
    };
    // Throws RobotFirmwareFormatException with the first rule the text breaks.
    static Manifest parseManifest(const QByteArray& text);
    // Throws RobotFirmwareFormatException when the image does not match the manifest.
    static RobotFirmwareImage checkImage(const Manifest& manifest, const QByteArray& bytes);

private:
    std::shared_ptr<AssetBundle> assets_;
};

enum class RobotOtaIneligibility { disconnected, legacyProtocol, receiverUnavailable, batteryTooLow, imageSourceUnavailable };

// Whether a Wi-Fi update may start, and if not, why.
struct RobotOtaEligibility {
    std::optional<RobotOtaIneligibility> reason;
    bool isEligible() const { return !reason; }

    // `hasFirmwareImage`: the application has an image it may install.
    static RobotOtaEligibility evaluate(int batteryPercent, const std::optional<RobotOtaCapability>& capability,
                                        bool isConnected, const QString& firmwareVersion, int protocolVersion,
                                        bool hasFirmwareImage);
};

// The version's three numbers when it is a firmware version text at or after 1.2.0.
bool isRobotFirmwareAtLeastV120(const QString& version);

}  // namespace lv
