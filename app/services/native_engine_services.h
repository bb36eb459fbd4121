#pragma once

#include <memory>

#include "app/services/engine_services.h"
#include "native/engine_buffers.h"
#include "native/nativec.h"
#include "native/symbol_resolver.h"

// The page's engine services over the real engine library, reached by symbol
// name in the running process.
namespace lv {

class NativecEngine final : public NativeEngine {
public:
    // A new binding to the engine in the running process.
    NativecEngine();
    explicit NativecEngine(std::shared_ptr<Nativec> binding);

    int stopThreadProcess() override;
    bool stopThreadProcessBounded() override;
    void requestEngineStop() override;
    bool isEngineStopped() override;
    void suppressSimulationCallbacks() override;
    std::int32_t queueEngineMutation(std::uint32_t kind, std::int32_t a, std::int32_t b, std::int32_t c,
                                     double value) override;
    std::optional<std::int64_t> runRevision() const override;
    UiFuture<void> closeSimulationCallbackWhenDrained() override;
    void detachBuffers() override;
    std::int32_t requestEngineSuspend() override;
    std::int32_t resumeEngine() override;
    bool isEngineParked() const override;
    void changeIdxSelected(int neuron) override;
    void changeIdxSelected2(int neuron) override;

    const std::shared_ptr<Nativec>& binding() const { return binding_; }

private:
    std::shared_ptr<Nativec> binding_;
};

// The page's engine memory: EngineBuffers, bound to the binding the page made.
class EngineBuffersMemory final : public EngineMemory {
public:
    explicit EngineBuffersMemory(
        std::shared_ptr<const SymbolResolver> colourFinder = SymbolResolver::processImage());

    void initMemoryAllocation(int neuronCount) override;
    // `nativec` must be a NativecEngine: the buffers go to the real engine only.
    void bind(NativeEngine& nativec, const Binding& binding) override;
    bool hasViews() const override;
    ColourDetectorBuffers colourDetectorBuffers() const override;
    InputViews inputViews() const override;
    EngineBuffers* engineBuffers() const override { return hasViews() ? buffers_.get() : nullptr; }
    std::function<void()> takeRelease() override;

    // Null once a release has taken them.
    EngineBuffers* buffers() const { return buffers_.get(); }

private:
    std::shared_ptr<const SymbolResolver> colourFinder_;
    // The binding the next rebind hands the buffers to.
    std::shared_ptr<std::shared_ptr<Nativec>> nextBinding_;
    std::shared_ptr<EngineBuffers> buffers_;
    bool bound_ = false;
};

class NativeColourDetector final : public ColourDetector {
public:
    explicit NativeColourDetector(
        std::shared_ptr<const SymbolResolver> resolver = SymbolResolver::processImage());
    void initialize(std::int32_t* state, double* visPrefsVals, std::int16_t* visPrefs,
                    double* neuronContacts) override;

private:
    std::shared_ptr<const SymbolResolver> resolver_;
};

}  // namespace lv
