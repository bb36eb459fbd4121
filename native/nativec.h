#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/foundation/clock.h"
#include "native/buf_view.h"
#include "native/symbol_resolver.h"

namespace lv {

// The payload channel cannot be used as asked (e.g. the engine lacks the
// payload symbols).
class NativeStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The binding to the native engine: its functions, found by name once at
// construction, and the callback channel through which the engine's payload
// texts reach the UI thread. Every operation runs on the UI thread.
class Nativec {
public:
    // A payload text and how long ago the engine posted it, in milliseconds:
    // a busy UI thread takes payloads late, and their age says what they are
    // still worth.
    using PayloadHandler = std::function<void(const QString& text, std::int64_t ageMs)>;

    static constexpr int kWaveSamples = 10000;
    static constexpr int kChannelPollMs = 10;
    static constexpr int kDrainBoundMs = 1000;

    // Binds the engine in the running process.
    Nativec();
    // Throws NativeSymbolError when a required symbol is missing.
    explicit Nativec(std::shared_ptr<const SymbolResolver> resolver, const Clock& clock = Clock::system(),
                     TimerFactory& timers = TimerFactory::system());
    ~Nativec();
    Nativec(const Nativec&) = delete;
    Nativec& operator=(const Nativec&) = delete;

    void passInput(double* distance, std::int16_t* distanceMin, std::int16_t* distanceMax, double* microphone,
                   std::int16_t* microphoneMin, std::int16_t* microphoneMax, std::int16_t* microphoneType);
    // The engine gets the second wave buffer inserted as its second argument.
    double passPointers(double* wave1, std::int16_t* positions, std::int16_t* neuronCircle, std::uint32_t* nps,
                        std::int32_t* state, std::int16_t* visPrefs, double* visPrefsVals,
                        std::uint8_t* motorCommandMessage, double* neuronContacts, std::int16_t* neuronDistance,
                        std::int16_t* neuronSpeaker, std::int16_t* neuronMicrophone, std::int16_t* neuronLed,
                        std::int16_t* neuronLedPosition, double* visualInput);
    // Starts a run; stores the revision in nativeRunRevision() and returns it.
    double changeNeuronSimulatorProcess(double* a, double* b, std::int16_t* c, std::int16_t* d, double* i,
                                        double* w, double* connectome, std::uint32_t neuronCount,
                                        std::int16_t* visPrefs, double* motorCommand, double* neuronContacts,
                                        std::int16_t* neuronType, std::int16_t* delay, std::int16_t* rhythm,
                                        std::int16_t* counting);
    std::int32_t queueEngineMutation(std::uint32_t kind, int first, int second, int third, double value);
    // Tells the engine that connectome cells were written: a run reads its
    // weights again only then. An engine without the call is left alone.
    void markConnectomeChanged();
    // The same for the other blocks a run keeps a copy of: the parameters
    // a b c d, the behaviour types, the delays, the sensor links and the
    // motor and speaker contacts.
    void markSettingsChanged();
    std::int16_t changeIsPlayingProcess(int playing);
    // Engine index traced into the first / second wave buffer; -1 none.
    std::int16_t changeIdxSelected(int neuron);
    std::int16_t changeIdxSelected2(int neuron);
    std::int16_t stopThreadProcess();
    // True when the engine thread stopped (or none ran).
    bool stopThreadProcessBounded();
    // Asks the engine thread to stop and returns at once; an engine without
    // the call is stopped the waiting way.
    void requestStopThreadProcess();
    // True once the engine thread has stopped; an engine without the probe
    // counts as stopped (its stop waited).
    bool isEngineStopped() const;
    std::int32_t requestEngineSuspend();
    std::int32_t resumeEngine();
    bool isEngineParked() const;
    int initialize();
    // Hands the engine null pointers for every buffer it borrows, so it holds
    // none of the page's memory when the page frees it.
    void detachBuffers();

    // Opens the payload channel for `handler`: payloads start arriving once
    // no engine thread runs and every earlier payload has been freed. Throws
    // NativeStateError "native simulation callback payload ABI unavailable"
    // when the engine cannot free payloads.
    void simulationCallback(PayloadHandler handler);
    // Closes the channel once every payload is freed, waiting at most 1 s;
    // after that the channel stays open.
    QFuture<void> closeSimulationCallbackWhenDrained();
    void closeSimulationCallback();
    // Payloads still arrive and are freed, but the handler no longer sees them.
    void suppressSimulationCallbacks();

    bool payloadAbiAvailable() const { return payloadAbiAvailable_; }
    bool simulationCallbacksEnabled() const { return simulationCallbacksEnabled_; }
    int simulationCallbackGeneration() const { return simulationCallbackGeneration_; }
    bool hasSimulationCallbackListener() const { return listenerId_ != 0; }
    // The engine currently posts its payloads to this binding's listener.
    bool isEngineListener() const;

    // Called on the UI thread with each payload posted to this binding, `ageMs` after it was posted.
    void onNativeSimulationCallback(const char* payload, std::int64_t ageMs = 0);

    // Shared by every binding.
    static int nativeRunRevision();
    static double* canvasBufferPointer1();
    static double* canvasBufferPointer2();
    static BufView<double> canvasBufferBytes1();
    static BufView<double> canvasBufferBytes2();
    // Frees the wave pair; the next binding allocates a new one.
    static void releaseWaveBuffers();

private:
    using VoidFn = void (*)();
    using ReceiverFn = void (*)(const char*);

    struct Drain;
    bool readyToRegister() const;
    void arm(int generation, PayloadHandler handler);
    void pollDrain(const std::shared_ptr<Drain>& drain);
    std::int32_t outstanding() const;

    std::shared_ptr<const SymbolResolver> resolver_;
    const Clock& clock_;
    TimerFactory& timers_;

    double (*passInput_)(double*, std::int16_t*, std::int16_t*, double*, std::int16_t*, std::int16_t*,
                         std::int16_t*) = nullptr;
    double (*passPointers_)(double*, double*, std::int16_t*, std::int16_t*, std::uint32_t*, std::int32_t*,
                            std::int16_t*, double*, std::uint8_t*, double*, std::int16_t*, std::int16_t*,
                            std::int16_t*, std::int16_t*, std::int16_t*, double*) = nullptr;
    double (*changeNeuronSimulatorProcess_)(double*, double*, std::int16_t*, std::int16_t*, double*, double*,
                                            double*, std::int16_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                            std::int16_t, std::int16_t*, double*, double*, std::int16_t*,
                                            std::int16_t*, std::int16_t*, std::int16_t*) = nullptr;
    std::int32_t (*queueEngineMutation_)(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, double) = nullptr;
    std::int16_t (*changeIsPlayingProcess_)(std::int16_t) = nullptr;
    std::int16_t (*changeIdxSelectedProcess_)(std::int16_t) = nullptr;
    std::int16_t (*changeIdxSelected2Process_)(std::int16_t) = nullptr;
    std::int16_t (*stopThreadProcess_)(std::int16_t) = nullptr;
    std::int32_t (*requestEngineSuspend_)() = nullptr;
    std::int32_t (*resumeEngine_)() = nullptr;
    std::int32_t (*isEngineParked_)() = nullptr;
    std::int32_t (*isEngineRetired_)() = nullptr;
    std::int32_t (*requestThreadStop_)() = nullptr;
    std::uint32_t (*markConnectomeChanged_)() = nullptr;
    std::uint32_t (*markSettingsChanged_)() = nullptr;
    int (*initialize_)() = nullptr;
    void (*nativeHttpServe_)(ReceiverFn) = nullptr;
    void (*freeSimulationCallbackPayload_)(const char*) = nullptr;
    std::int32_t (*simulationCallbackOutstanding_)() = nullptr;

    bool payloadAbiAvailable_ = false;
    bool simulationCallbacksEnabled_ = false;
    int simulationCallbackGeneration_ = 0;
    PayloadHandler simulationCallbackHandler_;
    int listenerId_ = 0;  // 0: no listener

    std::unique_ptr<TimerHandle> armTimer_;
    std::vector<std::shared_ptr<Drain>> drains_;
};

}  // namespace lv
