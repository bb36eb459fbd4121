#pragma once

#include <atomic>
#include <cstddef>

namespace lv {

// The zero-filling allocator through which every block shared with native
// code is obtained and freed (calloc and free of the C library). It counts
// the blocks it has handed out and not yet taken back, so a release that
// forgets one shows.
class MemoryAllocator {
public:
    // Zero-filled memory; throws std::bad_alloc when the C library has none.
    void* allocate(std::size_t byteCount);
    void free(void* pointer);
    int liveBlocks() const { return live_.load(); }

    // The bindings' own allocator: it serves only the two wave buffers.
    static MemoryAllocator& nativeBindings();
    // The utilities' allocator: it serves every engine buffer of the page.
    static MemoryAllocator& utilities();

private:
    std::atomic<int> live_{0};
};

// count x sizeof(T) zero-filled bytes through the utilities' allocator.
template <class T>
T* allocate(std::size_t count) {
    return static_cast<T*>(MemoryAllocator::utilities().allocate(count * sizeof(T)));
}

// Frees through the utilities' allocator; null is ignored.
void freeMemory(void* pointer);

}  // namespace lv
