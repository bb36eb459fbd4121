/*
 * Hands out zero-filled blocks through calloc and counts the live ones; the two static instances
 * keep separate counts.
 */
#include "native/memory_allocator.h"

#include <cstdlib>
#include <new>

namespace lv {

void* MemoryAllocator::allocate(std::size_t byteCount) {
    // A zero-byte request still asks for one byte, so each success returns a pointer that free
    // uncounts.
    void* pointer = std::calloc(byteCount ? byteCount : 1, 1);
    if (!pointer) throw std::bad_alloc();
    live_.fetch_add(1);
    return pointer;
}

void MemoryAllocator::free(void* pointer) {
    if (!pointer) return;
    std::free(pointer);
    live_.fetch_sub(1);
}

MemoryAllocator& MemoryAllocator::nativeBindings() {
    static MemoryAllocator allocator;
    return allocator;
}

MemoryAllocator& MemoryAllocator::utilities() {
    static MemoryAllocator allocator;
    return allocator;
}

void freeMemory(void* pointer) { MemoryAllocator::utilities().free(pointer); }

}  // namespace lv
