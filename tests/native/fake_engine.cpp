/*
 * Implements a recording engine: C functions that write their arguments into the single FakeEngine
 * from state(), or return answers a test has set there. FakeEngineResolver::lookup hands these
 * functions out by the engine's symbol names from table(), so the binding resolves them as if from
 * a library. post follows the engine's payload path: it mallocs a NUL-terminated copy, counts it
 * as outstanding and calls the registered receiver. freePayload records the text, frees the copy
 * and lowers the count. Tests call reset between cases, because every function shares the one
 * state.
 */
#include "tests/native/fake_engine.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace lvtest {
namespace {

FakeEngine& fake() { return FakeEngine::state(); }

// Counting registrations lets a test tell whether the binding has armed its channel and how many
// times.
void setReceiver(void (*receiver)(const char*)) {
    fake().receiver = receiver;
    ++fake().registrations;
}
// The text is copied into freed before std::free runs, because the pointer is dead afterwards. The
// decrement balances the increment in post.
void freePayload(const char* payload) {
    fake().freed.emplace_back(payload);
    std::free(const_cast<char*>(payload));
    --fake().outstanding;
}
std::int32_t outstanding() { return fake().outstanding; }
double passPointers(double* p1, double* p2, std::int16_t* p3, std::int16_t* p4, std::uint32_t* p5, std::int32_t* p6,
                    std::int16_t* p7, double* p8, std::uint8_t* p9, double* p10, std::int16_t* p11,
                    std::int16_t* p12, std::int16_t* p13, std::int16_t* p14, std::int16_t* p15, double* p16) {
    // All 16 pointers are kept in argument order, so a test can check where the binding inserted
    // or moved one.
    fake().pointers = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12, p13, p14, p15, p16};
    return 0;
}
// Only the neuron count and the four scalar constants are recorded. The result is whatever
// startResult holds, so a test can return, for example, 2.9 and check the truncated revision.
double startRun(double*, double*, std::int16_t*, std::int16_t*, double*, double*, double*, std::int16_t one,
                std::uint32_t neuronCount, std::uint32_t c200, std::uint32_t c2000, std::int16_t one2, std::int16_t*,
                double*, double*, std::int16_t*, std::int16_t*, std::int16_t*, std::int16_t*) {
    fake().startNeuronCount = neuronCount;
    fake().startConstants = {one, static_cast<long>(c200), static_cast<long>(c2000), one2};
    return fake().startResult;
}
std::int32_t queueMutation(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, double) { return 0; }
std::int16_t setPlaying(std::int16_t playing) {
    // Returns the previous playing value, so a caller can see what it replaced.
    const auto previous = fake().playing;
    fake().playing = playing;
    return previous;
}
std::int16_t setPin1(std::int16_t neuron) {
    // Pins are appended in call order, so -1 followed by 13 reads back as {-1, 13}. setPin2
    // records nothing.
    fake().pins1.push_back(neuron);
    return 0;
}
std::int16_t setPin2(std::int16_t) { return 0; }
// stopResult, parked and retired are returned as set, which lets tests try odd codes such as -1, 3
// or a parked value of 2.
std::int16_t stop(std::int16_t) { return fake().stopResult; }
std::int32_t suspend() { return 1; }
std::int32_t resume() { return 1; }
std::int32_t isParked() { return fake().parked; }
std::int32_t isRetired() { return fake().retired; }
int initialize() { return 0; }
double passInput(double* p1, std::int16_t* p2, std::int16_t* p3, double* p4, std::int16_t* p5, std::int16_t* p6,
                 std::int16_t* p7) {
    fake().inputs = {p1, p2, p3, p4, p5, p6, p7};
    return 0;
}
std::int32_t colourInitialize() {
    ++fake().colourInitializations;
    return 0;
}
std::int32_t colourPointers(std::int32_t* state, double* values, std::int16_t* prefs, double* contacts) {
    fake().colourBuffers = {state, values, prefs, contacts};
    return 0;
}

const std::map<std::string, void*>& table() {
    // Built once on first use. Entries are stored as untyped addresses, so each must be called
    // through a pointer whose signature matches the function here.
    static const std::map<std::string, void*> symbols = {
        {"nativeSimulationCallback", reinterpret_cast<void*>(&setReceiver)},
        {"nativeFreeSimulationCallbackPayload", reinterpret_cast<void*>(&freePayload)},
        {"nativeSimulationCallbackOutstanding", reinterpret_cast<void*>(&outstanding)},
        {"passPointers_opencv", reinterpret_cast<void*>(&passPointers)},
        {"changeNeuronSimulatorProcess_opencv", reinterpret_cast<void*>(&startRun)},
        {"queueEngineMutation_opencv", reinterpret_cast<void*>(&queueMutation)},
        {"changeIsPlayingProcess_opencv", reinterpret_cast<void*>(&setPlaying)},
        {"changeIdxSelectedProcess_opencv", reinterpret_cast<void*>(&setPin1)},
        {"changeIdxSelected2Process_opencv", reinterpret_cast<void*>(&setPin2)},
        {"stopThreadProcess_opencv", reinterpret_cast<void*>(&stop)},
        {"requestEngineSuspend_opencv", reinterpret_cast<void*>(&suspend)},
        {"resumeEngine_opencv", reinterpret_cast<void*>(&resume)},
        {"isEngineParked_opencv", reinterpret_cast<void*>(&isParked)},
        {"isEngineRetired_opencv", reinterpret_cast<void*>(&isRetired)},
        {"initialize_opencv", reinterpret_cast<void*>(&initialize)},
        {"passInput_opencv", reinterpret_cast<void*>(&passInput)},
        {"initializeOpenCV", reinterpret_cast<void*>(&colourInitialize)},
        {"passPreprocessPointers", reinterpret_cast<void*>(&colourPointers)},
    };
    return symbols;
}

}  // namespace

FakeEngine& FakeEngine::state() {
    static FakeEngine engine;
    return engine;
}

void FakeEngine::post(const std::string& text) { post(text.c_str(), text.size()); }

void FakeEngine::post(const char* bytes, std::size_t length) {
    // The copy uses the given length plus one byte for the terminator, so bytes that are not valid
    // text pass through unchanged. The count rises before the receiver runs, so a receiver that
    // frees at once brings it back to its earlier value. With no receiver registered, the copy
    // stays outstanding.
    auto* payload = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(payload, bytes, length);
    payload[length] = '\0';
    ++outstanding;
    if (receiver) receiver(payload);
}

void* FakeEngineResolver::lookup(const char* name, QString& error) const {
    const auto it = table().find(name);
    // A name in missing_ fails even though its function exists. The error names the symbol, which
    // the binding's construction error is expected to repeat.
    if (it == table().end() || missing_.count(name)) {
        error = QStringLiteral("undefined symbol: %1").arg(name);
        return nullptr;
    }
    return it->second;
}

const std::vector<std::string>& requiredEngineSymbols() {
    // Leaves out the payload free and outstanding symbols, the retired probe and both colour
    // symbols. Bindings built without those still construct.
    static const std::vector<std::string> names = {
        "nativeSimulationCallback",        "passPointers_opencv",           "changeNeuronSimulatorProcess_opencv",
        "queueEngineMutation_opencv",      "changeIsPlayingProcess_opencv", "changeIdxSelectedProcess_opencv",
        "changeIdxSelected2Process_opencv", "stopThreadProcess_opencv",     "requestEngineSuspend_opencv",
        "resumeEngine_opencv",             "isEngineParked_opencv",         "initialize_opencv",
        "passInput_opencv",
    };
    return names;
}

}  // namespace lvtest
