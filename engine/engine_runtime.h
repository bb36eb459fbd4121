#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/engine_bindings.h"
#include "engine/engine_export.h"

namespace lv::engine {

using PayloadReceiver = void (*)(const char*);

// The one engine of the process: the borrowed buffers, the run thread that
// paces simulated time to wall time and posts a payload after each step,
// and the controls the C entry points forward to. Every control is called on
// the application's UI thread; only the receiver runs on the run thread.
class LV_ENGINE_API EngineRuntime {
public:
    static EngineRuntime& instance();

    // How much simulated time one step covers.
    static constexpr int kStepMs = 10;
    // How long a stop waits for the run thread before it reports failure.
    static constexpr std::chrono::milliseconds kStopBound{1200};
    // Payloads posted and not yet freed beyond which a step's payload is
    // dropped: a stalled UI thread must not make the engine's memory grow.
    static constexpr std::int32_t kMaxOutstandingPayloads = 100;

    void setReceiver(PayloadReceiver receiver);
    void freePayload(const char* payload);
    std::int32_t outstandingPayloads() const { return outstanding_.load(); }
    // Payloads dropped at the bound above since the library loaded.
    std::int64_t droppedPayloads() const { return dropped_.load(); }

    // Every writer of connectome cells calls this after writing them; the
    // run picks the new weights up at its next step boundary. Returns the
    // new revision.
    std::uint32_t markConnectomeChanged();
    std::uint32_t connectomeRevision() const { return connectomeRevision_.load(std::memory_order_acquire); }
    // The same for every other block a run copies (see
    // EngineBindings::settingsRevision).
    std::uint32_t markSettingsChanged();
    std::uint32_t settingsRevision() const { return settingsRevision_.load(std::memory_order_acquire); }

    void passPointers(double* wave1, double* wave2, std::int16_t* positions, std::int16_t* neuronCircle,
                      std::uint32_t* nps, std::int32_t* state, std::int16_t* visPrefs, double* visPrefsVals,
                      std::uint8_t* motorCommandMessage, double* neuronContacts, std::int16_t* neuronDistance,
                      std::int16_t* neuronSpeaker, std::int16_t* neuronMicrophone, std::int16_t* neuronLed,
                      std::int16_t* neuronLedPosition, double* visualInput);
    void passInput(double* distance, std::int16_t* distanceMin, std::int16_t* distanceMax, double* microphone,
                   std::int16_t* microphoneMin, std::int16_t* microphoneMax, std::int16_t* microphoneType);

    struct RunBuffers {
        double* a;
        double* b;
        std::int16_t* c;
        std::int16_t* d;
        double* i;
        double* w;
        double* connectome;
        std::uint32_t neuronCount;
        std::int16_t* visPrefs;
        double* motorCommand;
        double* neuronContacts;
        std::int16_t* neuronType;
        std::int16_t* delay;
        std::int16_t* rhythm;
        std::int16_t* counting;
    };
    // Stops any run, then starts a new run thread. Returns its revision (1,
    // 2, ...), or 0 when refused: no neurons, more than the capacity, a
    // missing buffer, or a previous run thread that would not stop.
    std::int32_t startRun(const RunBuffers& run);

    std::int16_t setPlaying(std::int16_t playing);
    std::int16_t setPin1(std::int16_t neuron);
    std::int16_t setPin2(std::int16_t neuron);

    // 0 when stopped or none ran; -1 when the thread did not stop in time.
    std::int16_t stop();
    // How long requestStop() gives a run thread that is not wedged to leave.
    static constexpr std::chrono::milliseconds kStopGrace{50};
    // Asks the run thread to stop and waits no longer than kStopGrace: 0 when
    // no run thread is left, 1 when it is still stopping (reapStopped() or
    // stop() completes it).
    std::int32_t requestStop();
    // Joins a run thread that has stopped and gives its blocks back; true
    // once no run thread is left. Never waits for a step.
    bool reapStopped();
    std::int32_t requestSuspend();
    std::int32_t resume();
    bool isParked() const { return parked_.load(); }
    bool isRetired() const;
    // Stops any run and clears park requests; the buffers stay handed over.
    int initialize();

    // Test and benchmark probes.
    std::int64_t simulatedMs() const { return simulatedMs_.load(); }
    std::int32_t lastRevision() const;
    // True while the engine may still touch any block handed to it: one of
    // the pointer set or the sensor inputs (null pointers take those back,
    // once the step under way has finished with them), or a block of a run
    // (until that run has stopped).
    bool holdsHandedOverBuffers() const;

    ~EngineRuntime();

private:
    EngineRuntime() = default;
    void runLoop(EngineBindings start, std::uint64_t seed);
    bool stopLocked(std::unique_lock<std::mutex>& lock);

    // Waits, under the lock, until no step is reading the bindings' blocks.
    void awaitStepBoundary(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::condition_variable stepDone_;
    EngineBindings bindings_;
    std::thread thread_;
    bool threadDone_ = true;
    // A step works on its own copy of the bindings, outside the lock.
    bool stepInFlight_ = false;
    bool stopRequested_ = false;
    bool suspendRequested_ = false;
    std::int16_t playing_ = 0;
    std::int32_t revision_ = 0;

    std::atomic<bool> parked_{false};
    std::atomic<PayloadReceiver> receiver_{nullptr};
    std::atomic<std::int32_t> outstanding_{0};
    std::atomic<std::int64_t> dropped_{0};
    std::atomic<std::uint32_t> connectomeRevision_{0};
    std::atomic<std::uint32_t> settingsRevision_{0};
    std::atomic<std::int64_t> simulatedMs_{0};
};

}  // namespace lv::engine
