#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/capture/capture_records.h"
#include "app/capture/capture_session_format.h"
#include "app/capture/capture_storage_base.h"
#include "app/services/capture_service.h"
#include "core/foundation/clock.h"
#include "core/foundation/listener_list.h"
#include "core/foundation/ordered.h"

namespace lv {

// Records one capture session at a time. Every report is cheap and returns at
// once: a record is encoded and counted against the byte budget immediately,
// kept in a batch, and written later by one serial chain of storage steps, so
// the frame hook and the robot link never wait for the disk.
class DefaultCaptureService final : public CaptureService, public std::enable_shared_from_this<DefaultCaptureService> {
public:
    using Json = capture_format::Json;

    static constexpr std::int64_t kBudgetBytes = 1073741824;
    static constexpr std::int64_t kTerminalFrameReserve = 512;
    static constexpr std::int64_t kInferenceReserve = 1024;
    static constexpr qsizetype kBatchBytes = 65536;
    static constexpr int kFlushPeriodMs = 100;
    static constexpr int kCheckpointPeriodMs = 10000;
    static constexpr int kAutoStopMs = 900000;
    static constexpr std::int64_t kMinSpacingMs = 500;
    static constexpr std::int64_t kWarningBytes = 524288000;

    struct Environment {
        // Null: the captures folder of the user's documents directory.
        std::shared_ptr<CaptureStorage> storage;
        const Clock* clock = nullptr;
        TimerFactory* timers = nullptr;
        // The creation time of a session; the system clock when not given.
        std::function<capture_format::UtcMicros()> nowUtc;
        // A new session identifier (UUID version 4, lower case with dashes).
        std::function<QString()> newSessionId;
        // Empty: the platform's own text.
        QString osVersion;
        std::int64_t budgetBytes = kBudgetBytes;
    };

    DefaultCaptureService();
    explicit DefaultCaptureService(Environment environment);
    ~DefaultCaptureService() override;

    int addListener(std::function<void()> listener) override { return listeners_.add(std::move(listener)); }
    void removeListener(int id) override { listeners_.remove(id); }

    UiFuture<void> initialize() override;
    UiFuture<void> refreshSessions() override;
    std::vector<CaptureSessionInfo> sessions() const override { return sessions_; }
    QString capturesPath() const override { return isInitialized_ ? storage_->capturesPath() : QString(); }
    bool isInitialized() const override { return isInitialized_; }
    bool isCapturing() const override { return isCapturing_; }
    bool isStopping() const override { return isStopping_; }
    // Recording or stopping: stored sessions are not finished or deleted meanwhile.
    bool isBusy() const;
    std::int64_t elapsedMilliseconds() const override;
    std::int64_t frameCount() const override { return frameCount_; }
    std::int64_t bytesUsed() const override { return bytesUsed_; }
    bool capturesOverWarningSize() const override { return capturesOverWarningSize_; }
    bool verboseInference() const override { return options_.verboseInference; }
    std::int64_t observedFrameCount() const { return observedFrameCount_; }

    UiFuture<void> start(const CaptureStartOptions& options) override;
    UiFuture<void> stop(bool endedClean = true) override;
    void mark(const QString& label, const QString& note) override;
    void triggerDebugIncident(DebugIncidentTrigger trigger) override;
    UiFuture<void> deleteSession(const QString& name) override;
    UiFuture<void> recoverSession(const QString& name) override;

    // Stamps "t" on the fields and journals them.
    void recordEvent(const Json& fields);
    void recordTx(const QString& text) override;
    void recordRx(const QString& text) override;
    void recordRobotOutput(const QString& intended, const std::optional<QString>& reason,
                           const std::optional<QString>& transmitted) override;
    void recordDecodedRobotRx(const TelemetryEvent& event) override;
    void recordState(const QString& name) override;
    void recordSafetyStop(const QString& reason) override;
    void recordCaughtException(const QString& error, const QString& stack) override;
    void recordModeTransition(const QString& state) override;
    void recordStreamHealth(const QString& health) override;
    void recordVisual(int index, double value) override;
    void recordSimFrameSummary(const SimFrame& frame) override;

    void updateBrainFileContent(const std::optional<QString>& text) override;
    void updateFirmwareVersion(const std::optional<QString>& version) override;
    void updateProtocolVersion(std::optional<int> version) override;

    // Camera frames and detector evidence.
    std::optional<CaptureFrameAdmission> observeFrame(const QByteArray& frame, bool inferenceBusy, bool willInfer,
                                                      bool validJpeg) override;
    bool recordInferenceStart(int frameId) override;
    UiFuture<bool> settleInferenceSubmission(std::optional<int> frameId, UiFuture<bool> submission) override;
    void recordInferenceResult(const CaptureInferenceResult& result) override;

    // The manifest as it stands now.
    Json _manifestSnapshot(bool endedClean) const;

private:
    bool isDebugIncident() const;
    void notifyListeners() { listeners_.notify(); }
    void resetSession();
    // Adds n to the bytes used when they fit beside the reserves.
    bool reserve(std::int64_t bytes);
    void addToBatch(const QByteArray& line);
    void flushBatch();
    // Queues one storage step behind every step queued before it; answers the step's completion.
    UiFuture<void> enqueue(std::function<UiFuture<void>()> step);
    void onFlushTick();
    void checkpoint();
    UiFuture<void> rollingTrim();
    UiFuture<void> runStop(bool endedClean);
    UiFuture<void> runStart(CaptureStartOptions options);

    // Evidence helpers.
    std::optional<CaptureFrameAdmission> journalUnsavedFrame(std::int64_t frameId, std::int64_t t,
                                                             CaptureFrameDecision decision, const QString& reason,
                                                             bool withInference);
    bool reserveAdmission(std::int64_t frameId, std::int64_t bytes, bool withInference);
    CaptureFrameAdmission journalCapacityTerminalFrame(std::int64_t frameId, std::int64_t t);
    void journalTerminalInference(std::int64_t frameId, std::int64_t reservedBytes, std::int64_t startT,
                                  const QString& error, std::optional<double> confidenceThreshold = std::nullopt,
                                  std::optional<double> nmsIouThreshold = std::nullopt,
                                  const Json& timingStats = Json::object());

    Environment env_;
    std::shared_ptr<CaptureStorage> storage_;
    // Chain steps run from the event loop, never inside the report that queued them.
    QObject stepContext_;
    ListenerList listeners_;

    bool isInitialized_ = false;
    std::optional<UiFuture<void>> initializing_;
    bool isCapturing_ = false;
    bool isStopping_ = false;
    bool isStarting_ = false;
    // Counts sessions: an answer about a frame of an earlier session never
    // closes the frame that carries the same id in this one.
    std::uint64_t sessionSerial_ = 0;
    bool stopFailed_ = false;
    QString _workingName;
    QString _zipName;
    QString _sessionId;
    capture_format::UtcMicros _createdUtc{};
    std::optional<std::int64_t> clockStartMs_;
    std::optional<std::int64_t> clockStoppedMs_;
    CaptureStartOptions options_;
    std::unique_ptr<TimerHandle> _checkpointTimer, _flushTimer, _autoStopTimer, _postTriggerTimer;
    UiFuture<void> _writeChain = readyFuture();
    std::optional<UiFuture<void>> _stopInFlight;
    QByteArray _eventBatch;
    std::int64_t frameCount_ = 0;
    std::int64_t _savedSeq = 0;
    std::int64_t observedFrameCount_ = 0;
    std::int64_t _lastFrameId = 0;
    std::int64_t bytesUsed_ = 0;
    std::int64_t _reservedTail = 0;
    bool _terminalFrameReserveHeld = false;
    std::int64_t _lastSavedFrameT = -1;
    std::optional<QString> _firmwareVersion;
    std::optional<int> _protocolVersion;
    // The brain's text is kept as given and digested when a manifest first
    // needs it: a load or save happens far more often than a session starts.
    std::optional<QString> brainText_;
    mutable std::optional<capture_format::BrainFileProvenance> brainFile_;
    std::set<std::int64_t> _observedFrameIds;
    std::map<std::int64_t, std::int64_t> _inferenceStartT;
    OrderedMap<std::int64_t, std::int64_t> _pendingInference;
    bool capturesOverWarningSize_ = false;
    std::optional<std::int64_t> _triggerT;
    std::int64_t _lastSimSummaryT = -1;
    std::int64_t _lastTrimT = -1;
    std::optional<UiFuture<void>> _trimInFlight;
    std::vector<CaptureSessionInfo> sessions_;
    // Listings run away from the UI thread and may finish out of order; only the latest is shown.
    int listingGeneration_ = 0;
};

}  // namespace lv
