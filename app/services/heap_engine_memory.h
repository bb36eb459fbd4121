#pragma once

#include <array>
#include <cstddef>

#include "app/services/engine_services.h"

namespace lv {

// The page's engine buffers as plain heap memory, sized for 220 neurons: the
// memory the native side borrows until the engine's own buffer layout takes over.
class HeapEngineMemory : public EngineMemory {
public:
    static constexpr int kNeurons = 220;
    static constexpr int kBufferCount = 33;
    static const std::array<const char*, kBufferCount>& bufferNames();

    ~HeapEngineMemory() override;

    void initMemoryAllocation() override;
    void bind(NativeEngine& nativec, bool preserveParams) override;
    bool hasViews() const override { return viewsBound_; }
    void* pointer(Buffer buffer) const override;
    std::function<void()> takeRelease() override;
    int allocatedBufferCount() const override;

    // Live allocations of every HeapEngineMemory in the process.
    static int liveAllocations();

protected:
    // Allocates one buffer; a subclass may refuse to model an allocation failure.
    virtual void* allocate(int index, std::size_t bytes);

private:
    static std::size_t bytesFor(int index);
    std::array<void*, kBufferCount> buffers_{};
    bool viewsBound_ = false;
};

}  // namespace lv
