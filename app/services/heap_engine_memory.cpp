/*
 * Keeps the page's 33 engine buffers as zeroed heap blocks, indexed by the order of bufferNames()
 * and sized by bytesFor(). initMemoryAllocation() frees what the object still holds and allocates
 * every buffer again. bind() only checks that all of them exist before reporting views.
 * takeRelease() moves the pointers into an action that frees them later. A process-wide counter
 * follows every allocation and free, including those made by release actions that outlive their
 * object.
 */
#include "app/services/heap_engine_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace lv {
namespace {

// Raised once per buffer allocated and lowered once per buffer freed, across every instance and
// every pending release action.
std::atomic<int> liveAllocationCount{0};

// Linear search over the 33 names; -1 when no name matches.
int indexOf(const char* name) {
    const auto& names = HeapEngineMemory::bufferNames();
    for (int i = 0; i < HeapEngineMemory::kBufferCount; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return -1;
}

// Each freed entry is nulled, so a second call on the same array frees nothing and lowers the
// counter no further.
void freeAll(std::array<void*, HeapEngineMemory::kBufferCount>& buffers) {
    for (auto& buffer : buffers)
        if (buffer) {
            std::free(buffer);
            buffer = nullptr;
            --liveAllocationCount;
        }
}

}  // namespace

const std::array<const char*, HeapEngineMemory::kBufferCount>& HeapEngineMemory::bufferNames() {
    // The position of a name here is the buffer's index in buffers_ and in bytesFor().
    static const std::array<const char*, kBufferCount> names{
        "npsBuf",           "neuronCircleBuf",     "positionsBuf",        "aBuf",
        "bBuf",             "cBuf",                "dBuf",                "iBuf",
        "wBuf",             "visPrefsBuf",         "connectomeBuf",       "motorCommandBuf",
        "neuronContactsBuf", "neuronDistanceBuf",  "neuronSpeakerBuf",    "neuronMicrophoneBuf",
        "neuronLedBuf",     "neuronLedPositionBuf", "distanceBuf",        "distanceMinLimitBuf",
        "distanceMaxLimitBuf", "microphoneBuf",    "microphoneMinLimitBuf", "microphoneMaxLimitBuf",
        "microphoneTypeBuf", "mapNeuronTypeBuf",   "mapDelayNeuronBuf",   "mapRhytmicNeuronBuf",
        "mapCountingNeuronBuf", "stateBuf",        "visPrefsValsBuf",     "motorCommandMessageBuf",
        "visualInputBuf"};
    return names;
}

HeapEngineMemory::~HeapEngineMemory() {
    // Buffers never handed to a release stay the page's to free.
    freeAll(buffers_);
}

std::size_t HeapEngineMemory::bytesFor(int index) {
    // Resolved once, on the first call.
    static const int connectome = indexOf("connectomeBuf"), contacts = indexOf("neuronContactsBuf"),
                     speaker = indexOf("neuronSpeakerBuf"), led = indexOf("neuronLedBuf"),
                     visual = indexOf("visualInputBuf"), prefs = indexOf("visPrefsBuf");
    // With 220 neurons, a double matrix takes 8 × 220 × 220 = 387,200 bytes.
    if (index == connectome || index == contacts) return sizeof(double) * kNeurons * kNeurons;
    // 2 × 220 × 220 = 96,800 bytes.
    if (index == speaker || index == led) return sizeof(std::int16_t) * kNeurons * kNeurons;
    // 8 × 220 × 80 = 140,800 bytes.
    if (index == visual || index == prefs) return sizeof(double) * kNeurons * 80;
    // Every other buffer holds one double per neuron: 8 × 220 = 1,760 bytes.
    return sizeof(double) * kNeurons;
}

void* HeapEngineMemory::allocate(int index, std::size_t bytes) {
    (void)index;
    // calloc hands out zeroed memory, so every buffer starts at zero; the index is there for
    // subclasses.
    return std::calloc(1, bytes);
}

void HeapEngineMemory::initMemoryAllocation() {
    // Re-allocation starts from fresh memory; what was taken by a release stays with it.
    freeAll(buffers_);
    viewsBound_ = false;
    // When an allocation fails, the buffers allocated before it stay in buffers_ until the next
    // call or the destructor frees them.
    for (int i = 0; i < kBufferCount; ++i) {
        void* buffer = allocate(i, bytesFor(i));
        if (!buffer) throw std::bad_alloc();
        buffers_[i] = buffer;
        ++liveAllocationCount;
    }
}

// The engine and the flag are not used: binding here means only that all 33 buffers are present.
void HeapEngineMemory::bind(NativeEngine&, bool) {
    for (void* buffer : buffers_)
        if (!buffer) throw std::logic_error("engine memory was not allocated");
    viewsBound_ = true;
}

void* HeapEngineMemory::pointer(Buffer buffer) const {
    switch (buffer) {
        // The index is looked up by name on each call.
        case Buffer::stateBuf: return buffers_[indexOf("stateBuf")];
        case Buffer::visPrefsValsBuf: return buffers_[indexOf("visPrefsValsBuf")];
        case Buffer::visPrefsBuf: return buffers_[indexOf("visPrefsBuf")];
        case Buffer::neuronContactsBuf: return buffers_[indexOf("neuronContactsBuf")];
    }
    // Reached only for a value outside the four named cases.
    return nullptr;
}

std::function<void()> HeapEngineMemory::takeRelease() {
    // The copy is shared by every copy of the action, and freeAll nulls its entries, so running
    // the action twice frees each buffer once.
    auto taken = std::make_shared<std::array<void*, kBufferCount>>(buffers_);
    // Emptied so that neither the destructor nor the next allocation frees what the action now
    // owns.
    buffers_.fill(nullptr);
    viewsBound_ = false;
    return [taken] { freeAll(*taken); };
}

// 33 right after a full allocation, 0 after takeRelease().
int HeapEngineMemory::allocatedBufferCount() const {
    int count = 0;
    for (void* buffer : buffers_)
        if (buffer) ++count;
    return count;
}

int HeapEngineMemory::liveAllocations() { return liveAllocationCount.load(); }

}  // namespace lv
