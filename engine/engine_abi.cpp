/*
 * Exposes the engine's C entry points, each of which forwards its arguments to the one
 * process-wide EngineRuntime. Calls that hand over buffers (passPointers_opencv, passInput_opencv)
 * always return 0.0, so a caller learns nothing from their result. Boolean runtime answers are
 * turned into 1 or 0 for C callers. Other calls pass the runtime's own return value straight back.
 */
#include "engine/engine_abi.h"

#include "engine/engine_runtime.h"

using lv::engine::EngineRuntime;

namespace {
// Every entry point reaches this same instance, so the receiver, the buffers and the run state set
// through one call are what the others see.
EngineRuntime& runtime() { return EngineRuntime::instance(); }
}  // namespace

extern "C" {

void nativeSimulationCallback(void (*receiver)(const char*)) { runtime().setReceiver(receiver); }

void nativeFreeSimulationCallbackPayload(const char* payload) { runtime().freePayload(payload); }

int32_t nativeSimulationCallbackOutstanding(void) { return runtime().outstandingPayloads(); }

double passPointers_opencv(double* wave1, double* wave2, int16_t* positions, int16_t* neuronCircle, uint32_t* nps,
                           int32_t* state, int16_t* visPrefs, double* visPrefsVals, uint8_t* motorCommandMessage,
                           double* neuronContacts, int16_t* neuronDistance, int16_t* neuronSpeaker,
                           int16_t* neuronMicrophone, int16_t* neuronLed, int16_t* neuronLedPosition,
                           double* visualInput) {
    // All sixteen pointers go over as given, null ones included.
    runtime().passPointers(wave1, wave2, positions, neuronCircle, nps, state, visPrefs, visPrefsVals,
                           motorCommandMessage, neuronContacts, neuronDistance, neuronSpeaker, neuronMicrophone,
                           neuronLed, neuronLedPosition, visualInput);
    return 0.0;
}

double changeNeuronSimulatorProcess_opencv(double* a, double* b, int16_t* c, int16_t* d, double* i, double* w,
                                           double* connectome, int16_t, uint32_t neuronCount, uint32_t, uint32_t,
                                           int16_t, int16_t* visPrefs, double* motorCommand,
                                           double* neuronContacts, int16_t* mapNeuronType, int16_t* mapDelay,
                                           int16_t* mapRhytmic, int16_t* mapCounting) {
    // Only neuronCount of the scalar arguments is forwarded. The unnamed int16 and uint32 values
    // are dropped, so changing them on the caller's side has no effect.
    return runtime().startRun({a, b, c, d, i, w, connectome, neuronCount, visPrefs, motorCommand, neuronContacts,
                               mapNeuronType, mapDelay, mapRhytmic, mapCounting});
}

// Returns the revision the runtime now holds, which a run compares before rereading weights.
uint32_t markConnectomeChanged_opencv(void) { return runtime().markConnectomeChanged(); }

uint32_t markSettingsChanged_opencv(void) { return runtime().markSettingsChanged(); }

// Live mutations travel through the shared buffers instead.
int32_t queueEngineMutation_opencv(uint32_t, int32_t, int32_t, int32_t, double) { return 0; }

int16_t changeIsPlayingProcess_opencv(int16_t playing) { return runtime().setPlaying(playing); }

int16_t changeIdxSelectedProcess_opencv(int16_t neuron) { return runtime().setPin1(neuron); }

int16_t changeIdxSelected2Process_opencv(int16_t neuron) { return runtime().setPin2(neuron); }

// The argument is ignored.
int16_t stopThreadProcess_opencv(int16_t) { return runtime().stop(); }

int32_t requestEngineSuspend_opencv(void) { return runtime().requestSuspend(); }

int32_t resumeEngine_opencv(void) { return runtime().resume(); }

int32_t isEngineParked_opencv(void) { return runtime().isParked() ? 1 : 0; }

// Asking is what joins a stopped run thread, so a caller polls this until it reports 1.
int32_t isEngineRetired_opencv(void) { return runtime().reapStopped() ? 1 : 0; }

// Returns without waiting, so a caller may need isEngineRetired_opencv afterwards to see the
// thread gone.
int32_t requestThreadStop_opencv(void) { return runtime().requestStop(); }

int initialize_opencv(void) { return runtime().initialize(); }

double passInput_opencv(double* distance, int16_t* distanceMin, int16_t* distanceMax, double* microphone,
                        int16_t* microphoneMin, int16_t* microphoneMax, int16_t* microphoneType) {
    runtime().passInput(distance, distanceMin, distanceMax, microphone, microphoneMin, microphoneMax,
                        microphoneType);
    return 0.0;
}

}  // extern "C"
