#pragma once

#include <QByteArray>

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/foundation/ui_future.h"
#include "native/buf_view.h"

namespace lv {

class EngineBuffers;

// The bindings to the native engine (one per engine initialisation): what the
// page's start-up, teardown and exit request call.
class NativeEngine {
public:
    virtual ~NativeEngine() = default;
    // Stops the engine thread; the engine's own result.
    virtual int stopThreadProcess() = 0;
    // Stops it with a bounded wait; true when it stopped in time.
    virtual bool stopThreadProcessBounded() = 0;
    // Asks the engine thread to stop and returns at once; isEngineStopped()
    // tells when it has. An engine that cannot be asked is stopped here.
    virtual void requestEngineStop() { stopThreadProcess(); }
    virtual bool isEngineStopped() { return true; }
    // No further engine payloads reach the page.
    virtual void suppressSimulationCallbacks() = 0;
    virtual std::int32_t queueEngineMutation(std::uint32_t kind, std::int32_t a, std::int32_t b, std::int32_t c,
                                             double value) = 0;
    // The run revision the engine reported when the current run started; none before a first run.
    virtual std::optional<std::int64_t> runRevision() const = 0;
    // Closes the payload callback once the engine has no payload outstanding.
    virtual UiFuture<void> closeSimulationCallbackWhenDrained() = 0;
    // Hands the engine null pointers for every buffer it borrows, so it holds
    // none of the page's memory once that is freed.
    virtual void detachBuffers() = 0;

    // Run control: park, continue and the park probe.
    virtual std::int32_t requestEngineSuspend() = 0;
    virtual std::int32_t resumeEngine() = 0;
    virtual bool isEngineParked() const = 0;
    // The engine index traced into the first or second wave buffer; -1 none.
    virtual void changeIdxSelected(int neuron) = 0;
    virtual void changeIdxSelected2(int neuron) = 0;
};

// The native colour detector's set-up: it borrows four engine buffers.
class ColourDetector {
public:
    virtual ~ColourDetector() = default;
    // Throws when the native set-up fails. Null pointers detach it from the engine memory.
    virtual void initialize(std::int32_t* state, double* visPrefsVals, std::int16_t* visPrefs,
                            double* neuronContacts) = 0;
};

// The engine buffers the page allocates, lends to the native side and frees.
class EngineMemory {
public:
    // What one engine initialisation binds the buffers for.
    struct Binding {
        int neuronCount = 0;
        // From the page's start-up or a brain load, rather than a structural edit.
        bool fromStartOrLoad = true;
        // A load keeps the a, b, c, d, i and w values it restored.
        bool preserveParams = false;
        // The page's delays per neuron (a view of its list); the positive ones reach the engine.
        std::span<const int> mapDelayNeuronList;
        // Receives every payload text the engine posts to the new binding, on
        // the UI thread, with how long ago it was posted.
        std::function<void(const QString& text, std::int64_t ageMs)> payloadHandler;
    };
    // The four buffers the colour detector borrows; null when not allocated.
    struct ColourDetectorBuffers {
        std::int32_t* state = nullptr;
        double* visPrefsVals = nullptr;
        std::int16_t* visPrefs = nullptr;
        double* neuronContacts = nullptr;
    };
    // The views the engine-input writer writes through.
    struct InputViews {
        BufView<double> i, distance, microphone, visualInput, visPrefsVals;
    };

    virtual ~EngineMemory() = default;
    // Allocates every buffer; throws when an allocation fails, keeping none.
    virtual void initMemoryAllocation(int neuronCount) = 0;
    // Hands the buffers to `nativec` and rebuilds the typed views for the
    // neuron count; throws when the engine set-up fails.
    virtual void bind(NativeEngine& nativec, const Binding& binding) = 0;
    // False until a bind succeeded: code that writes the views does nothing then.
    virtual bool hasViews() const = 0;
    virtual ColourDetectorBuffers colourDetectorBuffers() const = 0;
    // Null views until a bind succeeded.
    virtual InputViews inputViews() const = 0;
    // Every view, for the network upload and the live cell edits; null until
    // a bind succeeded and for memory that lends nothing to a native engine.
    virtual EngineBuffers* engineBuffers() const { return nullptr; }
    // Takes every buffer allocated now; the action frees exactly those, so a
    // later re-allocation does not change what it frees.
    virtual std::function<void()> takeRelease() = 0;

};

// The camera-frame hook: owns a native frame buffer.
class FramePreprocessor {
public:
    virtual ~FramePreprocessor() = default;
    // Disables frame processing; completes when the work in flight has ended.
    virtual UiFuture<void> quiesce() = 0;
    // Frees the native frame buffer; runs once.
    virtual void clearMemory() = 0;
    // The camera view's per-frame hook: sees every received JPEG and answers
    // what the view shows. A hook that looks at nothing shows the frame as it came.
    virtual QByteArray processFrame(const QByteArray& jpeg) { return jpeg; }
};

}  // namespace lv
