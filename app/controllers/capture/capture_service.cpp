/*
 * Runs a capture session from start to zip and keeps the list of stored sessions current. Reports
 * are encoded and charged against the byte budget at once, gathered into a batch, and handed to
 * one serial write chain, so storage steps run one after another on the event loop. Timers flush
 * the batch, rewrite the manifest and end the session, and a debug incident profile also trims the
 * journal to a window around its trigger. A failed write ends the recording, and runStop drains
 * the chain before the final manifest, the optional trim and the zip. Listeners are told whenever
 * recording state or the listing changes.
 */
#include "app/controllers/capture/capture_service.h"

#include <QMetaObject>
#include <QPointer>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>

#include "app/capture/capture_storage_io.h"
#include "app/state/state_error.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"
#include "core/foundation/ui_coroutine.h"

namespace lv {

namespace records = capture_records;

namespace {

// Truncates the system clock to whole microseconds, the unit of a session's creation time.
capture_format::UtcMicros systemUtcNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Without braces and in lower case, as the session identifier appears in file names.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

}  // namespace

DefaultCaptureService::DefaultCaptureService() : DefaultCaptureService(Environment()) {}

// env_ is declared before storage_, so it is already filled from the argument when storage_ reads
// env_.storage.
DefaultCaptureService::DefaultCaptureService(Environment environment)
    : env_(std::move(environment)), storage_(env_.storage) {
    // Every hook left empty gets the platform default, so later code never checks for a null
    // clock, timer factory or generator.
    if (!storage_) storage_ = std::make_shared<DefaultCaptureStorage>();
    if (!env_.clock) env_.clock = &Clock::system();
    if (!env_.timers) env_.timers = &TimerFactory::system();
    if (!env_.nowUtc) env_.nowUtc = systemUtcNow;
    if (!env_.newSessionId) env_.newSessionId = newUuid;
    if (env_.osVersion.isEmpty()) env_.osVersion = QSysInfo::prettyProductName();
}

DefaultCaptureService::~DefaultCaptureService() = default;

bool DefaultCaptureService::isDebugIncident() const {
    // The profile name alone decides whether trigger, trim and sim-summary logic applies.
    return options_.captureProfile == QLatin1String(capture_format::debugIncident);
}

std::int64_t DefaultCaptureService::elapsedMilliseconds() const {
    // Before the first start there is no clock origin and the answer is 0; after a stop it stays
    // at the stop time, e.g. start 1000, stop 4000, now 9000 gives 3000.
    if (!clockStartMs_) return 0;
    return clockStoppedMs_.value_or(env_.clock->nowMs()) - *clockStartMs_;
}

// ---- Lifecycle and listing

UiFuture<void> DefaultCaptureService::initialize() {
    // Once initialised, a call only rereads the listing.
    if (isInitialized_) return refreshSessions();
    auto self = shared_from_this();
    UiFuture<void> initializing;
    // Concurrent callers share the one storage initialisation in flight instead of starting a
    // second.
    if (initializing_) {
        initializing = *initializing_;
    } else {
        initializing = storage_->initialize().then([self] { self->isInitialized_ = true; });
        initializing_ = initializing;
        // A failed initialisation may be tried again by the next caller.
        initializing.onSettledWith([self](std::exception_ptr error) {
            if (error) self->initializing_.reset();
        });
    }
    // Every caller, first or later, gets a fresh listing after initialisation settles.
    return initializing.then([self] { return self->refreshSessions(); });
}

UiFuture<void> DefaultCaptureService::refreshSessions() {
    // Before initialisation there is no storage to list; the call resolves without touching it.
    if (!isInitialized_) return readyFuture();
    auto self = shared_from_this();
    // Each listing takes a new generation number; the answer is dropped when a later listing has
    // started since.
    const int generation = ++listingGeneration_;
    return storage_->listSessions().then([self, generation](const std::vector<CaptureSessionInfo>& listed) {
        if (generation != self->listingGeneration_) return;
        // Clearing the failed-stop state here, and only for the latest listing, is what lets a new
        // start pass the guards again.
        if (self->stopFailed_) {
            // The session a failed stop left behind is now listed as
            // interrupted, to be finished from there; recording may start anew.
            self->stopFailed_ = false;
            self->isStopping_ = false;
            self->_stopInFlight.reset();
        }
        self->sessions_ = listed;
        std::int64_t total = 0;
        for (const CaptureSessionInfo& info : listed) total += info.sizeBytes;
        // The warning compares the sum of all listed session sizes with kWarningBytes, strictly
        // greater.
        self->capturesOverWarningSize_ = total > kWarningBytes;
        self->notifyListeners();
    });
}

bool DefaultCaptureService::isBusy() const {
    // A stopping session still writes its working directory and then its zip:
    // finishing or deleting it meanwhile would race the stop for the same files.
    return isCapturing_ || isStopping_;
}

UiFuture<void> DefaultCaptureService::deleteSession(const QString& name) {
    // While busy the request is ignored and resolves at once, with no error and no refresh.
    if (isBusy()) return readyFuture();
    auto self = shared_from_this();
    return storage_->deleteSession(name).then([self] { return self->refreshSessions(); });
}

UiFuture<void> DefaultCaptureService::recoverSession(const QString& name) {
    if (isBusy()) return readyFuture();
    auto self = shared_from_this();
    return storage_->recoverSession(name).then([self] { return self->refreshSessions(); });
}

void DefaultCaptureService::resetSession() {
    // The new serial makes failure watchers queued in an earlier session ignore errors that settle
    // now.
    ++sessionSerial_;
    frameCount_ = 0;
    _savedSeq = 0;
    observedFrameCount_ = 0;
    _lastFrameId = 0;
    _observedFrameIds.clear();
    _inferenceStartT.clear();
    _pendingInference.clear();
    bytesUsed_ = 0;
    // kTerminalFrameReserve bytes are held back from the budget for the whole recording; runStop
    // releases them.
    _reservedTail = kTerminalFrameReserve;
    _terminalFrameReserveHeld = true;
    // -1 means no saved frame, sim summary or trim yet, so the first one is never held back by
    // spacing.
    _lastSavedFrameT = -1;
    _lastSimSummaryT = -1;
    _lastTrimT = -1;
    _triggerT.reset();
    _trimInFlight.reset();
    // A fresh ready chain, so the new session's steps do not wait behind the previous one's.
    _writeChain = readyFuture();
    _eventBatch.clear();
}

UiFuture<void> DefaultCaptureService::start(const CaptureStartOptions& options) {
    // A second start that arrives while the first is still on its way to
    // recording is refused too: only one session may be open at a time.
    if (isCapturing_ || isStopping_ || isStarting_) return readyFuture();
    // Cleared only when runStart settles, success or failure, before the caller's future settles.
    isStarting_ = true;
    auto self = shared_from_this();
    UiPromise<void> done;
    runStart(options).onSettledWith([self, done](std::exception_ptr error) mutable {
        self->isStarting_ = false;
        if (error)
            done.setError(error);
        else
            done.setValue();
    });
    return done.future();
}

UiFuture<void> DefaultCaptureService::runStart(CaptureStartOptions options) {
    auto self = shared_from_this();
    // Storage must be initialised before any directory for the session is made.
    co_await initialize();
    _createdUtc = env_.nowUtc();
    _sessionId = env_.newSessionId();
    // The working directory and the final zip share one base name built from creation time and
    // identifier, differing only in suffix.
    const QString base = capture_format::sessionBaseName(_createdUtc, _sessionId);
    _workingName = base + QLatin1String(capture_format::partialSuffix);
    _zipName = base + QLatin1String(capture_format::zipSuffix);
    options_ = std::move(options);
    clockStartMs_ = env_.clock->nowMs();
    clockStoppedMs_.reset();
    // Reset after the clock origin is set, so counters, reserves and the chain begin empty for
    // this session.
    resetSession();
    try {
        co_await storage_->createWorkingDirectory(_workingName);
        // The journal exists as an empty file before recording is allowed, so later appends have a
        // file to extend.
        co_await storage_->write(_workingName, QString::fromLatin1(capture_format::journalFile), QByteArray());
        // Recording counts as started before the manifest is written, so reports arriving during
        // that write are already accepted.
        isCapturing_ = true;
        co_await storage_->write(_workingName, QString::fromLatin1(capture_format::manifestFile),
                                 capture_format::encodeLine(_manifestSnapshot(false)));
    } catch (...) {
        // A session that could not even write its manifest holds nothing worth
        // keeping, and would only list as a broken interrupted session.
        const auto error = std::current_exception();
        isCapturing_ = false;
        clockStoppedMs_ = env_.clock->nowMs();
        _eventBatch.clear();
        // The half-made working directory is removed before the error reaches the caller.
        storage_->deleteSession(_workingName);
        std::rethrow_exception(error);
    }
    // Timers hold only a weak pointer, so they never keep a discarded service alive.
    const std::weak_ptr<DefaultCaptureService> weak = self;
    _flushTimer = env_.timers->periodic(kFlushPeriodMs, [weak] {
        if (auto s = weak.lock()) s->onFlushTick();
    });
    _checkpointTimer = env_.timers->periodic(kCheckpointPeriodMs, [weak] {
        if (auto s = weak.lock()) s->checkpoint();
    });
    _autoStopTimer = env_.timers->singleShot(kAutoStopMs, [weak] {
        // After kAutoStopMs the session ends itself as a clean stop.
        if (auto s = weak.lock()) s->stop(true);
    });
    notifyListeners();
}

UiFuture<void> DefaultCaptureService::stop(bool endedClean) {
    // Every stop while one is in flight, including after a failure, answers the same future.
    if (_stopInFlight) return *_stopInFlight;
    // With nothing recording, the stop resolves at once.
    if (!isCapturing_) return readyFuture();
    auto self = shared_from_this();
    UiPromise<void> done;
    _stopInFlight = done.future();
    runStop(endedClean).onSettledWith([self, done](std::exception_ptr error) mutable {
        if (error) {
            // The working directory stays behind as an interrupted session;
            // the service stays stopping, and every later stop answers this
            // failure, until the listing is read again.
            self->stopFailed_ = true;
            done.setError(error);
            return;
        }
        // Only success clears the stopping state here; a failure leaves it for refreshSessions to
        // clear.
        self->isStopping_ = false;
        self->_stopInFlight.reset();
        // Screens that held back while the stop ran may act on sessions again.
        self->notifyListeners();
        done.setValue();
    });
    return done.future();
}

UiFuture<void> DefaultCaptureService::runStop(bool endedClean) {
    auto self = shared_from_this();
    // Flipped before any await, so new reports are dropped and isBusy stays true until the zip is
    // done.
    isCapturing_ = false;
    isStopping_ = true;
    // No flush, checkpoint, auto-stop or post-trigger callback may fire into a session that is
    // ending.
    for (auto* timer : {&_checkpointTimer, &_flushTimer, &_autoStopTimer, &_postTriggerTimer}) timer->reset();
    // A copy is walked; every pending inference is closed as capture_stopped, timed from its
    // recorded start or from now when none was kept.
    const auto pending = _pendingInference;
    for (const auto& [frameId, reserved] : pending) {
        const auto started = _inferenceStartT.find(frameId);
        const std::int64_t startT = started != _inferenceStartT.end() ? started->second : elapsedMilliseconds();
        journalTerminalInference(frameId, reserved, startT, QStringLiteral("capture_stopped"));
    }
    _pendingInference.clear();
    _inferenceStartT.clear();
    // Releasing the tail reserve once; the flag keeps a second release from driving _reservedTail
    // below zero.
    if (_terminalFrameReserveHeld) {
        _reservedTail -= kTerminalFrameReserve;
        _terminalFrameReserveHeld = false;
    }
    // Freezes elapsedMilliseconds, so the final manifest's duration and the trim window use the
    // stop time.
    clockStoppedMs_ = env_.clock->nowMs();
    // Screens showing the recording state change at once, not when the zip is done.
    notifyListeners();
    flushBatch();
    // The last batch and every earlier step must be on disk before the final manifest is written.
    co_await _writeChain;
    co_await storage_->write(_workingName, QString::fromLatin1(capture_format::manifestFile),
                             capture_format::encodeLine(_manifestSnapshot(endedClean)));
    if (isDebugIncident()) {
        // The window starts preTrigger before the trigger, or before now without one, and never
        // below 0: trigger 12000 with preTrigger 5000 keeps from 7000; no trigger at 3000 gives
        // -2000, clamped to 0.
        const std::int64_t windowStart = _triggerT.value_or(elapsedMilliseconds()) - options_.preTrigger.count();
        co_await storage_->trimWorkingWindow(_workingName, std::max<std::int64_t>(0, windowStart));
    }
    co_await storage_->zipAndDelete(_workingName, _zipName);
    co_await refreshSessions();
}

// ---- Budget, batch and the write chain

bool DefaultCaptureService::reserve(std::int64_t bytes) {
    // Used bytes, the held reserves and the new bytes must stay strictly under the budget: used
    // 100, tail 512, new 200 against 1000 makes 812 and fits, while a total of exactly 1000 is
    // refused.
    if (bytesUsed_ + _reservedTail + bytes >= env_.budgetBytes) return false;
    bytesUsed_ += bytes;
    return true;
}

void DefaultCaptureService::addToBatch(const QByteArray& line) {
    // A line that would push a non-empty batch past kBatchBytes flushes the batch first: 65000
    // bytes held plus a 600-byte line flushes, then the line starts the next batch.
    if (!_eventBatch.isEmpty() && _eventBatch.size() + line.size() > kBatchBytes) flushBatch();
    _eventBatch += line;
    // A batch that reaches kBatchBytes, even from one large line, is queued at once instead of
    // waiting for the flush tick.
    if (_eventBatch.size() >= kBatchBytes) flushBatch();
}

void DefaultCaptureService::flushBatch() {
    if (_eventBatch.isEmpty()) return;
    // The batch is emptied before queuing, so later lines start a new batch while this one waits
    // in the chain.
    const QByteArray bytes = std::exchange(_eventBatch, QByteArray());
    auto storage = storage_;
    const QString working = _workingName;
    // The step holds its own copies of storage and the working name, not the service.
    enqueue([storage, working, bytes] {
        return storage->append(working, QString::fromLatin1(capture_format::journalFile), bytes);
    });
}

UiFuture<void> DefaultCaptureService::enqueue(std::function<UiFuture<void>()> step) {
    UiPromise<void> next;
    // The new step's promise becomes the chain's tail; the step itself waits on the previous tail.
    const UiFuture<void> previous = std::exchange(_writeChain, next.future());
    // The guard turns null once the service, and with it stepContext_, is destroyed; the chain
    // then fails with a StateError instead of running steps.
    QPointer<QObject> context = &stepContext_;
    previous.onSettledWith([context, step = std::move(step), next](std::exception_ptr error) mutable {
        // A failed step is not retried, and nothing queued behind it runs.
        if (error || !context) {
            next.setError(error ? error : std::make_exception_ptr(StateError("capture service is gone")));
            return;
        }
        // Queued, so the step always starts from a later turn of the event loop, even when the
        // previous step has already settled.
        QMetaObject::invokeMethod(
            context.data(), [step = std::move(step), next]() mutable { runAsFuture(step).forwardTo(next); },
            Qt::QueuedConnection);
    });
    // Nothing queued behind a failed step reaches the disk: recording on would
    // count a session that is no longer written, until its budget ran out with
    // little kept. The recording ends at the first failure instead, and what
    // was written before it is listed as an interrupted session.
    const std::weak_ptr<DefaultCaptureService> weak = weak_from_this();
    // The watcher captures the session serial when queued, so a failure is acted on only in the
    // same session and while still recording.
    next.future().onSettledWith([weak, session = sessionSerial_](std::exception_ptr error) {
        auto self = weak.lock();
        // Because errors pass down the chain, later steps fail as well; once the first stop clears
        // isCapturing_, those later failures return here without stopping again.
        if (!error || !self || self->sessionSerial_ != session || !self->isCapturing_) return;
        AppLog::w(QStringLiteral("Capture storage failed; the recording ends"), errorText(error));
        self->stop(false).onSettledWith([weak](std::exception_ptr stopError) {
            auto s = weak.lock();
            // A failed stop leaves the service stopping; rereading the listing clears that and
            // shows the interrupted session.
            if (stopError && s) s->refreshSessions();
        });
    });
    return next.future();
}

void DefaultCaptureService::onFlushTick() {
    if (!isCapturing_) return;
    // Called every kFlushPeriodMs, so buffered records reach the chain within about 100 ms even
    // when the batch is small.
    flushBatch();
    if (!isDebugIncident()) return;
    const std::int64_t now = elapsedMilliseconds();
    // Rolling trims run at most once per kMinSpacingMs, e.g. after a trim at 1200, ticks before
    // 1700 skip it.
    if (_lastTrimT < 0 || now - _lastTrimT >= kMinSpacingMs) {
        _lastTrimT = now;
        rollingTrim();
    }
}

void DefaultCaptureService::checkpoint() {
    if (!isCapturing_) return;
    flushBatch();
    std::weak_ptr<DefaultCaptureService> weak = weak_from_this();
    auto storage = storage_;
    const QString working = _workingName;
    // The manifest is built when the step runs, not when it is queued, so it carries the counters
    // as they stand at that moment.
    enqueue([weak, storage, working]() -> UiFuture<void> {
        auto self = weak.lock();
        if (!self) return readyFuture();
        return storage->write(working, QString::fromLatin1(capture_format::manifestFile),
                              capture_format::encodeLine(self->_manifestSnapshot(false)));
    });
}

UiFuture<void> DefaultCaptureService::rollingTrim() {
    if (!isDebugIncident() || _workingName.isEmpty()) return readyFuture();
    // A trim still queued or running is shared rather than stacked behind itself.
    if (_trimInFlight) return *_trimInFlight;
    flushBatch();
    struct Snapshot {
        std::int64_t bytesUsed, frameCount, observedFrameCount, lastFrameId;
        std::set<std::int64_t> pending;
    };
    // Counters taken at queue time; the trim's result replaces only this part and growth after it
    // is added back.
    Snapshot snapshot{bytesUsed_, frameCount_, observedFrameCount_, _lastFrameId, {}};
    for (const auto& [frameId, reserved] : _pendingInference) snapshot.pending.insert(frameId);
    const std::int64_t windowStart = _triggerT.value_or(elapsedMilliseconds()) - options_.preTrigger.count();
    auto self = shared_from_this();
    const QString working = _workingName;
    const UiFuture<void> trim = enqueue([self, snapshot, windowStart, working]() -> UiFuture<void> {
        // Frames pending when queued or when run are both kept, so no frame awaiting its inference
        // answer is trimmed away.
        std::set<std::int64_t> retained = snapshot.pending;
        for (const auto& [frameId, reserved] : self->_pendingInference) retained.insert(frameId);
        return self->storage_->trimWorkingWindow(working, std::max<std::int64_t>(0, windowStart), retained)
            .then([self, snapshot, retained](const CaptureTrimResult& result) {
                // The bytes the trim removed come back; growth since the snapshot still counts.
                if (snapshot.bytesUsed > result.bytes)
                    self->bytesUsed_ = std::max<std::int64_t>(0, self->bytesUsed_ + result.bytes - snapshot.bytesUsed);
                // Kept frames plus those counted since the snapshot: snapshot 50, now 55, result
                // 30 gives 35.
                self->frameCount_ = result.frameCount + std::max<std::int64_t>(0, self->frameCount_ - snapshot.frameCount);
                self->observedFrameCount_ =
                    result.observedFrameCount +
                    std::max<std::int64_t>(0, self->observedFrameCount_ - snapshot.observedFrameCount);
                // Ids up to the snapshot's last frame are forgotten unless the trim kept them or
                // they still await inference.
                std::erase_if(self->_observedFrameIds, [&](std::int64_t id) {
                    return id <= snapshot.lastFrameId && !result.frameIds.count(id) &&
                           !self->_pendingInference.contains(id);
                });
            });
    });
    _trimInFlight = trim;
    std::weak_ptr<DefaultCaptureService> weak = self;
    trim.onSettled([weak, trim] {
        auto s = weak.lock();
        // Cleared only while this trim is still the one recorded; a trim that resetSession
        // replaced, and any trim after it, stays untouched.
        if (s && s->_trimInFlight && *s->_trimInFlight == trim) s->_trimInFlight.reset();
    });
    return trim;
}

void DefaultCaptureService::triggerDebugIncident(DebugIncidentTrigger trigger) {
    // Only the first trigger of a recording in the debug profile counts; later triggers are
    // ignored.
    if (!isCapturing_ || !isDebugIncident() || _triggerT) return;
    _triggerT = elapsedMilliseconds();
    recordEvent(records::incidentTrigger(trigger));
    // A trigger record that did not fit has stopped the session: no timer may outlive it.
    if (!isCapturing_) return;
    std::weak_ptr<DefaultCaptureService> weak = weak_from_this();
    // The session ends itself postTrigger after the trigger, closing the window around it.
    _postTriggerTimer = env_.timers->singleShot(int(options_.postTrigger.count()), [weak] {
        if (auto s = weak.lock()) s->stop(true);
    });
    notifyListeners();
}

// ---- Records

void DefaultCaptureService::recordEvent(const Json& fields) {
    if (!isCapturing_) return;
    const QByteArray line = capture_format::encodeLine(records::stampRecord(elapsedMilliseconds(), fields));
    // A record that does not fit the budget is dropped and the recording ends as a clean stop.
    if (!reserve(line.size())) {
        stop(true);
        return;
    }
    addToBatch(line);
}

void DefaultCaptureService::mark(const QString& label, const QString& note) {
    recordEvent(records::mark(label, note));
    // Every mark is recorded; only in the debug profile and only as the first trigger does it also
    // start the incident window.
    triggerDebugIncident(DebugIncidentTrigger::operatorMark);
}

void DefaultCaptureService::recordTx(const QString& text) { recordEvent(records::tx(text)); }

void DefaultCaptureService::recordRx(const QString& text) { recordEvent(records::rx(text)); }

void DefaultCaptureService::recordRobotOutput(const QString& intended, const std::optional<QString>& reason,
                                              const std::optional<QString>& transmitted) {
    recordEvent(records::robotOutput(intended, transmitted, reason));
}

void DefaultCaptureService::recordDecodedRobotRx(const TelemetryEvent& event) {
    recordEvent(records::robotRxDecoded(event));
}

void DefaultCaptureService::recordState(const QString& name) {
    if (!isCapturing_) return;
    Json fields = Json::object();
    fields["type"] = "state";
    fields["connection"] = name.toStdString();
    recordEvent(fields);
    // Only the exact name disconnected counts as an incident trigger.
    if (name == QLatin1String("disconnected")) triggerDebugIncident(DebugIncidentTrigger::robotDisconnect);
}

void DefaultCaptureService::recordSafetyStop(const QString& reason) {
    recordEvent(records::safetyStop(reason));
    triggerDebugIncident(DebugIncidentTrigger::safetyStop);
}

void DefaultCaptureService::recordCaughtException(const QString& error, const QString& stack) {
    recordEvent(records::caughtError(error, stack));
    triggerDebugIncident(DebugIncidentTrigger::caughtException);
}

void DefaultCaptureService::recordModeTransition(const QString& state) { recordEvent(records::modeTransition(state)); }

void DefaultCaptureService::recordStreamHealth(const QString& health) { recordEvent(records::streamHealth(health)); }

void DefaultCaptureService::recordVisual(int index, double value) { recordEvent(records::visual(index, value)); }

void DefaultCaptureService::recordSimFrameSummary(const SimFrame& frame) {
    // Only recording debug sessions that asked for sim state get summaries, at most one per
    // kMinSpacingMs.
    if (!isCapturing_ || !isDebugIncident() || !options_.simState) return;
    const std::int64_t now = elapsedMilliseconds();
    if (_lastSimSummaryT >= 0 && now - _lastSimSummaryT < kMinSpacingMs) return;
    _lastSimSummaryT = now;
    records::SimFrameSummary summary;
    summary.tick = frame.tick();
    summary.waveHead = frame.waveHead();
    summary.pin1Neuron = frame.pin1();
    summary.pin2Neuron = frame.pin2();
    // Counts each nonzero spike flag as one spike.
    summary.spikeCount = std::count_if(frame.spikeFlags().begin(), frame.spikeFlags().end(), [](int f) { return f != 0; });
    summary.wave1Samples = std::int64_t(frame.wave1().size());
    summary.wave2Samples = std::int64_t(frame.wave2().size());
    recordEvent(records::simFrameSummary(summary));
}

void DefaultCaptureService::updateBrainFileContent(const std::optional<QString>& text) {
    brainText_ = text;
    // Drops the cached provenance, so the next manifest digests the new text.
    brainFile_.reset();
}

void DefaultCaptureService::updateFirmwareVersion(const std::optional<QString>& version) {
    // A null or blank version keeps the last one reported.
    if (!version) return;
    const QString trimmed = version->trimmed();
    if (!trimmed.isEmpty()) _firmwareVersion = trimmed;
}

void DefaultCaptureService::updateProtocolVersion(std::optional<int> version) {
    // A null version keeps the last one reported.
    if (version) _protocolVersion = version;
}

DefaultCaptureService::Json DefaultCaptureService::_manifestSnapshot(bool endedClean) const {
    capture_format::Manifest m;
    m.captureProfile = options_.captureProfile;
    m.sessionId = _sessionId;
    m.createdUtc = _createdUtc;
    m.appVersion = options_.appVersion;
    m.buildNumber = options_.buildNumber;
    m.osVersion = env_.osVersion;
    m.width = options_.width;
    m.height = options_.height;
    m.sampleFps = options_.sampleFps;
    m.frameCount = frameCount_;
    m.observedFrameCount = observedFrameCount_;
    // Duration follows elapsedMilliseconds, so it is frozen once the stop has begun.
    m.durationMs = elapsedMilliseconds();
    m.firmwareVersion = _firmwareVersion;
    m.protocolVersion = _protocolVersion;
    m.robotConnected = options_.robotConnected;
    m.vision = options_.visionProvenance;
    m.colorImpl = options_.colorDetectorImpl;
    // Digested at most once per brain text, because updateBrainFileContent drops the cache only on
    // change.
    if (!brainFile_) brainFile_ = capture_format::BrainFileProvenance::fromBrain(brainText_);
    m.brainFile = *brainFile_;
    m.labels = options_.labels;
    m.notes = options_.notes;
    m.debugWindow.preMs = options_.preTrigger.count();
    m.debugWindow.postMs = options_.postTrigger.count();
    m.debugWindow.triggerT = _triggerT;
    m.debugWindow.verboseInference = options_.verboseInference;
    m.debugWindow.simState = options_.simState;
    m.endedClean = endedClean;
    return m.toJson();
}

}  // namespace lv
