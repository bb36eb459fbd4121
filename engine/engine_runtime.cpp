/*
 * Runs the process's single engine: a singleton keeps the borrowed buffer pointers in bindings_,
 * starts one run thread per run and forwards the controls to it. The run thread advances an
 * IzhikevichNetwork kStepMs at a time, paced to the steady clock. For each step it copies
 * bindings_ under mutex_, runs the step outside the lock with stepInFlight_ set, then hands a
 * malloc'd payload string to the receiver, which must return it through freePayload. Every stop
 * goes through stopLocked, which joins the thread and clears the run's pointers; startRun needs
 * that stop to succeed before it binds new blocks.
 */
#include "engine/engine_runtime.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/izhikevich_network.h"

namespace lv::engine {

// Function-local static: built on the first call and destroyed at process exit.
EngineRuntime& EngineRuntime::instance() {
    static EngineRuntime runtime;
    return runtime;
}

EngineRuntime::~EngineRuntime() {
    // The receiver may belong to an application that is already gone.
    receiver_.store(nullptr);
    std::unique_lock lock(mutex_);
    // A thread that did not stop within kStopBound is detached, because destroying a joinable
    // std::thread calls std::terminate.
    if (!stopLocked(lock) && thread_.joinable()) thread_.detach();
}

void EngineRuntime::setReceiver(PayloadReceiver receiver) { receiver_.store(receiver); }

void EngineRuntime::freePayload(const char* payload) {
    // A null payload returns early and leaves the outstanding count as it is.
    if (!payload) return;
    std::free(const_cast<char*>(payload));
    // Balances the fetch_add made when runLoop posted this payload.
    outstanding_.fetch_sub(1);
}

// fetch_add returns the old value, so the first call returns 1.
std::uint32_t EngineRuntime::markConnectomeChanged() {
    // Release: a run that sees the new revision sees the cells written before it.
    return connectomeRevision_.fetch_add(1, std::memory_order_release) + 1;
}

std::uint32_t EngineRuntime::markSettingsChanged() {
    return settingsRevision_.fetch_add(1, std::memory_order_release) + 1;
}

void EngineRuntime::awaitStepBoundary(std::unique_lock<std::mutex>& lock) {
    // The predicate covers spurious wakeups; the lock is held again on return.
    stepDone_.wait(lock, [this] { return !stepInFlight_; });
}

void EngineRuntime::passPointers(double* wave1, double* wave2, std::int16_t* positions, std::int16_t* neuronCircle,
                                 std::uint32_t* nps, std::int32_t* state, std::int16_t* visPrefs,
                                 double* visPrefsVals, std::uint8_t* motorCommandMessage, double* neuronContacts,
                                 std::int16_t* neuronDistance, std::int16_t* neuronSpeaker,
                                 std::int16_t* neuronMicrophone, std::int16_t* neuronLed,
                                 std::int16_t* neuronLedPosition, double* visualInput) {
    // Once this returns the caller may free what it replaced: no step may
    // still be using it.
    std::unique_lock lock(mutex_);
    // A step copies bindings_ and sets stepInFlight_ under this lock, so once the wait ends the
    // next step sees only the new pointers.
    awaitStepBoundary(lock);
    auto& x = bindings_;
    x.wave1 = wave1;
    x.wave2 = wave2;
    x.positions = positions;
    x.neuronCircle = neuronCircle;
    x.nps = nps;
    x.state = state;
    x.visPrefs = visPrefs;
    x.visPrefsVals = visPrefsVals;
    x.motorCommandMessage = motorCommandMessage;
    x.neuronContacts = neuronContacts;
    x.neuronDistance = neuronDistance;
    x.neuronSpeaker = neuronSpeaker;
    x.neuronMicrophone = neuronMicrophone;
    x.neuronLed = neuronLed;
    x.neuronLedPosition = neuronLedPosition;
    x.visualInput = visualInput;
}

void EngineRuntime::passInput(double* distance, std::int16_t* distanceMin, std::int16_t* distanceMax,
                              double* microphone, std::int16_t* microphoneMin, std::int16_t* microphoneMax,
                              std::int16_t* microphoneType) {
    std::unique_lock lock(mutex_);
    awaitStepBoundary(lock);
    auto& x = bindings_;
    x.distance = distance;
    x.distanceMin = distanceMin;
    x.distanceMax = distanceMax;
    x.microphone = microphone;
    x.microphoneMin = microphoneMin;
    x.microphoneMax = microphoneMax;
    x.microphoneType = microphoneType;
}

std::int32_t EngineRuntime::startRun(const RunBuffers& run) {
    // An empty network or one above kNeuronCapacity is refused before the current run is touched.
    if (run.neuronCount == 0 || run.neuronCount > static_cast<std::uint32_t>(kNeuronCapacity)) return 0;
    const void* required[] = {run.a, run.b, run.c, run.d, run.i, run.w, run.connectome, run.visPrefs,
                              run.motorCommand, run.neuronContacts, run.neuronType, run.delay, run.rhythm,
                              run.counting};
    for (const void* pointer : required) {
        // Any null block refuses the run, and the existing run keeps going.
        if (!pointer) return 0;
    }

    std::unique_lock lock(mutex_);
    // If the old thread does not stop within kStopBound, this returns 0 and bindings_ keep the old
    // run's blocks.
    if (!stopLocked(lock)) return 0;
    auto& x = bindings_;
    x.neuronCount = static_cast<int>(run.neuronCount);
    x.a = run.a;
    x.b = run.b;
    x.c = run.c;
    x.d = run.d;
    x.i = run.i;
    x.w = run.w;
    x.connectome = run.connectome;
    x.visPrefs = run.visPrefs;
    x.motorCommand = run.motorCommand;
    x.neuronContacts = run.neuronContacts;
    x.neuronType = run.neuronType;
    x.delay = run.delay;
    x.rhythm = run.rhythm;
    x.counting = run.counting;

    suspendRequested_ = false;
    stopRequested_ = false;
    threadDone_ = false;
    parked_.store(false);
    // Revisions count runs from 1, so 0 can mean refused.
    const std::int32_t revision = ++revision_;
    // The revision goes in the upper 32 bits, so two runs started in the same clock tick still get
    // different seeds.
    const auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(revision) << 32);
    // The thread receives its own copy of the bindings to build the network from.
    thread_ = std::thread(&EngineRuntime::runLoop, this, x, seed);
    return revision;
}

void EngineRuntime::runLoop(EngineBindings start, std::uint64_t seed) {
    using Clock = std::chrono::steady_clock;
    IzhikevichNetwork network(start, seed);
    // runMs is simulated time and origin is the wall-clock instant of simulated zero; a step is
    // due at origin + runMs + kStepMs.
    std::int64_t runMs = 0;
    auto origin = Clock::now();
    bool idled = false;

    // The lock is held for the whole loop except during a step and while the payload is posted.
    std::unique_lock lock(mutex_);
    while (!stopRequested_) {
        // Any playing_ value other than 1 gates the run. Suspend also parks it, and parked_
        // reports only that case.
        if (suspendRequested_ || playing_ != 1) {
            if (!idled) {
                // The robot is ramped down meanwhile; the next payloads
                // start from a standstill, not from the drive before.
                network.releaseMotors();
                idled = true;
            }
            parked_.store(suspendRequested_);
            // There is no predicate; the continue re-checks the stop, suspend and gate conditions
            // after any wakeup.
            wake_.wait(lock);
            continue;
        }
        parked_.store(false);
        if (idled) {
            // Time spent parked or gated is not simulated afterwards.
            origin = Clock::now() - std::chrono::milliseconds(runMs);
            idled = false;
        }
        const auto due = origin + std::chrono::milliseconds(runMs + kStepMs);
        if (Clock::now() < due) {
            // A control's notify ends this wait early, so a stop is not delayed until the step is
            // due.
            wake_.wait_until(lock, due);
            continue;
        }

        // N and the pointers are read once per step, under the lock; the
        // buffers themselves are read cell by cell without it.
        EngineBindings bindings = bindings_;
        // Acquire pairs with the release in markConnectomeChanged and markSettingsChanged.
        bindings.connectomeRevision = connectomeRevision_.load(std::memory_order_acquire);
        bindings.settingsRevision = settingsRevision_.load(std::memory_order_acquire);
        // Set before unlocking, so passPointers and passInput wait while the network reads the
        // copied pointers.
        stepInFlight_ = true;
        lock.unlock();
        const StepReport report = network.step(bindings, kStepMs);
        lock.lock();
        stepInFlight_ = false;
        lock.unlock();
        stepDone_.notify_all();

        runMs += kStepMs;
        simulatedMs_.fetch_add(kStepMs);
        // The receiver runs without mutex_ held, so it can call freePayload or the controls
        // without blocking on this thread.
        if (PayloadReceiver receiver = receiver_.load()) {
            // Only this thread increments the count, so posted payloads never exceed
            // kMaxOutstandingPayloads.
            if (outstanding_.load() >= kMaxOutstandingPayloads) {
                dropped_.fetch_add(1);
            } else {
                const std::string text = formatPayload(report);
                auto* payload = static_cast<char*>(std::malloc(text.size() + 1));
                // A failed malloc skips the payload without counting it in dropped_.
                if (payload) {
                    std::memcpy(payload, text.c_str(), text.size() + 1);
                    outstanding_.fetch_add(1);
                    // Ownership passes to the receiver; freePayload releases it with std::free,
                    // which matches this malloc.
                    receiver(payload);
                }
            }
        }
        lock.lock();

        // After a stall of the whole machine, drop the backlog instead of
        // racing through it: the robot wants the present, not a replay.
        if (Clock::now() - (origin + std::chrono::milliseconds(runMs)) > std::chrono::seconds(1)) {
            origin = Clock::now() - std::chrono::milliseconds(runMs);
        }
    }
    parked_.store(false);
    threadDone_ = true;
    finished_.notify_all();
}

bool EngineRuntime::stopLocked(std::unique_lock<std::mutex>& lock) {
    // With no thread there is nothing to stop.
    if (!thread_.joinable()) return true;
    stopRequested_ = true;
    wake_.notify_all();
    // On timeout, stopRequested_ stays set and the thread stays joinable, so a later call can
    // still complete the stop.
    if (!finished_.wait_for(lock, kStopBound, [this] { return threadDone_; })) return false;
    // The thread has left its loop and released the lock for good.
    thread_.join();
    stopRequested_ = false;
    suspendRequested_ = false;
    // Nothing reads the run's blocks any more: they are the caller's again.
    auto& x = bindings_;
    x.neuronCount = 0;
    // Only the run's blocks are released; the pointer set and the sensor inputs stay bound.
    x.a = x.b = x.i = x.w = x.connectome = x.motorCommand = nullptr;
    x.c = x.d = x.neuronType = x.delay = x.rhythm = x.counting = nullptr;
    return true;
}

std::int16_t EngineRuntime::stop() {
    std::unique_lock lock(mutex_);
    return stopLocked(lock) ? 0 : -1;
}

std::int32_t EngineRuntime::requestStop() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) return 0;
    stopRequested_ = true;
    wake_.notify_all();
    // This waits only kStopGrace and returns 1 on timeout. Once the loop sets threadDone_,
    // stopLocked's predicate is already true and the join follows at once.
    if (!finished_.wait_for(lock, kStopGrace, [this] { return threadDone_; })) return 1;
    return stopLocked(lock) ? 0 : 1;
}

bool EngineRuntime::reapStopped() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) return true;
    // threadDone_ is set only after the loop has exited, so this never waits for a step.
    if (!threadDone_) return false;
    // The thread has left its loop: the stop below joins it without waiting.
    return stopLocked(lock);
}

int EngineRuntime::initialize() {
    std::unique_lock lock(mutex_);
    const bool stopped = stopLocked(lock);
    // The suspend request is cleared even when the stop failed.
    suspendRequested_ = false;
    return stopped ? 0 : -1;
}

std::int16_t EngineRuntime::setPlaying(std::int16_t playing) {
    std::lock_guard lock(mutex_);
    const std::int16_t previous = playing_;
    playing_ = playing;
    // Wakes a gated loop so it re-checks playing_ at once.
    wake_.notify_all();
    return previous;
}

std::int16_t EngineRuntime::setPin1(std::int16_t neuron) {
    std::lock_guard lock(mutex_);
    const auto previous = static_cast<std::int16_t>(bindings_.pin1);
    // The new pin takes effect when the next step copies bindings_.
    bindings_.pin1 = neuron;
    return previous;
}

std::int16_t EngineRuntime::setPin2(std::int16_t neuron) {
    std::lock_guard lock(mutex_);
    const auto previous = static_cast<std::int16_t>(bindings_.pin2);
    bindings_.pin2 = neuron;
    return previous;
}

std::int32_t EngineRuntime::requestSuspend() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return 0;
    suspendRequested_ = true;
    // The thread parks after any step in flight; isParked reports when that has happened.
    wake_.notify_all();
    return 1;
}

std::int32_t EngineRuntime::resume() {
    std::lock_guard lock(mutex_);
    const bool wasSuspended = suspendRequested_;
    suspendRequested_ = false;
    wake_.notify_all();
    // Returns 1 only if a suspend was pending.
    return wasSuspended ? 1 : 0;
}

bool EngineRuntime::isRetired() const {
    std::lock_guard lock(mutex_);
    return !thread_.joinable();
}

std::int32_t EngineRuntime::lastRevision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

bool EngineRuntime::holdsHandedOverBuffers() const {
    std::lock_guard lock(mutex_);
    // A step in flight works on its own copy of the pointers, so it counts as holding them even if
    // bindings_ are already null.
    if (stepInFlight_) return true;
    const auto& x = bindings_;
    const void* held[] = {
        x.a,              x.b,             x.c,                x.d,           x.i,
        x.w,              x.connectome,    x.motorCommand,     x.neuronType,  x.delay,
        x.rhythm,         x.counting,      x.wave1,            x.wave2,       x.positions,
        x.neuronCircle,   x.nps,           x.state,            x.visPrefs,    x.visPrefsVals,
        x.motorCommandMessage, x.neuronContacts, x.neuronDistance, x.neuronSpeaker, x.neuronMicrophone,
        x.neuronLed,      x.neuronLedPosition, x.visualInput,  x.distance,    x.distanceMin,
        x.distanceMax,    x.microphone,    x.microphoneMin,    x.microphoneMax, x.microphoneType,
    };
    for (const void* pointer : held)
        if (pointer) return true;
    return false;
}

}  // namespace lv::engine
