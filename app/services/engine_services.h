#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/foundation/ui_future.h"

namespace lv {

// The bindings to the native engine (one per engine initialisation): what the
// page's start-up, teardown and exit request call.
class NativeEngine {
public:
    virtual ~NativeEngine() = default;
    // Stops the engine thread; the engine's own result.
    virtual int stopThreadProcess() = 0;
    // Stops it with a bounded wait; true when it stopped in time.
    virtual bool stopThreadProcessBounded() = 0;
    // No further engine payloads reach the page.
    virtual void suppressSimulationCallbacks() = 0;
    virtual std::int32_t queueEngineMutation(std::uint32_t kind, std::int32_t a, std::int32_t b, std::int32_t c,
                                             double value) = 0;
    // The run revision the engine reported when the current run started; none before a first run.
    virtual std::optional<std::int64_t> runRevision() const = 0;
    // Closes the payload callback once the engine has no payload outstanding.
    virtual UiFuture<void> closeSimulationCallbackWhenDrained() = 0;
    // Frees the wave-sample buffer the bindings hold for the page.
    virtual void freeWaveBuffer() = 0;
};

// The native colour detector's set-up: it borrows four engine buffers.
class ColourDetector {
public:
    virtual ~ColourDetector() = default;
    // Throws when the native set-up fails. Null pointers detach it from the engine memory.
    virtual void initialize(void* state, void* visPrefsVals, void* visPrefs, void* neuronContacts) = 0;
};

// The engine buffers the page allocates, lends to the native side and frees.
class EngineMemory {
public:
    enum class Buffer { stateBuf, visPrefsValsBuf, visPrefsBuf, neuronContactsBuf };

    virtual ~EngineMemory() = default;
    // Allocates every buffer; throws when an allocation fails.
    virtual void initMemoryAllocation() = 0;
    // Hands the buffers to `nativec` and rebuilds the typed views for the
    // current neuron count; throws when the engine set-up fails.
    virtual void bind(NativeEngine& nativec, bool preserveParams) = 0;
    // False until a bind succeeded: code that writes the views does nothing then.
    virtual bool hasViews() const = 0;
    // Null when not allocated.
    virtual void* pointer(Buffer buffer) const = 0;
    // Takes every buffer allocated now; the action frees exactly those, so a
    // later re-allocation does not change what it frees.
    virtual std::function<void()> takeRelease() = 0;
    virtual int allocatedBufferCount() const = 0;
};

// The camera-frame hook: owns a native frame buffer.
class FramePreprocessor {
public:
    virtual ~FramePreprocessor() = default;
    // Disables frame processing; completes when the work in flight has ended.
    virtual UiFuture<void> quiesce() = 0;
    // Frees the native frame buffer; runs once.
    virtual void clearMemory() = 0;
};

}  // namespace lv
