/*
 * Runs the USB repair dialog's state machine: it loads the official firmware once, scans for
 * robots, checks a file the user picks, runs a flash and turns its result into a view state. Each
 * asynchronous step holds a QPointer to the controller and a counter (scanEpoch_, fileEpoch_ or
 * attempt_) across its waits, and drops its result if the controller is gone, disposed, or a newer
 * step has bumped that counter. Every visible change goes through set(), which publishes nothing
 * after dispose(). A flash's transport, watch and flasher live in one shared FlashRun held by
 * currentRun_ and by the flash coroutine; stop() takes the controller's share and closes the port,
 * and the coroutine lets go of its share on a later event-loop turn.
 */
#include "app/features/usb_flash/usb_flash_controller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

#include "core/foundation/error_text.h"
#include "core/foundation/ui_coroutine.h"
#include "robot/usb_flash/serial_usb_flash_transport.h"
#include "robot/usb_flash/usb_user_firmware.h"

namespace lv {

// The transport and flasher of one flash. Shared by the flash and a stop, and
// kept until the flasher has returned, whatever happens to the controller.
struct UsbFlashController::FlashRun {
    // Members are destroyed in reverse order, so the flasher goes first, then the watch, and the
    // transport it refers to goes last.
    std::unique_ptr<UsbFlashTransport> transport;
    std::unique_ptr<WatchedUsbFlashTransport> watched;
    std::unique_ptr<UsbFlasher> flasher;
};

namespace {

void console(const QString& line) { qDebug().noquote() << line; }

// Lets go of `value` on a later turn of the event loop: a flasher must not be
// destroyed inside the continuation of its own run.
template <class T>
void releaseLater(std::shared_ptr<T> value) {
    // Without an application object the lambda is never queued, so the last reference drops when
    // this function returns.
    if (!value) return;
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [value = std::move(value)]() mutable { value.reset(); }, Qt::QueuedConnection);
}

// `work`, or nothing after `timeoutMs`; neither outcome is an error.
UiFuture<void> atMost(UiFuture<void> work, int timeoutMs, TimerFactory& timers) {
    UiPromise<void> done;
    // The handle sits in a shared slot so that the settle callback can drop the timer once the
    // work has ended.
    auto timer = std::make_shared<std::unique_ptr<TimerHandle>>();
    *timer = timers.singleShot(timeoutMs, [done]() mutable { done.setValue(); });
    // Both the timer and the work settle `done`; whichever comes first ends the wait.
    work.onSettled([done, timer]() mutable {
        done.setValue();
        timer->reset();
    });
    return done.future();
}

UsbFlashFailure transportFailure(QString message, std::optional<UsbFlashPhase> phase) {
    UsbFlashFailure failure;
    failure.kind = UsbFlashFailureKind::transportError;
    failure.message = std::move(message);
    failure.phase = phase;
    return failure;
}

// The scan carries no robots, so showScan shows the no-robot state with this message.
UsbRobotScan failedScan(std::exception_ptr failure) {
    UsbRobotScan scan;
    scan.message = QStringLiteral("The app could not look for robots (") + errorText(failure) + QStringLiteral(").");
    return scan;
}

const QString kOfficialUnavailable = QStringLiteral(
    "The official firmware inside this app could not be checked, so it can't be installed. Reinstall the app, or "
    "contact Tallgrass Labs support.");

const QString kNoOfficialFirmware = QStringLiteral(
    "This build of the app carries no official robot firmware, so there is none to install. You can still install a "
    "firmware file of your own.");

// Called only with a non-null failure: rethrowing a null exception_ptr is undefined.
bool isNoOfficialFirmware(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UsbNoOfficialFirmwareException&) {
        return true;
    } catch (...) {
        // Any other exception type means the check failed, not that the build carries no firmware.
        return false;
    }
}

}  // namespace

UsbFlashController::UsbFlashController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

UsbFlashController::~UsbFlashController() {
    // Torn down without dispose(): the port of a running flash is still let go.
    if (!disposed_) dispose();
}

// False once stop() has taken currentRun_, even while the flasher is still winding down.
bool UsbFlashController::hasWritingBegun() const {
    return isFlashing_ && currentRun_ && currentRun_->watched && usbFlashWritingBegun(currentRun_->watched->phase());
}

void UsbFlashController::set(UsbFlashViewState state) {
    // This is how dispose() keeps late coroutine results from reaching the view.
    if (disposed_) return;
    state_ = std::move(state);
    emit changed();
}

UsbFlashReady UsbFlashController::ready(const UsbRobotOption& robot) const {
    UsbFlashReady ready;
    ready.robot = robot;
    if (officialFirmware_) ready.official = officialFirmware_->info;
    ready.officialAvailable = officialFirmware_.has_value();
    ready.officialProblem = officialFirmwareProblem_;
    // Counts the robots of the last scan, so a user with one robot has no list to go back to.
    ready.canPickAnother = robots_.size() > 1;
    return ready;
}

void UsbFlashController::clearCustomFile() {
    // Also drops the retry flag, so a later rescan does not wait to offer a file that is gone.
    retryingCustomFile_ = false;
    customPlan_.reset();
    customFileName_.reset();
    customMessage_.reset();
}

void UsbFlashController::showCustomWarning(const UsbRobotOption& robot) {
    set(UsbFlashCustomWarning{robot, customFileName_.value_or(QString()), customMessage_.value_or(QString()),
                              officialFirmware_.has_value()});
}

UiFuture<void> UsbFlashController::tryAgain() {
    // A file the user chose is offered again once the robot is found, not dropped.
    const bool keepFile = customPlan_.has_value() && !isFlashing_ && !isStopping_;
    if (keepFile) retryingCustomFile_ = true;
    return rescan();
}

UiFuture<void> UsbFlashController::start() {
    QPointer<UsbFlashController> self(this);
    if (!started_) {
        // Set before the wait, so a second start() during loading skips loading and goes straight
        // to the rescan.
        started_ = true;
        std::exception_ptr failure;
        try {
            UsbOfficialFirmware firmware = co_await services_.loadOfficial();
            if (!self) co_return;
            officialFirmware_ = std::move(firmware);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        // A build without firmware is a normal case and is not logged; any other failure is.
        if (failure && isNoOfficialFirmware(failure)) {
            carriesNoOfficialFirmware_ = true;
            officialFirmwareProblem_ = kNoOfficialFirmware;
        } else if (failure) {
            officialFirmwareProblem_ = kOfficialUnavailable;
            console(QStringLiteral("USB flash: official firmware unavailable: ") + errorText(failure));
        }
    }
    if (disposed_) co_return;
    co_await rescan();
}

UiFuture<void> UsbFlashController::rescan() {
    // A scan never replaces the view of a running or stopping flash.
    if (isFlashing_ || isStopping_ || disposed_) co_return;
    QPointer<UsbFlashController> self(this);
    const int epoch = ++scanEpoch_;
    selectedRobot_.reset();
    // tryAgain() sets retryingCustomFile_ beforehand, so only its rescan keeps the chosen file.
    if (!retryingCustomFile_) clearCustomFile();
    set(UsbFlashSearching{});

    UsbRobotScan scan;
    try {
        scan = co_await services_.platform->scan();
    } catch (...) {
        scan = failedScan(std::current_exception());
    }
    // Example: scan A takes epoch 1 and scan B epoch 2; when A returns, scanEpoch_ is 2, so A's
    // result is dropped.
    if (!self || disposed_ || isFlashing_ || isStopping_ || epoch != scanEpoch_) co_return;
    showScan(scan);
}

void UsbFlashController::showScan(const UsbRobotScan& scan) {
    // No robots shows the scan's message, one robot is selected at once, and more show a list.
    robots_ = scan.robots;
    if (robots_.empty())
        set(UsbFlashNoRobot{scan.message});
    else if (robots_.size() == 1)
        selectRobot(robots_.front());
    else
        set(UsbFlashPickRobot{robots_});
}

void UsbFlashController::selectRobot(const UsbRobotOption& robot) {
    if (isFlashing_) return;
    const auto listed = std::find(robots_.begin(), robots_.end(), robot);
    // Only a robot from the last scan can be selected; any other is ignored.
    if (listed == robots_.end()) return;
    selectedRobot_ = *listed;
    // The file kept by tryAgain is offered to this robot without asking the user to pick it again.
    if (retryingCustomFile_ && customPlan_) {
        retryingCustomFile_ = false;
        showCustomWarning(*listed);
        return;
    }
    clearCustomFile();
    set(ready(*listed));
}

void UsbFlashController::showRobotList() {
    // With one robot or none there is no list to show.
    if (isFlashing_ || robots_.size() <= 1) return;
    selectedRobot_.reset();
    set(UsbFlashPickRobot{robots_});
}

UiFuture<void> UsbFlashController::chooseFile() {
    if (!selectedRobot_ || isFlashing_ || isStopping_ || disposed_) co_return;
    QPointer<UsbFlashController> self(this);
    const UsbRobotOption robot = *selectedRobot_;
    // A second chooseFile() bumps the epoch, so the first one's result is dropped.
    const int epoch = ++fileEpoch_;
    clearCustomFile();
    showChoosingFile(robot);

    std::optional<UsbPickedFile> picked;
    try {
        picked = co_await services_.pickFile();
    } catch (...) {
        console(QStringLiteral("USB flash: file dialog failed: ") + errorText(std::current_exception()));
        // A failed panel is handled like a cancelled one: the ready view returns.
        picked.reset();
    }
    // The user may have moved on while the panel was open.
    if (!self || disposed_ || epoch != fileEpoch_ || selectedRobot_ != robot ||
        !std::holds_alternative<UsbFlashChoosingFile>(state_))
        co_return;
    showPickedFile(robot, picked);
}

void UsbFlashController::showPickedFile(const UsbRobotOption& robot, const std::optional<UsbPickedFile>& picked) {
    // Checked in order: cancelled, refused by the reader, unreadable, official firmware broken,
    // then the file's own check.
    if (!picked) {
        set(ready(robot));
    } else if (picked->problem) {
        set(UsbFlashFileRefused{picked->name,
                                picked->tooLarge ? std::optional(UsbFileRefusal::tooLarge) : std::nullopt,
                                *picked->problem});
    } else if (!picked->bytes) {
        set(UsbFlashFileRefused{picked->name, std::nullopt, QStringLiteral("The app could not read this file.")});
    } else if (!officialFirmware_ && !carriesNoOfficialFirmware_) {
        set(UsbFlashFileRefused{picked->name, std::nullopt,
                                QStringLiteral("The official firmware inside this app could not be checked, so other "
                                               "files can't be checked against it either.")});
    } else {
        // Without official firmware the file is judged on its own and only its app is written.
        UsbUserFirmwareVerdict verdict =
            validateUserFirmware(*picked->bytes, officialFirmware_ ? &officialFirmware_->firmware : nullptr);
        // A verdict without a plan is a refusal, with the reason the check gave.
        if (!verdict.plan) {
            set(UsbFlashFileRefused{picked->name, verdict.refusal, verdict.message});
        } else {
            customPlan_ = std::move(verdict.plan);
            customFileName_ = picked->name;
            customMessage_ = verdict.message;
            showCustomWarning(robot);
        }
    }
}

UiFuture<void> UsbFlashController::confirmCustomFile() {
    // Acts only while the custom warning is on screen, so a stale button press does nothing.
    if (!customPlan_ || !selectedRobot_ || !customFileName_ || !std::holds_alternative<UsbFlashCustomWarning>(state_))
        return readyFuture();
    return flash(*selectedRobot_, *customPlan_, QStringLiteral("Your file ") + *customFileName_);
}

void UsbFlashController::cancelCustomFile() {
    if (isFlashing_) return;
    clearCustomFile();
    set(UsbFlashCancelled{});
}

UiFuture<void> UsbFlashController::flashOfficial() {
    // Acts only from the ready view.
    if (!officialFirmware_ || !selectedRobot_ || !std::holds_alternative<UsbFlashReady>(state_)) return readyFuture();
    return flash(*selectedRobot_, officialFirmware_->firmware.plan(),
                 QStringLiteral("Official firmware ") + officialFirmware_->info.label());
}

void UsbFlashController::backToReady() {
    if (isFlashing_) return;
    clearCustomFile();
    // Without a selected robot there is no ready view to return to, so the robots are searched
    // again.
    if (!selectedRobot_) {
        rescan();
        return;
    }
    set(ready(*selectedRobot_));
}

UiFuture<void> UsbFlashController::flash(UsbRobotOption robot, UsbFlashPlan plan, QString label) {
    if (isFlashing_ || isStopping_ || disposed_) co_return;
    QPointer<UsbFlashController> self(this);
    isFlashing_ = true;
    // The number ties progress reports and the result to this run; stop() or a later flash bumps
    // attempt_ and so makes them stale.
    const int number = ++attempt_;

    auto run = std::make_shared<FlashRun>();
    std::shared_ptr<const UsbFlashPlatform> platform = services_.platform;
    run->transport = platform->transportFor(robot.path);
    run->watched = std::make_unique<WatchedUsbFlashTransport>(
        *run->transport, [platform](std::exception_ptr failure) { return platform->isPortGone(failure); });
    currentRun_ = run;
    showProgress(UsbFlashStage::enteringUpdateMode, 0.0, label);

    WatchedUsbFlashTransport* watched = run->watched.get();
    // Named, not a temporary of the awaited expression: such temporaries are
    // not safe in a coroutine with this compiler.
    const UsbFlasher::ProgressCallback onProgress = [self, watched, number, label](const UsbFlashProgress& p) {
        // The phase always, so the watch knows whether a lost port still counts.
        watched->setPhase(p.phase);
        // The phase above is recorded even for a stale run, but only the current run updates the
        // view.
        if (!self || self->attempt_ != number) return;
        // Example: 3 of 4 bytes gives 0.75; a total of 0 gives 0 rather than a division by zero.
        const double fraction = p.bytesTotal > 0 ? double(p.bytesDone) / double(p.bytesTotal) : 0.0;
        self->showProgress(usbFlashStageFromPhase(p.phase), fraction, label);
    };
    UsbFlashResult result;
    try {
        // Created inside the try, so a maker that throws ends as a transport failure and the run
        // still finishes cleanly.
        run->flasher = services_.makeFlasher(*watched);
        UiFuture<UsbFlashResult> running = run->flasher->flash(std::move(plan), onProgress);
        result = co_await running;
    } catch (...) {
        result = transportFailure(QStringLiteral("Unexpected error: ") + errorText(std::current_exception()),
                                  watched->phase());
    }
    // Read before the run is handed off, while this coroutine still holds it.
    const bool portGone = watched->portGone();
    releaseLater(std::move(run));
    // A stop or another flash came in between: this result is stale.
    if (!self || attempt_ != number) co_return;
    // Cleared only for the current run; after a stop, stop() has already cleared these.
    isFlashing_ = false;
    currentRun_.reset();
    showOutcome(robot, label, result, portGone);
}

// Kept out of the coroutines: their frames are no place for aggregate temporaries.
void UsbFlashController::showChoosingFile(const UsbRobotOption& robot) { set(UsbFlashChoosingFile{robot}); }

void UsbFlashController::showProgress(UsbFlashStage stage, double fraction, const QString& label) {
    set(UsbFlashInProgress{stage, fraction, label});
}

void UsbFlashController::showOutcome(const UsbRobotOption& robot, const QString& label, const UsbFlashResult& result,
                                     bool portGone) {
    // A success whose port then vanished is not reported as a success.
    if (const auto* success = std::get_if<UsbFlashSuccess>(&result); success && !portGone) {
        set(UsbFlashSucceeded{label, success->bootDataCleared});
        return;
    }
    // The result is either a failure or a success with a lost port; the second gets this message.
    const UsbFlashFailure failure =
        std::holds_alternative<UsbFlashFailure>(result)
            ? std::get<UsbFlashFailure>(result)
            : transportFailure(QStringLiteral("The USB port disappeared before the robot was told to restart."),
                               std::nullopt);
    set(UsbFlashFailed{robot, describeUsbFlashFailure(failure, portGone)});
}

UiFuture<void> UsbFlashController::stop() {
    if (!isFlashing_) co_return;
    QPointer<UsbFlashController> self(this);
    // Moving the run out clears currentRun_, so hasWritingBegun() is false from here on.
    std::shared_ptr<FlashRun> run = std::move(currentRun_);
    const std::optional<UsbRobotOption> robot = selectedRobot_;
    TimerFactory& timers = *services_.timers;
    isFlashing_ = false;
    isStopping_ = true;
    ++attempt_;  // from here on the running flash's reports and result are dropped
    // The phase at the moment of stopping lets the message say whether the robot was already being
    // written.
    showStopped(robot, run ? std::optional(run->watched->phase()) : std::nullopt);

    // Closing the port under the flasher ends its run at its next step.
    if (run) co_await atMost(run->watched->close().ignoringErrors(), kStopCloseTimeoutMs, timers);
    // Without the controller there is nothing left to update.
    if (!self) co_return;
    isStopping_ = false;
    // isStopping_ has changed without a new state; the signal lets the dialog offer Try again once
    // the port is released.
    if (!disposed_) emit changed();
}

void UsbFlashController::showStopped(const std::optional<UsbRobotOption>& robot, std::optional<UsbFlashPhase> phase) {
    const UsbFlashFailure stopped = transportFailure(QStringLiteral("Stopped by the user before the update finished."), phase);
    set(UsbFlashFailed{robot, describeUsbFlashFailure(stopped, false, true)});
}

void UsbFlashController::dispose() {
    if (disposed_) return;
    // Set first, so the stopped state that stop() tries to show is never published.
    disposed_ = true;
    // Not awaited: the port is closed in the background while teardown carries on.
    if (isFlashing_) stop();
}

}  // namespace lv
