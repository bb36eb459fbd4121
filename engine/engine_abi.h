#pragma once

// The C entry points of the engine library, exactly as the application's
// bindings look them up by name in the running process.

#include <stdint.h>

#include "engine/engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Payload channel.
LV_ENGINE_API void nativeSimulationCallback(void (*receiver)(const char*));
LV_ENGINE_API void nativeFreeSimulationCallbackPayload(const char* payload);
LV_ENGINE_API int32_t nativeSimulationCallbackOutstanding(void);

// Buffers and runs.
LV_ENGINE_API double passPointers_opencv(double* wave1, double* wave2, int16_t* positions, int16_t* neuronCircle,
                                         uint32_t* nps, int32_t* state, int16_t* visPrefs, double* visPrefsVals,
                                         uint8_t* motorCommandMessage, double* neuronContacts,
                                         int16_t* neuronDistance, int16_t* neuronSpeaker, int16_t* neuronMicrophone,
                                         int16_t* neuronLed, int16_t* neuronLedPosition, double* visualInput);
LV_ENGINE_API double changeNeuronSimulatorProcess_opencv(double* a, double* b, int16_t* c, int16_t* d, double* i,
                                                         double* w, double* connectome, int16_t one,
                                                         uint32_t neuronCount, uint32_t c200, uint32_t c2000,
                                                         int16_t one2, int16_t* visPrefs, double* motorCommand,
                                                         double* neuronContacts, int16_t* mapNeuronType,
                                                         int16_t* mapDelay, int16_t* mapRhytmic,
                                                         int16_t* mapCounting);
// Every writer of connectome cells calls this after writing them; a run
// reads the weights again at its next step. Returns the new revision.
LV_ENGINE_API uint32_t markConnectomeChanged_opencv(void);
// The same for the parameters, behaviour types, delays, sensor links and
// motor and speaker contacts.
LV_ENGINE_API uint32_t markSettingsChanged_opencv(void);
LV_ENGINE_API int32_t queueEngineMutation_opencv(uint32_t kind, int32_t first, int32_t second, int32_t third,
                                                 double value);
LV_ENGINE_API int16_t changeIsPlayingProcess_opencv(int16_t playing);
LV_ENGINE_API int16_t changeIdxSelectedProcess_opencv(int16_t neuron);
LV_ENGINE_API int16_t changeIdxSelected2Process_opencv(int16_t neuron);
LV_ENGINE_API int16_t stopThreadProcess_opencv(int16_t unused);
LV_ENGINE_API int32_t requestEngineSuspend_opencv(void);
LV_ENGINE_API int32_t resumeEngine_opencv(void);
LV_ENGINE_API int32_t isEngineParked_opencv(void);
// Joins a run thread that has stopped; 1 once none is left.
LV_ENGINE_API int32_t isEngineRetired_opencv(void);
// Asks the run thread to stop without waiting for a wedged one: 0 when no run
// thread is left, 1 while it is still stopping.
LV_ENGINE_API int32_t requestThreadStop_opencv(void);
LV_ENGINE_API int initialize_opencv(void);
LV_ENGINE_API double passInput_opencv(double* distance, int16_t* distanceMin, int16_t* distanceMax,
                                      double* microphone, int16_t* microphoneMin, int16_t* microphoneMax,
                                      int16_t* microphoneType);

// Colour finder.
LV_ENGINE_API int32_t initializeOpenCV(void);
LV_ENGINE_API int32_t passPreprocessPointers(int32_t* state, double* visPrefsVals, int16_t* visPrefs,
                                             double* neuronContacts);
LV_ENGINE_API int32_t findColorInImage_opencv(uint8_t* jpeg, uint32_t length, uint16_t* centroids,
                                              uint8_t* debugImage, float* boxes, int32_t boxCount,
                                              int32_t activeColours);

#ifdef __cplusplus
}
#endif
