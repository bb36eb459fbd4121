#pragma once

// What the x86 vector builds of the firing-row sums share; included only by
// the files compiled for those units.

#include <immintrin.h>

#include <cstdint>

namespace lv::engine::kernel_body {

// 16-bit row sums (see neuron_kernel_body.h) in two 256-bit integer vectors,
// 32 targets at a time: every x86 build has these additions, while AVX-512's
// own 16-bit ones need a further extension of the unit. Owner, a type of the
// build's own, keeps every instantiation local to its file; the build adds
// storeNarrowSums, its widening store.
template <class Owner>
struct NarrowRowSums256 {
    static constexpr bool kNarrowSums = true;
    static constexpr int kNarrowRowLanes = 32;
    struct NarrowSums {
        __m256i lo, hi;
    };
    static NarrowSums noNarrowSums() { return {_mm256_setzero_si256(), _mm256_setzero_si256()}; }
    static NarrowSums addNarrowCells(NarrowSums sums, const std::int16_t* cells) {
        const __m256i* p = reinterpret_cast<const __m256i*>(cells);
        return {_mm256_add_epi16(sums.lo, _mm256_loadu_si256(p)), _mm256_add_epi16(sums.hi, _mm256_loadu_si256(p + 1))};
    }
};

}  // namespace lv::engine::kernel_body
