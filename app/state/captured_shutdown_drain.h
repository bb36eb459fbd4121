#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/foundation/ui_future.h"

namespace lv {

// One failure of the teardown: the step or operation it happened in and the error.
struct WindowsShutdownFailure {
    QString stage;
    std::exception_ptr error;
    QString errorClass() const;
};

struct CapturedShutdownDrainReport {};

class CapturedShutdownDrain;

// Collects the teardown while the synchronous quiesce runs: steps run at once
// (a throwing step is recorded and the next one runs), operations that need to
// wait are captured for the drain.
class CapturedShutdownDrainBuilder {
public:
    using FailureAction = std::function<void(const WindowsShutdownFailure&)>;
    using Operation = std::function<UiFuture<void>()>;

    explicit CapturedShutdownDrainBuilder(FailureAction onFailure = {}) : onFailure_(std::move(onFailure)) {}

    void capture(const QString& label, Operation run);
    void recordFailure(const QString& label, std::exception_ptr error);
    // Runs `action` now; a throw is recorded under `label`. Answers whether it ran cleanly.
    bool step(const QString& label, const std::function<void()>& action);
    std::shared_ptr<CapturedShutdownDrain> build();

    const std::vector<WindowsShutdownFailure>& failures() const { return failures_; }

private:
    void checkOpen() const;

    FailureAction onFailure_;
    std::vector<std::pair<QString, Operation>> operations_;
    std::vector<WindowsShutdownFailure> failures_;
    bool built_ = false;
};

// The asynchronous half of the teardown. drain() starts every operation once,
// collects their failures and never fails; later calls return the same future.
class CapturedShutdownDrain : public std::enable_shared_from_this<CapturedShutdownDrain> {
public:
    using Operation = CapturedShutdownDrainBuilder::Operation;

    CapturedShutdownDrain(std::vector<std::pair<QString, Operation>> operations,
                          std::vector<WindowsShutdownFailure> preBuildFailures,
                          CapturedShutdownDrainBuilder::FailureAction onFailure);

    UiFuture<CapturedShutdownDrainReport> drain();

    std::vector<QString> labels() const;
    const std::vector<WindowsShutdownFailure>& preBuildFailures() const { return preBuildFailures_; }
    const std::vector<WindowsShutdownFailure>& failures() const { return failures_; }
    bool isDraining() const { return drainFuture_.has_value(); }
    // Drains still running, across every page of the process.
    static int inFlightCount();

private:
    void fail(const QString& label, std::exception_ptr error);

    const std::vector<std::pair<QString, Operation>> operations_;
    const std::vector<WindowsShutdownFailure> preBuildFailures_;
    CapturedShutdownDrainBuilder::FailureAction onFailure_;
    std::vector<WindowsShutdownFailure> failures_;
    std::optional<UiFuture<CapturedShutdownDrainReport>> drainFuture_;
};

}  // namespace lv
