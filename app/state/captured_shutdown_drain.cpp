#include "app/state/captured_shutdown_drain.h"


#include "app/state/state_error.h"
#include "core/foundation/error_text.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

// A drain started by a page that is already gone stays reachable here until it
// settles, so nothing it still runs is lost or reported as leaked.
std::vector<std::shared_ptr<CapturedShutdownDrain>>& inFlightDrains() {
    // Never destroyed: a drain still running at exit stays reachable, not leaked.
    static auto* drains = new std::vector<std::shared_ptr<CapturedShutdownDrain>>;
    return *drains;
}

void notify(const CapturedShutdownDrainBuilder::FailureAction& onFailure, const WindowsShutdownFailure& failure) {
    if (!onFailure) return;
    try {
        onFailure(failure);
    } catch (...) {
        // The failure is already recorded; a broken reporter must not stop the teardown.
    }
}

void logFailure(const WindowsShutdownFailure& failure) {
    AppLog::w(QStringLiteral("Shutdown cleanup failed stage=%1 error_class=%2").arg(failure.stage, failure.errorClass()),
              errorText(failure.error));
}

}  // namespace

QString WindowsShutdownFailure::errorClass() const { return errorTypeName(error); }

void CapturedShutdownDrainBuilder::checkOpen() const {
    if (built_) throw StateError("shutdown drain was already built");
}

void CapturedShutdownDrainBuilder::capture(const QString& label, Operation run) {
    checkOpen();
    operations_.emplace_back(label, std::move(run));
}

void CapturedShutdownDrainBuilder::recordFailure(const QString& label, std::exception_ptr error) {
    checkOpen();
    failures_.push_back({label, error});
    notify(onFailure_, failures_.back());
}

bool CapturedShutdownDrainBuilder::step(const QString& label, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        recordFailure(label, std::current_exception());
        return false;
    }
}

std::shared_ptr<CapturedShutdownDrain> CapturedShutdownDrainBuilder::build() {
    checkOpen();
    built_ = true;
    return std::make_shared<CapturedShutdownDrain>(operations_, failures_, onFailure_);
}

CapturedShutdownDrain::CapturedShutdownDrain(std::vector<std::pair<QString, Operation>> operations,
                                             std::vector<WindowsShutdownFailure> preBuildFailures,
                                             CapturedShutdownDrainBuilder::FailureAction onFailure)
    : operations_(std::move(operations)), preBuildFailures_(std::move(preBuildFailures)), onFailure_(std::move(onFailure)) {}

std::vector<QString> CapturedShutdownDrain::labels() const {
    std::vector<QString> labels;
    for (const auto& [label, run] : operations_) labels.push_back(label);
    return labels;
}

int CapturedShutdownDrain::inFlightCount() { return static_cast<int>(inFlightDrains().size()); }

void CapturedShutdownDrain::fail(const QString& label, std::exception_ptr error) {
    failures_.push_back({label, error});
    // With a reporter of its own (the Windows path) the reporter logs; otherwise
    // every failure is logged here, so none goes unseen.
    if (onFailure_)
        notify(onFailure_, failures_.back());
    else
        logFailure(failures_.back());
}

UiFuture<CapturedShutdownDrainReport> CapturedShutdownDrain::drain() {
    if (drainFuture_) return *drainFuture_;
    auto self = shared_from_this();
    inFlightDrains().push_back(self);

    for (const auto& failure : preBuildFailures_) {
        failures_.push_back(failure);
        if (!onFailure_) logFailure(failure);
    }
    std::vector<UiFuture<void>> running;
    for (const auto& [label, run] : operations_) {
        UiFuture<void> done = runAsFuture([&run = run] { return run(); });
        done.onSettledWith([weak = weak_from_this(), label = label](std::exception_ptr error) {
            if (auto drain = weak.lock(); drain && error) drain->fail(label, error);
        });
        running.push_back(done.ignoringErrors());
    }
    drainFuture_ = whenAll(running).then([self] {
        auto& drains = inFlightDrains();
        std::erase(drains, self);
        return CapturedShutdownDrainReport{};
    });
    return *drainFuture_;
}

}  // namespace lv
