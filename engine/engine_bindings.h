#pragma once

#include <atomic>
#include <cstdint>

namespace lv::engine {

// Capacity of every buffer the application hands over: 220 neurons, so the
// per-connection buffers hold 220 x 220 cells.
inline constexpr int kNeuronCapacity = 220;
inline constexpr int kCellCapacity = kNeuronCapacity * kNeuronCapacity;
inline constexpr int kWaveLength = 10000;
inline constexpr int kVisualSlots = 80;
inline constexpr int kFirstUserNeuron = 13;

// Engine indices of the fixed robot neurons the engine reads specially.
inline constexpr int kDistanceSensor = 0;
inline constexpr int kLeftEye = 1;
inline constexpr int kRightEye = 2;
inline constexpr int kLeftForward = 3;
inline constexpr int kRightForward = 4;
inline constexpr int kLeftBackward = 5;
inline constexpr int kRightBackward = 6;
inline constexpr int kMicrophone = 7;
inline constexpr int kSpeaker = 8;

// The application's memory as the engine borrows it. Every pointer may be
// null (not handed over yet, or detached); the integrator then skips what
// depends on it. The UI thread writes the same cells while a run is live, so
// every access goes through the relaxed helpers below.
struct EngineBindings {
    int neuronCount = 0;
    // Moves whenever the application has rewritten connectome cells: a run
    // reads the weights again only when this differs from what it last read.
    std::uint32_t connectomeRevision = 0;
    // Likewise for the blocks the application writes only when the user
    // edits the brain: the parameters a b c d, the behaviour types, the
    // delays, the sensor links (neuronDistance, neuronMicrophone, visPrefs)
    // and the motor and speaker contacts. The input currents, the sensor
    // readings and the sensor ranges change at any time and are read at
    // every step.
    std::uint32_t settingsRevision = 0;

    // Handed over when a run starts.
    double* a = nullptr;
    double* b = nullptr;
    std::int16_t* c = nullptr;
    std::int16_t* d = nullptr;
    double* i = nullptr;
    double* w = nullptr;
    double* connectome = nullptr;
    double* motorCommand = nullptr;
    std::int16_t* neuronType = nullptr;
    std::int16_t* delay = nullptr;
    std::int16_t* rhythm = nullptr;
    std::int16_t* counting = nullptr;

    // Handed over with the pointer set (visual preferences and contacts also
    // arrive with the run start; both calls carry the same blocks).
    double* wave1 = nullptr;
    double* wave2 = nullptr;
    std::int16_t* positions = nullptr;
    std::int16_t* neuronCircle = nullptr;
    std::uint32_t* nps = nullptr;
    std::int32_t* state = nullptr;
    std::int16_t* visPrefs = nullptr;
    double* visPrefsVals = nullptr;
    std::uint8_t* motorCommandMessage = nullptr;
    double* neuronContacts = nullptr;
    std::int16_t* neuronDistance = nullptr;
    std::int16_t* neuronSpeaker = nullptr;
    std::int16_t* neuronMicrophone = nullptr;
    std::int16_t* neuronLed = nullptr;
    std::int16_t* neuronLedPosition = nullptr;
    double* visualInput = nullptr;

    // Handed over with the sensor inputs.
    double* distance = nullptr;
    std::int16_t* distanceMin = nullptr;
    std::int16_t* distanceMax = nullptr;
    double* microphone = nullptr;
    std::int16_t* microphoneMin = nullptr;
    std::int16_t* microphoneMax = nullptr;
    std::int16_t* microphoneType = nullptr;

    // Neurons traced into the two wave buffers; -1 traces none.
    int pin1 = -1;
    int pin2 = -1;
};

template <class T>
inline T loadCell(const T* base, int index) {
    return std::atomic_ref<T>(const_cast<T&>(base[index])).load(std::memory_order_relaxed);
}

template <class T>
inline void storeCell(T* base, int index, T value) {
    std::atomic_ref<T>(base[index]).store(value, std::memory_order_relaxed);
}

}  // namespace lv::engine
