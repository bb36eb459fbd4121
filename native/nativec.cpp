/*
 * Binds the engine's exported functions by name and runs the channel through which the engine
 * posts payload texts back. The constructor resolves every symbol: required ones throw, optional
 * ones stay null. It also sets up a static wave pair that every binding shares. Opening the
 * channel bumps a generation and polls every 10 ms until the engine is retired and no payload is
 * outstanding; only then does it register with the callback hub. Each arriving payload is decoded,
 * given to the handler and freed on every path. Closing is either immediate or waits on a drain
 * bounded by a deadline.
 */
#include "native/nativec.h"

#include <QDebug>
#include <QStringDecoder>
#include <cstring>

#include "native/memory_allocator.h"
#include "native/simulation_callback_hub.h"

namespace lv {
namespace {

// With 8-byte doubles, 10000 samples come to 80 000 bytes per wave buffer.
constexpr std::size_t kWaveBytes = Nativec::kWaveSamples * sizeof(double);

// The wave pair is shared by every binding and allocated once: a new pair per
// binding would leak 160 KB on every play, load and structural edit, and a
// run started earlier may still be writing into the old pair.
struct WavePair {
    double* first = nullptr;
    double* second = nullptr;
    BufView<double> firstView = BufView<double>::empty();
    BufView<double> secondView = BufView<double>::empty();
};

// A function-local static, created on first use and shared by every Nativec; releaseWaveBuffers
// resets it to empty.
WavePair& wavePair() {
    static WavePair pair;
    return pair;
}

// Shared by all bindings and written only by changeNeuronSimulatorProcess.
int& runRevision() {
    static int revision = 0;
    return revision;
}

}  // namespace

// One pending close: its promise finishes when the drain ends, its deadline is an absolute clock
// time in ms, and its timer holds the next poll.
struct Nativec::Drain {
    QPromise<void> promise;
    std::int64_t deadline = 0;
    std::unique_ptr<TimerHandle> timer;
};

Nativec::Nativec() : Nativec(SymbolResolver::processImage()) {}

Nativec::Nativec(std::shared_ptr<const SymbolResolver> resolver, const Clock& clock, TimerFactory& timers)
    : resolver_(std::move(resolver)), clock_(clock), timers_(timers) {
    const SymbolResolver& r = *resolver_;
    // Required lookups throw from the constructor when missing; the optional ones below stay null,
    // and each wrapper checks for that before calling.
    nativeHttpServe_ = requireSymbol<decltype(nativeHttpServe_)>(r, "nativeSimulationCallback");
    freeSimulationCallbackPayload_ =
        optionalSymbol<decltype(freeSimulationCallbackPayload_)>(r, "nativeFreeSimulationCallbackPayload");
    simulationCallbackOutstanding_ =
        optionalSymbol<decltype(simulationCallbackOutstanding_)>(r, "nativeSimulationCallbackOutstanding");
    // The payload channel needs both optional calls: one frees each payload and the other counts
    // payloads not yet freed.
    payloadAbiAvailable_ = freeSimulationCallbackPayload_ && simulationCallbackOutstanding_;

    WavePair& waves = wavePair();
    // Allocated only when no pair exists. Allocation comes before the later lookups, so a pair
    // made here stays for the next binding even if a later lookup throws.
    if (!waves.first) {
        waves.first = static_cast<double*>(MemoryAllocator::nativeBindings().allocate(kWaveBytes));
        waves.second = static_cast<double*>(MemoryAllocator::nativeBindings().allocate(kWaveBytes));
    }

    passPointers_ = requireSymbol<decltype(passPointers_)>(r, "passPointers_opencv");
    changeNeuronSimulatorProcess_ =
        requireSymbol<decltype(changeNeuronSimulatorProcess_)>(r, "changeNeuronSimulatorProcess_opencv");
    queueEngineMutation_ = requireSymbol<decltype(queueEngineMutation_)>(r, "queueEngineMutation_opencv");
    changeIsPlayingProcess_ = requireSymbol<decltype(changeIsPlayingProcess_)>(r, "changeIsPlayingProcess_opencv");
    changeIdxSelectedProcess_ =
        requireSymbol<decltype(changeIdxSelectedProcess_)>(r, "changeIdxSelectedProcess_opencv");
    changeIdxSelected2Process_ =
        requireSymbol<decltype(changeIdxSelected2Process_)>(r, "changeIdxSelected2Process_opencv");
    stopThreadProcess_ = requireSymbol<decltype(stopThreadProcess_)>(r, "stopThreadProcess_opencv");
    requestEngineSuspend_ = requireSymbol<decltype(requestEngineSuspend_)>(r, "requestEngineSuspend_opencv");
    resumeEngine_ = requireSymbol<decltype(resumeEngine_)>(r, "resumeEngine_opencv");
    isEngineParked_ = requireSymbol<decltype(isEngineParked_)>(r, "isEngineParked_opencv");
    isEngineRetired_ = optionalSymbol<decltype(isEngineRetired_)>(r, "isEngineRetired_opencv");
    requestThreadStop_ = optionalSymbol<decltype(requestThreadStop_)>(r, "requestThreadStop_opencv");
    markConnectomeChanged_ = optionalSymbol<decltype(markConnectomeChanged_)>(r, "markConnectomeChanged_opencv");
    markSettingsChanged_ = optionalSymbol<decltype(markSettingsChanged_)>(r, "markSettingsChanged_opencv");
    initialize_ = requireSymbol<decltype(initialize_)>(r, "initialize_opencv");
    passInput_ = requireSymbol<decltype(passInput_)>(r, "passInput_opencv");

    // Each new binding remakes both views and zero-fills the buffers, even when the pair is
    // reused, so wave traces start from zero.
    waves.firstView = BufView<double>::over(waves.first, kWaveSamples, kWaveSamples);
    waves.firstView.fill(0.0);
    waves.secondView = BufView<double>::over(waves.second, kWaveSamples, kWaveSamples);
    waves.secondView.fill(0.0);
}

Nativec::~Nativec() {
    // The arm timer is dropped first so no scheduled poll runs on this object after it is gone.
    // Pending drains are finished so no waiter on their futures is left hanging.
    armTimer_.reset();
    for (auto& drain : drains_) {
        drain->timer.reset();
        drain->promise.finish();
    }
    if (listenerId_) SimulationCallbackHub::instance().closeListener(listenerId_);
}

void Nativec::passInput(double* distance, std::int16_t* distanceMin, std::int16_t* distanceMax, double* microphone,
                        std::int16_t* microphoneMin, std::int16_t* microphoneMax, std::int16_t* microphoneType) {
    passInput_(distance, distanceMin, distanceMax, microphone, microphoneMin, microphoneMax, microphoneType);
}

double Nativec::passPointers(double* wave1, std::int16_t* positions, std::int16_t* neuronCircle, std::uint32_t* nps,
                             std::int32_t* state, std::int16_t* visPrefs, double* visPrefsVals,
                             std::uint8_t* motorCommandMessage, double* neuronContacts,
                             std::int16_t* neuronDistance, std::int16_t* neuronSpeaker,
                             std::int16_t* neuronMicrophone, std::int16_t* neuronLed,
                             std::int16_t* neuronLedPosition, double* visualInput) {
    // The caller's wave1 goes first and the shared second wave buffer is inserted after it.
    return passPointers_(wave1, wavePair().second, positions, neuronCircle, nps, state, visPrefs, visPrefsVals,
                         motorCommandMessage, neuronContacts, neuronDistance, neuronSpeaker, neuronMicrophone,
                         neuronLed, neuronLedPosition, visualInput);
}

double Nativec::changeNeuronSimulatorProcess(double* a, double* b, std::int16_t* c, std::int16_t* d, double* i,
                                             double* w, double* connectome, std::uint32_t neuronCount,
                                             std::int16_t* visPrefs, double* motorCommand, double* neuronContacts,
                                             std::int16_t* neuronType, std::int16_t* delay, std::int16_t* rhythm,
                                             std::int16_t* counting) {
    // neuronCount reaches the engine unchanged; the literal arguments around it are the same on
    // every run.
    const double result = changeNeuronSimulatorProcess_(a, b, c, d, i, w, connectome, 1, neuronCount, 200, 2000, 1,
                                                        visPrefs, motorCommand, neuronContacts, neuronType, delay,
                                                        rhythm, counting);
    // Stored as an int, so any fraction is dropped; a refusal (0 or less) overwrites the previous
    // revision too.
    runRevision() = static_cast<int>(result);
    qDebug().noquote() << "res";
    qDebug() << result;
    return result;
}

std::int32_t Nativec::queueEngineMutation(std::uint32_t kind, int first, int second, int third, double value) {
    return queueEngineMutation_(kind, first, second, third, value);
}

void Nativec::markConnectomeChanged() {
    if (markConnectomeChanged_) markConnectomeChanged_();
}

void Nativec::markSettingsChanged() {
    if (markSettingsChanged_) markSettingsChanged_();
}

std::int16_t Nativec::changeIsPlayingProcess(int playing) {
    return changeIsPlayingProcess_(static_cast<std::int16_t>(playing));
}

std::int16_t Nativec::changeIdxSelected(int neuron) {
    return changeIdxSelectedProcess_(static_cast<std::int16_t>(neuron));
}

std::int16_t Nativec::changeIdxSelected2(int neuron) {
    return changeIdxSelected2Process_(static_cast<std::int16_t>(neuron));
}

std::int16_t Nativec::stopThreadProcess() { return stopThreadProcess_(0); }

// Succeeds when the engine's stop call returns zero or more.
bool Nativec::stopThreadProcessBounded() { return stopThreadProcess_(0) >= 0; }

void Nativec::requestStopThreadProcess() {
    // The non-blocking request is used only with the retired probe present, since without the
    // probe nothing could later show the thread stopped. Otherwise the waiting stop runs.
    if (requestThreadStop_ && isEngineRetired_)
        requestThreadStop_();
    else
        stopThreadProcess_(0);
}

// Matches requestStopThreadProcess: if either optional call is missing, the stop already waited,
// so the engine counts as stopped.
bool Nativec::isEngineStopped() const { return !requestThreadStop_ || !isEngineRetired_ || isEngineRetired_() == 1; }

std::int32_t Nativec::requestEngineSuspend() { return requestEngineSuspend_(); }

std::int32_t Nativec::resumeEngine() { return resumeEngine_(); }

bool Nativec::isEngineParked() const { return isEngineParked_() == 1; }

int Nativec::initialize() { return initialize_(); }

void Nativec::detachBuffers() {
    // Calls the raw passPointers_ rather than the wrapper, so the second wave buffer is detached
    // too instead of being re-inserted.
    passInput_(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    passPointers_(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::int32_t Nativec::outstanding() const {
    // Without the count symbol nothing counts as outstanding.
    return simulationCallbackOutstanding_ ? simulationCallbackOutstanding_() : 0;
}

bool Nativec::readyToRegister() const {
    // Without the retired probe the engine never looks retired.
    const bool retired = isEngineRetired_ && isEngineRetired_() == 1;
    // Registration waits for both: no engine thread may still post to an earlier listener, and
    // every earlier payload must be freed.
    return retired && outstanding() == 0;
}

void Nativec::simulationCallback(PayloadHandler handler) {
    // Every open, and every close, bumps the generation. A poll scheduled for generation 1 that
    // fires after a reopen made it 2 returns at once.
    const int generation = ++simulationCallbackGeneration_;
    // The generation is bumped and delivery disabled before throwing, so a poll left from an
    // earlier open also stops.
    if (!payloadAbiAvailable_) {
        simulationCallbacksEnabled_ = false;
        throw NativeStateError("native simulation callback payload ABI unavailable");
    }
    // Until arm finishes, payloads that arrive are freed without reaching any handler, old or new.
    simulationCallbacksEnabled_ = false;
    simulationCallbackHandler_ = nullptr;
    // A binding opens one listener and reuses it across reopens; closeSimulationCallback zeroes
    // the id so the next open makes a new one.
    if (!listenerId_) listenerId_ = SimulationCallbackHub::instance().openListener(this, freeSimulationCallbackPayload_);
    // The first check runs before returning: the caller starts the engine
    // thread right after, and a deferred first check would then never see
    // the engine retired.
    arm(generation, std::move(handler));
}

void Nativec::arm(int generation, PayloadHandler handler) {
    // Only one arm poll handle is kept; each pass drops the previous one before deciding.
    armTimer_.reset();
    if (!payloadAbiAvailable_ || generation != simulationCallbackGeneration_) return;
    if (!readyToRegister()) {
        // No deadline here: polling repeats every 10 ms until the engine is ready or the
        // generation changes.
        armTimer_ = timers_.singleShot(kChannelPollMs, [this, generation, handler = std::move(handler)]() mutable {
            arm(generation, std::move(handler));
        });
        return;
    }
    if (generation != simulationCallbackGeneration_ || !readyToRegister()) return;
    // The handler is installed and enabled, and the hub marked, before the engine receives the
    // trampoline. A payload sent right after the hand-over thus finds this listener ready.
    simulationCallbackHandler_ = std::move(handler);
    simulationCallbacksEnabled_ = true;
    SimulationCallbackHub::instance().markRegistered(listenerId_);
    nativeHttpServe_(&SimulationCallbackHub::trampoline);
}

void Nativec::onNativeSimulationCallback(const char* payload, std::int64_t ageMs) {
    // The guard frees the payload on every exit: early return, normal end or exception. If the
    // free symbol is missing, nothing is freed.
    struct FreeOnExit {
        Nativec* self;
        const char* payload;
        ~FreeOnExit() {
            if (self->freeSimulationCallbackPayload_) self->freeSimulationCallbackPayload_(payload);
        }
    } freeOnExit{this, payload};

    // A disabled channel or a missing handler drops the payload here, after which the guard frees
    // it; suppressSimulationCallbacks relies on this.
    if (!simulationCallbacksEnabled_ || !simulationCallbackHandler_) return;
    try {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // strlen needs a NUL-terminated payload. The text is copied into a QString before the
        // guard frees the native bytes.
        const QString text = decoder.decode(QByteArrayView(payload, std::strlen(payload)));
        if (decoder.hasError()) throw std::runtime_error("the payload is not valid UTF-8");
        // A copy: the handler may reopen or close the channel.
        const PayloadHandler handler = simulationCallbackHandler_;
        handler(text, ageMs);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Nativec: reading the native simulation payload text failed:" << error.what();
    } catch (...) {
        qWarning().noquote() << "Nativec: reading the native simulation payload text failed: unknown error";
    }
}

QFuture<void> Nativec::closeSimulationCallbackWhenDrained() {
    auto drain = std::make_shared<Drain>();
    drain->promise.start();
    QFuture<void> future = drain->promise.future();
    // Without the payload calls there is nothing to count, so the future is finished at once and
    // the channel is left open.
    if (!payloadAbiAvailable_) {
        drain->promise.finish();
        return future;
    }
    // Example: at clock time 5000 the deadline is 6000, so polls run every 10 ms until no payload
    // is outstanding or time reaches 6000.
    drain->deadline = clock_.nowMs() + kDrainBoundMs;
    // Kept in drains_ so the destructor can finish the promise if this binding dies mid-drain.
    drains_.push_back(drain);
    pollDrain(drain);
    return future;
}

void Nativec::pollDrain(const std::shared_ptr<Drain>& drain) {
    if (outstanding() >= 1 && clock_.nowMs() < drain->deadline) {
        drain->timer = timers_.singleShot(kChannelPollMs, [this, drain] { pollDrain(drain); });
        return;
    }
    // The timer's action holds the drain; let go of it to end the cycle.
    drain->timer.reset();
    std::erase(drains_, drain);
    // At the deadline with payloads still outstanding, the future finishes anyway but the channel
    // stays open.
    if (outstanding() == 0) closeSimulationCallback();
    drain->promise.finish();
}

void Nativec::closeSimulationCallback() {
    simulationCallbacksEnabled_ = false;
    // The bump makes any pending arm poll return without registering.
    ++simulationCallbackGeneration_;
    simulationCallbackHandler_ = nullptr;
    armTimer_.reset();
    if (listenerId_) {
        SimulationCallbackHub::instance().closeListener(listenerId_);
        listenerId_ = 0;
    }
}

bool Nativec::isEngineListener() const {
    // True only while the hub's registered listener is this one; a later arm on another binding
    // marks its own id and makes this false.
    return listenerId_ != 0 && SimulationCallbackHub::instance().registeredListener() == listenerId_;
}

// Only delivery stops; the handler stays set, and only a later arm re-enables delivery.
void Nativec::suppressSimulationCallbacks() { simulationCallbacksEnabled_ = false; }

int Nativec::nativeRunRevision() { return runRevision(); }

double* Nativec::canvasBufferPointer1() { return wavePair().first; }

double* Nativec::canvasBufferPointer2() { return wavePair().second; }

// Both views are empty until the first binding and again after releaseWaveBuffers.
BufView<double> Nativec::canvasBufferBytes1() { return wavePair().firstView; }

BufView<double> Nativec::canvasBufferBytes2() { return wavePair().secondView; }

void Nativec::releaseWaveBuffers() {
    WavePair& waves = wavePair();
    // MemoryAllocator::free ignores null, so a second release frees nothing. The reset pair makes
    // the next constructor allocate afresh through its null check.
    MemoryAllocator::nativeBindings().free(waves.first);
    MemoryAllocator::nativeBindings().free(waves.second);
    waves = WavePair{};
}

}  // namespace lv
