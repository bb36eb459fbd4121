/*
 * Runs the firmware badge's Wi-Fi update flow as chained asynchronous steps and exposes the
 * outcome as a presentation that the view rebuilds on each changed signal. A probe asks the OTA
 * client for the robot's capability, then the bundled image is loaded to learn its build id.
 * startFirmwareUpdate then passes through confirmation, image load, robot preparation, a fresh
 * capability baseline, an upload under a periodic Wi-Fi check, and a wait for the robot's hello
 * and install receipt. Callbacks hold a QPointer and check mounted() plus a probe or update
 * generation, so answers from disposed or superseded work drop out; failures end in
 * failFirmwareUpdate and success in completeFirmwareUpdate.
 */
#include "app/features/firmware_badge/robot_firmware_badge_state.h"

#include <QRegularExpression>
#include <array>

#include "app/dialogs/data_capture_dialog.h"
#include "core/foundation/error_text.h"

namespace lv {
namespace {

// failUpdateWith puts this before every error text it reports.
const QString kFailedPrefix = QStringLiteral("Firmware update failed: ");
// The upload's own failures begin so (the update tells an unconfirmed restart
// by it); under the update's prefix the user reads one.
const QString kUploadFailedPrefix = QStringLiteral("Firmware upload failed: ");

// The three numbers of a firmware version text; none when the text is anything else.
std::optional<std::array<qint64, 3>> versionNumbers(const QString& version) {
    // Only "V" followed by three dot-separated digit runs matches: "V1.10.0" gives {1, 10, 0},
    // while "1.2.0" or "V1.2" give none.
    static const QRegularExpression pattern(QStringLiteral("^V(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const auto match = pattern.match(version);
    if (!match.hasMatch()) return std::nullopt;
    std::array<qint64, 3> numbers{};
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        // toLongLong fails on a digit run too long for qint64, and that also yields none.
        numbers[k] = match.captured(k + 1).toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    return numbers;
}

// Compared with std::array's lexicographic operators: {1, 1, 9} is below it, while {1, 2, 0} and
// {2, 0, 0} are not.
constexpr std::array<qint64, 3> kMinimumVersion{1, 2, 0};

}  // namespace

// A null pointer skips the rethrow and goes straight to errorText; any exception type not caught
// here also falls through the empty catch to errorText.
QString robotFirmwareErrorText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const RobotOtaException& e) {
        // The user reads what happened, not the exception's name.
        return e.statusCode ? QStringLiteral("%1 (HTTP %2)").arg(e.message).arg(*e.statusCode) : e.message;
    } catch (const RobotFirmwareFormatException& e) {
        return QStringLiteral("FormatException: ") + e.message;
    } catch (const RobotFirmwareArgumentException& e) {
        // Name "size" and message "too big" give "Invalid argument (size): too big".
        return QStringLiteral("Invalid argument (%1): %2").arg(e.name, e.message);
    } catch (...) {
    }
    return errorText(error);
}

RobotFirmwareBadgeState::RobotFirmwareBadgeState(RobotFirmwareBadge badge, Environment environment, QObject* parent)
    : QObject(parent), badge_(std::move(badge)), env_(std::move(environment)) {
    // Missing timers or clock fall back to the system ones, so later code dereferences env_.timers
    // and env_.clock unchecked; frames and prefs stay as given.
    if (!env_.timers) env_.timers = &TimerFactory::system();
    if (!env_.clock) env_.clock = &Clock::system();
}

RobotFirmwareBadgeState::~RobotFirmwareBadgeState() { dispose(); }

void RobotFirmwareBadgeState::initState() {
    // Listeners are attached before initialize(), so any notification that initialize() raises
    // already reaches refresh.
    developerOptions_ = std::make_unique<DeveloperOptionsController>(env_.prefs, *env_.clock);
    QPointer<RobotFirmwareBadgeState> self(this);
    developerListener_ = developerOptions_->addListener([self] {
        if (self) self->refresh();
    });
    if (badge_.liveTuningFeatureFlag)
        liveTuningListener_ = badge_.liveTuningFeatureFlag->addListener([self] {
            if (self) self->refresh();
        });
    developerOptions_->initialize();
    if (badge_.captureService) badge_.captureService->initialize();
    // The first probe waits a frame and so runs after initState has returned.
    afterNextFrame([self] {
        if (self) self->probeOtaReceiver();
    });
}

void RobotFirmwareBadgeState::didUpdateWidget(RobotFirmwareBadge badge) {
    // From here badge_ holds the new values, and old keeps the previous ones for comparison.
    const RobotFirmwareBadge old = std::exchange(badge_, std::move(badge));
    // A fresh connection clears a leftover status and hint, but never while an update runs, whose
    // status is still current.
    if (!updating_ && statusText_ && !old.robotConnected && badge_.robotConnected) {
        statusText_.reset();
        showUsbRepairHint_ = false;
    }
    // Every rebuild during the hello wait is a chance to see the restarted robot;
    // confirmInstallReceipt ignores repeats while a receipt read is outstanding.
    if (hasFreshMatchingFirmwareHello()) confirmInstallReceipt();
    // A new image source discards the image facts; they are re-resolved at once only if a
    // capability is known, otherwise the next successful probe does it.
    if (old.firmwareImageSource != badge_.firmwareImageSource) {
        appImageBuildIdRequested_ = false;
        hasFirmwareImage_.reset();
        appImageBuildId_.reset();
        if (otaCapability_) resolveBundledBuildId();
    }
    // A new probe is scheduled only when a value that couldAdvertiseOta or the probe's client
    // depends on has changed; battery or message count changes just refresh.
    const bool same = old.robotConnected == badge_.robotConnected && old.protocolVersion == badge_.protocolVersion &&
                      old.firmwareVersion == badge_.firmwareVersion && old.otaClient == badge_.otaClient;
    if (!same) {
        QPointer<RobotFirmwareBadgeState> self(this);
        afterNextFrame([self] {
            if (self) self->probeOtaReceiver();
        });
    }
    refresh();
}

void RobotFirmwareBadgeState::dispose() {
    if (disposed_) return;
    // Bumping the probe generation makes any outstanding capability answer drop itself.
    ++probeGeneration_;
    clearPendingFirmwareUpdate();
    // Together with the early return, this makes a second call, such as the destructor after an
    // explicit dispose, do nothing.
    disposed_ = true;
    frameTimers_.clear();
    if (badge_.liveTuningFeatureFlag && liveTuningListener_) badge_.liveTuningFeatureFlag->removeListener(liveTuningListener_);
    if (developerOptions_) {
        developerOptions_->removeListener(developerListener_);
        developerOptions_->dispose();
    }
}

void RobotFirmwareBadgeState::afterNextFrame(std::function<void()> action) {
    if (env_.frames) {
        env_.frames->postFrame(std::move(action));
        return;
    }
    // Without a frame scheduler the action runs on a zero-delay timer whose handle is kept in
    // frameTimers_ until dispose, one handle per call.
    frameTimers_.push_back(env_.timers->singleShot(0, std::move(action)));
}

RobotOtaEligibility RobotFirmwareBadgeState::otaEligibility() const {
    // An image whose load has not answered yet counts as absent here.
    return RobotOtaEligibility::evaluate(badge_.batteryPercent, otaCapability_, badge_.robotConnected,
                                         badge_.firmwareVersion, badge_.protocolVersion,
                                         hasFirmwareImage_.value_or(false));
}

bool RobotFirmwareBadgeState::couldAdvertiseOta() const {
    const auto numbers = versionNumbers(badge_.firmwareVersion);
    // Connected with protocol 2 and "V1.2.0" gives true; "V1.1.9", protocol 1, or an unparseable
    // version gives false.
    return badge_.robotConnected && badge_.protocolVersion >= 2 && numbers && *numbers >= kMinimumVersion;
}

bool RobotFirmwareBadgeState::isLegacyRobot() const {
    // No version is never legacy, and neither is an unparseable one, so such a robot with protocol
    // 2 is neither legacy nor advertisable.
    if (badge_.firmwareVersion.isEmpty()) return false;
    if (badge_.protocolVersion < 2) return true;
    const auto numbers = versionNumbers(badge_.firmwareVersion);
    return numbers && *numbers < kMinimumVersion;
}

RobotFirmwareBadgePresentation RobotFirmwareBadgeState::presentation() const {
    RobotFirmwareBadgePresentation p;
    p.appVersion = badge_.appVersion;
    p.firmwareVersion = badge_.firmwareVersion;
    const std::optional<QString> hint = showUsbRepairHint_ ? std::optional<QString>(kUsbRepairHintText) : std::nullopt;
    // An advertisable robot always returns from this block; the surface stays none when no probe
    // runs, no capability is known and no probe error is stored.
    if (couldAdvertiseOta()) {
        // Until the image is known to load, the update cannot be offered or refused yet.
        if (probingOta_ || (otaCapability_ && !hasFirmwareImage_)) {
            // The image test above checks whether the load has answered, not its value; a known
            // false falls through to controls, where eligibility reports the missing image.
            p.surface = RobotFirmwareOtaSurface::probing;
        } else if (!otaCapability_ && otaProbeError_) {
            // A retry is offered only after a failed probe that left no capability.
            p.surface = RobotFirmwareOtaSurface::probeRetry;
        } else if (otaCapability_) {
            const auto reason = otaEligibility().reason;
            p.surface = RobotFirmwareOtaSurface::controls;
            // The button needs both no ineligibility reason and no running update; progress counts
            // only while updating.
            p.updateEnabled = !reason && !updating_;
            p.updating = updating_;
            p.progress = updating_ ? updateProgress_ : 0.0;
            p.statusText = statusText_;
            // A status message takes the place of the unavailable reason.
            if (!statusText_ && reason) p.unavailableText = robotFirmwareOtaUnavailableMessage(reason, true);
            p.buildIdentityText = robotFirmwareBuildIdentityText(appImageBuildId_, otaCapability_->build);
            p.usbRepairHintText = hint;
        }
        return p;
    }
    // For a robot that cannot advertise, a status left by an update still shows, with the hint if
    // a failure set it.
    if (statusText_) {
        p.surface = RobotFirmwareOtaSurface::statusOnly;
        p.updating = updating_;
        p.progress = updating_ ? updateProgress_ : 0.0;
        p.statusText = statusText_;
        p.usbRepairHintText = hint;
    } else if (badge_.robotConnected && isLegacyRobot()) {
        p.surface = RobotFirmwareOtaSurface::statusOnly;
        p.statusText = robotFirmwareOtaUnavailableMessage(RobotOtaIneligibility::legacyProtocol, true);
    }
    return p;
}

UiFuture<void> RobotFirmwareBadgeState::probeOtaReceiver() {
    // Each call bumps the generation, so an older capability answer arriving later is ignored.
    const int generation = ++probeGeneration_;
    // Without advertising conditions or a client, the probe state is cleared and nothing is asked.
    if (!couldAdvertiseOta() || !badge_.otaClient) {
        if (mounted()) {
            otaCapability_.reset();
            otaProbeError_ = nullptr;
            probingOta_ = false;
            refresh();
        }
        return readyFuture();
    }
    probingOta_ = true;
    otaProbeError_ = nullptr;
    refresh();
    QPointer<RobotFirmwareBadgeState> self(this);
    UiPromise<void> done;
    badge_.otaClient->capability().onComplete([self, generation, done](const UiFuture<RobotOtaCapability>& answer) mutable {
        // The returned future completes as soon as the client answers, even when that answer is
        // then dropped as stale.
        done.setValue();
        if (!self || !self->mounted() || self->probeGeneration_ != generation) return;
        self->probingOta_ = false;
        if (answer.hasValue()) {
            self->otaCapability_ = answer.value();
            self->refresh();
            // Presentation stays on probing until the image load started here has answered.
            self->resolveBundledBuildId();
        } else {
            self->otaCapability_.reset();
            // The stored error makes the presentation offer a retry.
            self->otaProbeError_ = answer.error();
            self->refresh();
        }
    });
    return done.future();
}

void RobotFirmwareBadgeState::resolveBundledBuildId() {
    // Runs once per image source; didUpdateWidget clears the flag when the source changes.
    if (appImageBuildIdRequested_) return;
    appImageBuildIdRequested_ = true;
    if (!badge_.firmwareImageSource) {
        hasFirmwareImage_ = false;
        // With no source the image is known to be absent, so presentation leaves probing.
        return refresh();
    }
    QPointer<RobotFirmwareBadgeState> self(this);
    const auto source = badge_.firmwareImageSource;
    source->load().onComplete([self, source](const UiFuture<RobotFirmwareImage>& image) {
        // Comparing the captured shared_ptr drops answers for a source replaced meanwhile.
        if (!self || !self->mounted() || self->badge_.firmwareImageSource != source) return;
        // A build without an image, or with one its manifest refuses, has nothing to install.
        self->hasFirmwareImage_ = image.hasValue();
        self->appImageBuildId_ = image.hasValue() ? image.value().buildId() : std::nullopt;
        self->refresh();
    });
}

void RobotFirmwareBadgeState::startFirmwareUpdate() {
    // Returns without any message when updating, ineligible, without capability, or without a
    // confirmation callback.
    if (updating_ || !otaEligibility().isEligible() || !otaCapability_ || !env_.confirmUpdate) return;
    // The capability is copied before the dialog; its maxSize is what the image size is later
    // checked against.
    const RobotOtaCapability before = *otaCapability_;
    QPointer<RobotFirmwareBadgeState> self(this);
    env_.confirmUpdate(badge_.batteryPercent).onComplete([self, before](const UiFuture<bool>& answer) {
        if (!self || !self->mounted() || !answer.hasValue() || !answer.value()) return;
        self->beginUpdate(before);
    });
}

void RobotFirmwareBadgeState::beginUpdate(const RobotOtaCapability& before) {
    if (updating_) return;
    clearPendingFirmwareUpdate();
    // u tags every callback of this run; a later failure or success bumps updateGeneration_, so
    // remaining callbacks of this run drop out.
    const int u = ++updateGeneration_;
    updating_ = true;
    updateProgress_ = 0.0;
    statusText_ = QStringLiteral("Preparing firmware image\u2026");
    showUsbRepairHint_ = false;
    refresh();
    QPointer<RobotFirmwareBadgeState> self(this);
    badge_.firmwareImageSource->load().onComplete([self, u, before](const UiFuture<RobotFirmwareImage>& loaded) {
        if (!self) return;
        if (loaded.hasError()) return self->failUpdateWith(u, loaded.error());
        const RobotFirmwareImage image = loaded.value();
        // Eligibility is checked again after the load, since battery or connection may have
        // changed while waiting.
        if (!self->otaEligibility().isEligible())
            return self->failUpdateWith(u, std::make_exception_ptr(RobotOtaException(
                                                   QStringLiteral("Robot eligibility changed while preparing the update."))));
        // With maxSize 1048576, an image of 1048577 bytes fails here.
        if (image.bytes().size() > before.maxSize)
            return self->failUpdateWith(u, std::make_exception_ptr(RobotOtaException(
                                                   QStringLiteral("Firmware image does not fit the robot OTA slot."))));
        // Without a prepare callback this step completes at once.
        const UiFuture<void> prepared = self->badge_.prepareRobotForUpdate ? self->badge_.prepareRobotForUpdate()
                                                                          : readyFuture();
        prepared.onComplete([self, u, image](const UiFuture<void>& ready) {
            if (!self || !self->mounted()) return;
            if (ready.hasError()) return self->failUpdateWith(u, ready.error());
            // Capability is read again after preparation; its install generation is the baseline
            // the receipt must exceed.
            self->badge_.otaClient->capability().onComplete(
                [self, u, image](const UiFuture<RobotOtaCapability>& baseline) {
                    if (!self) return;
                    if (baseline.hasError()) return self->failUpdateWith(u, baseline.error());
                    self->uploadImage(u, image, baseline.value());
                });
        });
    });
}

void RobotFirmwareBadgeState::uploadImage(int u, const RobotFirmwareImage& image, const RobotOtaCapability& baseline) {
    if (!mounted() || updateGeneration_ != u) return;
    statusText_ = QStringLiteral("Uploading firmware\u2026");
    showUsbRepairHint_ = false;
    // The Wi-Fi watch runs alongside the upload until the hello phase or a failure.
    scheduleUploadNetworkCheck(u);
    refresh();
    QPointer<RobotFirmwareBadgeState> self(this);
    auto progress = [self, u](qint64 sent, qint64 total) {
        if (!self || !self->isUploadPhase(u)) return;
        // Sending 512 of 2048 bytes gives 0.25; a total of 0 gives 0 instead of dividing.
        self->updateProgress_ = total == 0 ? 0.0 : static_cast<double>(sent) / static_cast<double>(total);
        self->refresh();
    };
    badge_.otaClient->upload(image, progress).onComplete([self, u, image, baseline](const UiFuture<RobotOtaResult>& answer) {
        if (!self || self->updateGeneration_ != u) return;
        if (answer.hasError()) {
            // Only an unconfirmed restart error leads on to the hello wait; a success must also
            // report that the robot is restarting.
            if (!self->shouldWaitForHelloAfterUploadError(answer.error())) return self->failUpdateWith(u, answer.error());
        } else if (!answer.value().restarting) {
            return self->failUpdateWith(
                u, std::make_exception_ptr(RobotOtaException(QStringLiteral("Robot did not schedule a restart."))));
        }
        if (!self->mounted()) return;
        // Stops the upload-phase Wi-Fi watch before the hello wait begins.
        self->uploadNetworkTimer_.reset();
        self->awaitFirmwareHello(image, baseline);
    });
}

void RobotFirmwareBadgeState::failUpdateWith(int u, std::exception_ptr error) {
    if (!mounted() || updateGeneration_ != u) return;
    QString text = robotFirmwareErrorText(error);
    // "Firmware upload failed: timeout" is reported as "Firmware update failed: timeout".
    if (text.startsWith(kUploadFailedPrefix)) text.remove(0, kUploadFailedPrefix.size());
    failFirmwareUpdate(kFailedPrefix + text);
}

bool RobotFirmwareBadgeState::isUploadPhase(int u) const {
    // Once awaitFirmwareHello sets pendingFirmwareVersion_, progress updates and upload network
    // checks stop.
    return mounted() && updateGeneration_ == u && updating_ && !pendingFirmwareVersion_;
}

void RobotFirmwareBadgeState::scheduleUploadNetworkCheck(int u) {
    QPointer<RobotFirmwareBadgeState> self(this);
    uploadNetworkTimer_ = env_.timers->singleShot(kUploadNetworkCheckMs, [self, u] {
        if (self) self->checkRobotNetworkDuringUpload(u);
    });
}

void RobotFirmwareBadgeState::checkRobotNetworkDuringUpload(int u) {
    if (!isUploadPhase(u)) return;
    QPointer<RobotFirmwareBadgeState> self(this);
    checkRobotNetwork().onComplete([self, u](const UiFuture<std::optional<bool>>& onNetwork) {
        if (!self || !self->isUploadPhase(u)) return;
        // Only a definite false fails; an unknown answer keeps watching, and rescheduling after
        // each answer keeps at most one check outstanding.
        if (onNetwork.hasValue() && onNetwork.value() == false) {
            self->failFirmwareUpdate(QStringLiteral(
                "This device left LumenVole Wi-Fi during the firmware upload, so the update could not be confirmed. "
                "Rejoin LumenVole in Wi-Fi settings and check its firmware version before trying again."));
            return;
        }
        self->scheduleUploadNetworkCheck(u);
    });
}

bool RobotFirmwareBadgeState::shouldWaitForHelloAfterUploadError(std::exception_ptr error) const {
    try {
        // Only RobotOtaUnconfirmedRestartException leads to the hello wait.
        std::rethrow_exception(error);
    } catch (const RobotOtaUnconfirmedRestartException&) {
        // The robot took every byte and then did not answer: it may be installing the image.
        return true;
    } catch (...) {
    }
    // A stalled or cut-off upload left the robot with nothing it could install.
    return false;
}

void RobotFirmwareBadgeState::awaitFirmwareHello(const RobotFirmwareImage& image, const RobotOtaCapability& baseline) {
    if (!mounted()) return;
    updateProgress_ = 1.0;
    statusText_ = QStringLiteral("Restarting Lumenvole\u2026");
    showUsbRepairHint_ = false;
    // A set pendingFirmwareVersion_ marks the hello phase for the reconnect, timeout and hello
    // checks.
    pendingFirmwareVersion_ = kExpectedVersion;
    // A hello counts only if the page receives messages after this count.
    helloMessageBaseline_ = badge_.robotMessageCount;
    // Without a receipt schema the install generation stays empty, and confirmInstallReceipt then
    // fails the update.
    pendingInstallGeneration_ = baseline.receiptSchema ? baseline.installGeneration : std::nullopt;
    pendingImageSha256_ = image.sha256();
    pendingBuildId_ = image.buildId();
    // Reconnects start after 8000 ms and repeat every 4000 ms; the confirmation timeout fires
    // 30000 ms from here unless the pending fields are cleared first.
    scheduleFirmwareReconnect(kFirstReconnectMs);
    QPointer<RobotFirmwareBadgeState> self(this);
    confirmationTimer_ = env_.timers->singleShot(kHelloTimeoutMs, [self] {
        if (self) self->handleFirmwareConfirmationTimeout();
    });
    refresh();
}

void RobotFirmwareBadgeState::scheduleFirmwareReconnect(int delayMs) {
    QPointer<RobotFirmwareBadgeState> self(this);
    reconnectTimer_ = env_.timers->singleShot(delayMs, [self] {
        if (self) self->attemptFirmwareReconnect();
    });
}

void RobotFirmwareBadgeState::attemptFirmwareReconnect() {
    if (!mounted() || !updating_ || !pendingFirmwareVersion_) return;
    // The network check starts alongside the reconnect; whether the reconnect succeeds or fails,
    // settling schedules the next attempt, so attempts repeat until the pending fields are
    // cleared.
    const UiFuture<std::optional<bool>> onNetwork = checkRobotNetwork();
    const UiFuture<void> reconnected = badge_.reconnectAfterUpdate ? badge_.reconnectAfterUpdate() : readyFuture();
    QPointer<RobotFirmwareBadgeState> self(this);
    reconnected.onSettled([self, onNetwork] {
        if (!self || !self->mounted() || !self->updating_ || !self->pendingFirmwareVersion_) return;
        self->statusText_ = QStringLiteral("Waiting for the robot hello confirmation\u2026");
        self->showUsbRepairHint_ = false;
        self->scheduleFirmwareReconnect(kReconnectEveryMs);
        self->refresh();
        onNetwork.onComplete([self](const UiFuture<std::optional<bool>>& answer) {
            if (!self || !self->mounted() || !self->updating_ || !self->pendingFirmwareVersion_) return;
            // Only a definite false changes the status, and the wait continues either way.
            if (answer.hasValue() && answer.value() == false) {
                self->statusText_ =
                    QStringLiteral("Reconnect this device to LumenVole in Wi-Fi settings to confirm the update\u2026");
                self->refresh();
            }
        });
    });
}

UiFuture<std::optional<bool>> RobotFirmwareBadgeState::checkRobotNetwork() {
    // Without a callback the answer is none at once.
    if (!badge_.isOnRobotNetwork) return readyFuture<std::optional<bool>>(std::nullopt);
    UiPromise<std::optional<bool>> promise;
    // The limit's handle lives as long as the answer is awaited.
    auto limit = std::make_shared<std::unique_ptr<TimerHandle>>();
    *limit = env_.timers->singleShot(kNetworkCheckLimitMs, [promise]() mutable {
        if (!promise.isSettled()) promise.setValue(std::nullopt);
    });
    UiFuture<std::optional<bool>> asked;
    try {
        // A throwing callback counts as an unknown answer.
        asked = badge_.isOnRobotNetwork();
    } catch (...) {
        asked = readyFuture<std::optional<bool>>(std::nullopt);
    }
    asked.onComplete([promise, limit](const UiFuture<std::optional<bool>>& answer) mutable {
        if (!promise.isSettled()) promise.setValue(answer.hasValue() ? answer.value() : std::nullopt);
        // The limit's handle is dropped once the callback has answered.
        limit->reset();
    });
    return promise.future();
}

void RobotFirmwareBadgeState::handleFirmwareConfirmationTimeout() {
    if (!mounted() || !pendingFirmwareVersion_) return;
    const QString pending = *pendingFirmwareVersion_;
    QPointer<RobotFirmwareBadgeState> self(this);
    checkRobotNetwork().onComplete([self, pending](const UiFuture<std::optional<bool>>& answer) {
        // The captured version makes the answer drop out if the pending update was cleared
        // meanwhile.
        if (!self || !self->mounted() || self->pendingFirmwareVersion_ != pending) return;
        // Only a definite false gives the Wi-Fi message; an unknown answer gives the timeout
        // message.
        if (answer.hasValue() && answer.value() == false)
            self->failFirmwareUpdate(QStringLiteral(
                "This device is no longer on LumenVole Wi-Fi, so the firmware update could not be confirmed. Rejoin "
                "LumenVole in Wi-Fi settings and check its firmware version before trying again."));
        else
            self->failFirmwareUpdate(QStringLiteral(
                "The robot did not report the expected firmware before the confirmation timeout. Reconnect to "
                "LumenVole and check its firmware version before trying again."));
    });
}

bool RobotFirmwareBadgeState::hasFreshMatchingFirmwareHello() const {
    // With baseline 7, a count of 8 and the expected version confirms; a count of 7 does not, so
    // the version seen before the restart cannot count.
    return pendingFirmwareVersion_ && helloMessageBaseline_ && badge_.robotConnected &&
           badge_.robotMessageCount > *helloMessageBaseline_ && badge_.firmwareVersion == *pendingFirmwareVersion_;
}

void RobotFirmwareBadgeState::confirmInstallReceipt() {
    // The flag keeps repeated didUpdateWidget calls from starting parallel receipt reads.
    if (receiptCheckInFlight_ || !mounted()) return;
    if (!pendingInstallGeneration_ || !pendingImageSha256_ || !pendingBuildId_) {
        failFirmwareUpdate(QStringLiteral("The robot rebooted, but this update has no complete install receipt."));
        return;
    }
    receiptCheckInFlight_ = true;
    QPointer<RobotFirmwareBadgeState> self(this);
    badge_.otaClient->capability().onComplete([self](const UiFuture<RobotOtaCapability>& answer) {
        if (!self) return;
        self->receiptCheckInFlight_ = false;
        if (!self->mounted() || !self->updating_) return;
        if (answer.hasError()) {
            self->failFirmwareUpdate(QStringLiteral("The robot rebooted, but its install receipt could not be read: ") +
                                     robotFirmwareErrorText(answer.error()));
            return;
        }
        const RobotOtaCapability& receipt = answer.value();
        // Absent receipt fields fail the optional comparisons; with baseline generation 4 the
        // receipt needs at least 5, and both the current and last-install hash and build must
        // match the uploaded image.
        const bool confirmed = receipt.receiptSchema && receipt.installGeneration &&
                               *receipt.installGeneration > *self->pendingInstallGeneration_ &&
                               receipt.imageSha256 == self->pendingImageSha256_ &&
                               receipt.build == self->pendingBuildId_ &&
                               receipt.lastInstallSha256 == self->pendingImageSha256_ &&
                               receipt.lastInstallBuild == self->pendingBuildId_;
        if (confirmed)
            self->completeFirmwareUpdate();
        else
            self->failFirmwareUpdate(QStringLiteral("The robot rebooted, but the installed firmware identity could not "
                                                    "be confirmed. Check its firmware build before trying again."));
    });
}

void RobotFirmwareBadgeState::completeFirmwareUpdate() {
    // The bump drops late callbacks of this run, and the re-probe after the next frame reads the
    // new capability.
    ++updateGeneration_;
    clearPendingFirmwareUpdate();
    statusText_ = QStringLiteral("Firmware update installed and confirmed.");
    showUsbRepairHint_ = false;
    updating_ = false;
    refresh();
    QPointer<RobotFirmwareBadgeState> self(this);
    afterNextFrame([self] {
        if (self && self->mounted()) self->probeOtaReceiver();
    });
}

void RobotFirmwareBadgeState::failFirmwareUpdate(const QString& text) {
    // The USB hint stays until a new update or a fresh connection clears it.
    ++updateGeneration_;
    clearPendingFirmwareUpdate();
    updating_ = false;
    statusText_ = text;
    showUsbRepairHint_ = true;
    refresh();
}

void RobotFirmwareBadgeState::clearPendingFirmwareUpdate() {
    // Resetting the handles drops all three timers of the running update.
    reconnectTimer_.reset();
    confirmationTimer_.reset();
    uploadNetworkTimer_.reset();
    pendingFirmwareVersion_.reset();
    helloMessageBaseline_.reset();
    pendingInstallGeneration_.reset();
    pendingImageSha256_.reset();
    pendingBuildId_.reset();
    receiptCheckInFlight_ = false;
}

UiFuture<bool> RobotFirmwareBadgeState::handleBadgeTap() {
    if (!developerOptions_) return readyFuture(false);
    QPointer<RobotFirmwareBadgeState> self(this);
    // The tap future is returned unchanged; the message is emitted only for true while still
    // mounted.
    UiFuture<bool> tap = developerOptions_->registerVersionBadgeTap();
    tap.onComplete([self](const UiFuture<bool>& answer) {
        if (answer.hasValue() && answer.value() && self && self->mounted())
            emit self->transientMessage(QStringLiteral("Developer options enabled"));
    });
    return tap;
}

UiFuture<void> RobotFirmwareBadgeState::disableDeveloperOptions() {
    if (!developerOptions_) return readyFuture();
    return developerOptions_->disable();
}

void RobotFirmwareBadgeState::openDataCapture(QWidget* parent) {
    // Does nothing without a capture service or while developer options are off.
    if (!badge_.captureService || !developerOptionsEnabled()) return;
    DataCaptureDialog::Environment environment;
    environment.timers = env_.timers;
    showDataCaptureDialog(parent, badge_.captureService, badge_.appVersion, badge_.buildNumber, badge_.robotConnected,
                          environment);
}

}  // namespace lv
