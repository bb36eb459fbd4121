#pragma once

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/change_notifier.h"
#include "app/controllers/developer_options_controller.h"
#include "app/features/firmware_badge/robot_firmware_badge_presentation.h"
#include "app/services/capture_service.h"
#include "core/foundation/clock.h"
#include "core/foundation/frame_scheduler.h"
#include "core/foundation/ui_future.h"
#include "robot/robot_firmware_image.h"
#include "robot/robot_ota_client.h"

namespace lv {

// The badge's values as the page build gives them.
struct RobotFirmwareBadge {
    QString appVersion;
    int batteryPercent = 0;
    QString buildNumber;
    std::shared_ptr<CaptureService> captureService;
    // Firmware version texts the page has received from the robot.
    int robotMessageCount = 0;
    std::shared_ptr<RobotFirmwareImageSource> firmwareImageSource;
    // The robot's firmware version while connected, else "".
    QString firmwareVersion;
    std::shared_ptr<ChangeNotifier> liveTuningFeatureFlag;
    // True, false, or none when it cannot tell.
    std::function<UiFuture<std::optional<bool>>()> isOnRobotNetwork;
    std::function<UiFuture<void>()> prepareRobotForUpdate;
    std::function<UiFuture<void>()> reconnectAfterUpdate;
    std::shared_ptr<RobotOtaClient> otaClient;
    int protocolVersion = 1;
    bool robotConnected = false;
};

// The badge's state and the whole Wi-Fi update flow: probing the receiver,
// eligibility, confirmation, quieting the robot, the upload under a Wi-Fi
// watch, the wait for the restarted robot's hello, and its install receipt.
// Stale work is recognised by generation numbers, never cancelled.
class RobotFirmwareBadgeState final : public QObject {
    Q_OBJECT
public:
    static inline const QString kExpectedVersion = kCarriedFirmwareVersion;
    static constexpr int kPrepareWaitMs = 300;
    static constexpr int kUploadNetworkCheckMs = 2000;
    static constexpr int kNetworkCheckLimitMs = 1000;
    static constexpr int kFirstReconnectMs = 8000;
    static constexpr int kReconnectEveryMs = 4000;
    static constexpr int kHelloTimeoutMs = 30000;

    struct Environment {
        TimerFactory* timers = nullptr;
        const Clock* clock = nullptr;
        // "After the next frame"; a zero timer when none.
        FrameScheduler* frames = nullptr;
        QSettings* prefs = nullptr;
        // Shows the confirmation dialog; true for Update.
        std::function<UiFuture<bool>(int batteryPercent)> confirmUpdate;
    };

    RobotFirmwareBadgeState(RobotFirmwareBadge badge, Environment environment, QObject* parent = nullptr);
    ~RobotFirmwareBadgeState() override;

    void initState();
    void didUpdateWidget(RobotFirmwareBadge badge);
    void dispose();

    const RobotFirmwareBadge& badge() const { return badge_; }
    RobotFirmwareBadgePresentation presentation() const;
    RobotOtaEligibility otaEligibility() const;
    bool couldAdvertiseOta() const;
    bool isLegacyRobot() const;
    DeveloperOptionsController& developerOptions() { return *developerOptions_; }
    // False until the controller exists and has read the preference.
    bool developerOptionsEnabled() const { return developerOptions_ && developerOptions_->enabled(); }

    UiFuture<void> probeOtaReceiver();
    void startFirmwareUpdate();
    // The version badge was tapped; answers true when developer options just
    // came on, and then announces "Developer options enabled" while the badge is shown.
    UiFuture<bool> handleBadgeTap();
    // The developer card's entries.
    UiFuture<void> disableDeveloperOptions();
    // Opens the data capture dialog over `parent` on the badge's capture service; does not wait for it.
    void openDataCapture(QWidget* parent);

    bool updating() const { return updating_; }
    bool probing() const { return probingOta_; }
    double updateProgress() const { return updateProgress_; }
    const std::optional<QString>& statusText() const { return statusText_; }
    bool showUsbRepairHint() const { return showUsbRepairHint_; }
    const std::optional<RobotOtaCapability>& otaCapability() const { return otaCapability_; }
    const std::optional<QString>& pendingFirmwareVersion() const { return pendingFirmwareVersion_; }
    const std::optional<QString>& appImageBuildId() const { return appImageBuildId_; }
    bool hasFreshMatchingFirmwareHello() const;

signals:
    // A field the view shows changed: rebuild.
    void changed();
    // A short message for the page to show for a moment.
    void transientMessage(const QString& text);

private:
    bool mounted() const { return !disposed_; }
    void refresh() { emit changed(); }
    void afterNextFrame(std::function<void()> action);
    void resolveBundledBuildId();
    void beginUpdate(const RobotOtaCapability& before);
    void uploadImage(int generation, const RobotFirmwareImage& image, const RobotOtaCapability& baseline);
    void failUpdateWith(int generation, std::exception_ptr error);
    bool isUploadPhase(int generation) const;
    void scheduleUploadNetworkCheck(int generation);
    void checkRobotNetworkDuringUpload(int generation);
    bool shouldWaitForHelloAfterUploadError(std::exception_ptr error) const;
    void awaitFirmwareHello(const RobotFirmwareImage& image, const RobotOtaCapability& baseline);
    void scheduleFirmwareReconnect(int delayMs);
    void attemptFirmwareReconnect();
    UiFuture<std::optional<bool>> checkRobotNetwork();
    void handleFirmwareConfirmationTimeout();
    void confirmInstallReceipt();
    void completeFirmwareUpdate();
    void failFirmwareUpdate(const QString& text);
    void clearPendingFirmwareUpdate();

    RobotFirmwareBadge badge_;
    Environment env_;
    std::unique_ptr<DeveloperOptionsController> developerOptions_;
    int developerListener_ = 0;
    int liveTuningListener_ = 0;
    bool disposed_ = false;

    std::optional<RobotOtaCapability> otaCapability_;
    std::exception_ptr otaProbeError_;
    bool probingOta_ = false;
    bool updating_ = false;
    double updateProgress_ = 0.0;
    std::optional<QString> statusText_;
    bool showUsbRepairHint_ = false;
    std::optional<QString> pendingFirmwareVersion_;
    std::optional<int> helloMessageBaseline_;
    std::optional<qint64> pendingInstallGeneration_;
    std::optional<QString> pendingImageSha256_;
    std::optional<QString> pendingBuildId_;
    bool receiptCheckInFlight_ = false;
    std::optional<QString> appImageBuildId_;
    // Whether the image source gave an image; none until it has answered.
    std::optional<bool> hasFirmwareImage_;
    bool appImageBuildIdRequested_ = false;
    std::unique_ptr<TimerHandle> reconnectTimer_;
    std::unique_ptr<TimerHandle> confirmationTimer_;
    std::unique_ptr<TimerHandle> uploadNetworkTimer_;
    std::vector<std::unique_ptr<TimerHandle>> frameTimers_;
    int probeGeneration_ = 0;
    int updateGeneration_ = 0;
};

// The error's text form as the badge reports it.
QString robotFirmwareErrorText(std::exception_ptr error);

}  // namespace lv
