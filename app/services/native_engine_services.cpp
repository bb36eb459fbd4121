/*
 * Puts the native engine's binding behind the page's engine interfaces. NativecEngine forwards
 * each call to a shared Nativec binding. EngineBuffersMemory owns one EngineBuffers: it allocates
 * once, and each bind() places the engine's binding in a shared slot that the buffers' supplier
 * empties when it hands the buffers over. takeRelease() lets the buffers go, after which a new
 * allocation is allowed. NativeColourDetector passes the borrowed buffers and its symbol resolver
 * to the OpenCV set-up.
 */
#include "app/services/native_engine_services.h"

#include <QCoreApplication>
#include <stdexcept>
#include <utility>

#include "native/native_open_cv.h"

namespace lv {

// The default engine makes a fresh binding of its own.
NativecEngine::NativecEngine() : NativecEngine(std::make_shared<Nativec>()) {}

NativecEngine::NativecEngine(std::shared_ptr<Nativec> binding) : binding_(std::move(binding)) {
    // Refused here so that every forwarding method below can use the binding without checking it.
    if (!binding_) throw std::invalid_argument("NativecEngine needs a binding");
}

int NativecEngine::stopThreadProcess() { return binding_->stopThreadProcess(); }
void NativecEngine::requestEngineStop() { binding_->requestStopThreadProcess(); }
bool NativecEngine::isEngineStopped() { return binding_->isEngineStopped(); }

bool NativecEngine::stopThreadProcessBounded() { return binding_->stopThreadProcessBounded(); }

void NativecEngine::suppressSimulationCallbacks() { binding_->suppressSimulationCallbacks(); }

std::int32_t NativecEngine::queueEngineMutation(std::uint32_t kind, std::int32_t a, std::int32_t b, std::int32_t c,
                                                double value) {
    return binding_->queueEngineMutation(kind, a, b, c, value);
}

std::optional<std::int64_t> NativecEngine::runRevision() const {
    // A refused start reports 0: no run to speak of.
    const int revision = Nativec::nativeRunRevision();
    // Any non-positive revision, such as the 0 of a refused start, reports no run.
    if (revision <= 0) return std::nullopt;
    return revision;
}

UiFuture<void> NativecEngine::closeSimulationCallbackWhenDrained() {
    QFuture<void> drained = binding_->closeSimulationCallbackWhenDrained();
    // A payload callback that is already drained settles at once, without waiting for the event
    // loop.
    if (drained.isFinished()) return readyFuture();
    UiPromise<void> done;
    // The continuations run in the application object's thread.
    QObject* context = QCoreApplication::instance();
    // A cancelled drain also settles the future, so anyone waiting is never left hanging.
    drained.then(context, [done]() mutable { done.setValue(); }).onCanceled(context, [done]() mutable {
        done.setValue();
    });
    return done.future();
}

void NativecEngine::detachBuffers() { binding_->detachBuffers(); }

std::int32_t NativecEngine::requestEngineSuspend() { return binding_->requestEngineSuspend(); }

std::int32_t NativecEngine::resumeEngine() { return binding_->resumeEngine(); }

bool NativecEngine::isEngineParked() const { return binding_->isEngineParked(); }

void NativecEngine::changeIdxSelected(int neuron) { binding_->changeIdxSelected(neuron); }

void NativecEngine::changeIdxSelected2(int neuron) { binding_->changeIdxSelected2(neuron); }

EngineBuffersMemory::EngineBuffersMemory(std::shared_ptr<const SymbolResolver> colourFinder)
    : colourFinder_(std::move(colourFinder)), nextBinding_(std::make_shared<std::shared_ptr<Nativec>>()) {}

void EngineBuffersMemory::initMemoryAllocation(int neuronCount) {
    // A second allocation throws while the buffers are still allocated; after takeRelease()
    // buffers_ is null and allocation is allowed again.
    if (buffers_ && buffers_->isAllocated()) throw std::logic_error("the engine buffers are allocated once");
    auto next = nextBinding_;
    auto buffers = std::make_shared<EngineBuffers>(
        [next] {
            // Every engine initialisation hands the buffers to the binding the page made for it.
            if (!*next) throw std::logic_error("no engine binding to hand the buffers to");
            // exchange empties the slot, so each binding receives the buffers at most once, and a
            // supplier call with no bind() before it throws.
            return std::exchange(*next, nullptr);
        },
        colourFinder_);
    buffers->initMemoryAllocation(neuronCount);
    buffers_ = std::move(buffers);
    // Fresh buffers have no views until a bind() succeeds.
    bound_ = false;
}

void EngineBuffersMemory::bind(NativeEngine& nativec, const Binding& binding) {
    auto* engine = dynamic_cast<NativecEngine*>(&nativec);
    // Only the native engine carries a binding that the supplier can hand the buffers to.
    if (!engine) throw std::invalid_argument("the engine buffers are handed to the native engine only");
    if (!buffers_) throw std::logic_error("the engine buffers are not allocated");
    bound_ = false;
    // The payload handler is installed before initNativeC, so payloads from this initialisation
    // already reach it.
    buffers_->setHooks({{}, binding.payloadHandler, {}});
    *nextBinding_ = engine->binding();
    try {
        buffers_->initNativeC(binding.neuronCount, binding.fromStartOrLoad, binding.preserveParams,
                              binding.mapDelayNeuronList);
    } catch (...) {
        // A failed initialisation empties the slot, so its binding cannot reach a later
        // initialisation; bound_ stays false.
        nextBinding_->reset();
        throw;
    }
    bound_ = true;
}

bool EngineBuffersMemory::hasViews() const { return buffers_ && bound_; }

EngineMemory::ColourDetectorBuffers EngineBuffersMemory::colourDetectorBuffers() const {
    // All four pointers are null before allocation and after takeRelease().
    if (!buffers_) return {};
    const auto& blocks = buffers_->blocks();
    return {blocks.stateBuf, blocks.visPrefsValsBuf, blocks.visPrefsBuf, blocks.neuronContactsBuf};
}

EngineMemory::InputViews EngineBuffersMemory::inputViews() const {
    // Null views until a bind() succeeds.
    if (!hasViews()) return {};
    const EngineBuffers& b = *buffers_;
    return {b.iBufView(), b.distanceBufView(), b.microphoneBufView(), b.visualInputBufView(),
            b.visPrefsValsBufView()};
}

std::function<void()> EngineBuffersMemory::takeRelease() {
    // The buffers leave with the action: should it never run, their owner's
    // end frees them, and only once the engine thread has stopped.
    std::shared_ptr<EngineBuffers> taken = std::exchange(buffers_, nullptr);
    bound_ = false;
    return [taken] {
        if (taken) taken->release();
    };
}

NativeColourDetector::NativeColourDetector(std::shared_ptr<const SymbolResolver> resolver)
    : resolver_(std::move(resolver)) {}

void NativeColourDetector::initialize(std::int32_t* state, double* visPrefsVals, std::int16_t* visPrefs,
                                      double* neuronContacts) {
    // The four buffers and the resolver are passed on unchanged.
    initializeOpenCV(state, visPrefsVals, visPrefs, neuronContacts, resolver_);
}

}  // namespace lv
