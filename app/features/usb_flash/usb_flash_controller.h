#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/features/usb_flash/usb_firmware_file_picker.h"
#include "app/features/usb_flash/usb_flash_view_state.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"
#include "robot/usb_flash/usb_bundled_firmware.h"
#include "robot/usb_flash/usb_flasher.h"
#include "robot/usb_flash/usb_robot_discovery.h"

namespace lv {

// The state machine behind the USB repair dialog: it checks the official
// firmware, finds robots, examines a file of the user's, runs one flash at a
// time on a watched transport and ends in success, a failure the user can act
// on, or a cancellation. Everything runs on the UI thread; every asynchronous
// step re-checks, after each wait, that it is still the latest before it
// changes what is shown.
class UsbFlashController final : public QObject {
    Q_OBJECT

public:
    using OfficialLoader = std::function<UiFuture<UsbOfficialFirmware>()>;
    using FilePicker = std::function<UiFuture<std::optional<UsbPickedFile>>()>;
    using FlasherMaker = std::function<std::unique_ptr<UsbFlasher>(UsbFlashTransport&)>;

    // The longest a stop waits for the port to be released.
    static constexpr int kStopCloseTimeoutMs = 5000;

    struct Services {
        std::shared_ptr<const UsbFlashPlatform> platform = std::make_shared<DesktopUsbFlashPlatform>();
        OfficialLoader loadOfficial = [] { return loadUsbOfficialFirmware(); };
        FilePicker pickFile;  // required
        FlasherMaker makeFlasher = [](UsbFlashTransport& transport) { return std::make_unique<UsbFlasher>(transport); };
        TimerFactory* timers = &TimerFactory::system();
    };

    explicit UsbFlashController(Services services, QObject* parent = nullptr);
    ~UsbFlashController() override;

    const UsbFlashViewState& state() const { return state_; }
    bool isFlashing() const { return isFlashing_; }
    bool isStopping() const { return isStopping_; }
    // A flash runs and has begun to change what the robot stores.
    bool hasWritingBegun() const;
    const std::vector<UsbRobotOption>& robots() const { return robots_; }
    const std::optional<UsbRobotOption>& selectedRobot() const { return selectedRobot_; }
    bool hasCustomPlan() const { return customPlan_.has_value(); }
    bool hasOfficialFirmware() const { return officialFirmware_.has_value(); }

    // Once: load and check the official firmware; every time: rescan().
    UiFuture<void> start();
    UiFuture<void> rescan();
    // After a failed or stopped flash: searches again, keeping a chosen file.
    UiFuture<void> tryAgain();
    void selectRobot(const UsbRobotOption& robot);
    void showRobotList();
    UiFuture<void> chooseFile();
    UiFuture<void> confirmCustomFile();
    void cancelCustomFile();
    UiFuture<void> flashOfficial();
    void backToReady();
    // Shows the stopped state at once, then releases the port (at most 5 s).
    UiFuture<void> stop();
    // Stops a running flash without waiting and publishes nothing more.
    void dispose();

signals:
    void changed();

private:
    struct FlashRun;

    void set(UsbFlashViewState state);
    UsbFlashReady ready(const UsbRobotOption& robot) const;
    void clearCustomFile();
    void showCustomWarning(const UsbRobotOption& robot);
    UiFuture<void> flash(UsbRobotOption robot, UsbFlashPlan plan, QString label);
    void showScan(const UsbRobotScan& scan);
    void showChoosingFile(const UsbRobotOption& robot);
    void showPickedFile(const UsbRobotOption& robot, const std::optional<UsbPickedFile>& picked);
    void showProgress(UsbFlashStage stage, double fraction, const QString& label);
    void showOutcome(const UsbRobotOption& robot, const QString& label, const UsbFlashResult& result, bool portGone);
    void showStopped(const std::optional<UsbRobotOption>& robot, std::optional<UsbFlashPhase> phase);

    Services services_;
    UsbFlashViewState state_ = UsbFlashSearching{};
    std::optional<UsbOfficialFirmware> officialFirmware_;
    std::optional<QString> officialFirmwareProblem_;
    bool carriesNoOfficialFirmware_ = false;  // as built, not a failed check
    bool started_ = false;
    std::vector<UsbRobotOption> robots_;
    std::optional<UsbRobotOption> selectedRobot_;
    std::optional<UsbFlashPlan> customPlan_;
    std::optional<QString> customFileName_;
    std::optional<QString> customMessage_;
    bool retryingCustomFile_ = false;  // the next robot found is offered the kept file
    std::shared_ptr<FlashRun> currentRun_;
    int attempt_ = 0;
    int scanEpoch_ = 0;  // a scan that a newer one overtook is dropped
    int fileEpoch_ = 0;  // likewise a file choice
    bool isFlashing_ = false;
    bool disposed_ = false;
    bool isStopping_ = false;
};

}  // namespace lv
