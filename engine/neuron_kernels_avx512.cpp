// Compiled for processors with AVX-512 (see CMakeLists.txt); reached only
// through neuronKernel(), which checks the processor first.

// GCC 12's intrinsics seed some results with a deliberately undefined
// vector, which its own uninitialised-value check then reports; and vector
// types lose their may-alias attribute as template arguments, which does not
// matter for values held in registers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wignored-attributes"

#include <immintrin.h>

#include "engine/neuron_kernel_body.h"
#include "engine/neuron_kernels_x86.h"

namespace lv::engine {
namespace {

struct Avx512Unit {
    static constexpr int kVectorWidth = 8;
    using Vector = __m512d;
    using Mask = __mmask8;
    static Vector broadcast(double value) { return _mm512_set1_pd(value); }
    static Vector load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, Vector value) { _mm512_storeu_pd(p, value); }
    static Vector fma(Vector a, Vector b, Vector c) { return _mm512_fmadd_pd(a, b, c); }
    static Vector fms(Vector a, Vector b, Vector c) { return _mm512_fmsub_pd(a, b, c); }
    static Mask greater(Vector a, Vector b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static Vector select(Mask mask, Vector ifTrue, Vector ifFalse) {
        return _mm512_mask_blend_pd(mask, ifFalse, ifTrue);
    }
    static Vector max(Vector a, Vector b) { return _mm512_max_pd(a, b); }
    static Vector min(Vector a, Vector b) { return _mm512_min_pd(a, b); }
    static unsigned atLeast(Vector a, Vector bound) { return _mm512_cmp_pd_mask(a, bound, _CMP_GE_OQ); }
};

// Sixteen neurons at a time, in two vectors of eight.
struct Avx512 : kernel_body::TwinLanes<Avx512Unit>, kernel_body::NarrowRowSums256<Avx512Unit> {
    static constexpr int kRowLanes = 32;
    struct RowSums {
        __m512i lo, hi;
    };
    using Lanes = std::uint32_t __attribute__((vector_size(64)));

    // Made where used: a constant initialised when the library loads would
    // run this unit's instructions on any processor.
    static Lanes laneNumbers() { return Lanes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; }
    static Real wholeNumbers(Lanes lanes) {
        const auto bits = reinterpret_cast<__m512i>(lanes);
        return {_mm512_cvtepi32_pd(_mm512_castsi512_si256(bits)),
                _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(bits, 1))};
    }
    static int appendPeaks(int* out, int m, int last, Real v, Real bound) {
        const unsigned bits = peakLanes(m, last, v, bound);
        const auto neurons = reinterpret_cast<__m512i>(laneNumbers() + static_cast<std::uint32_t>(m));
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(static_cast<__mmask16>(bits), neurons));
        return __builtin_popcount(bits);
    }

    static RowSums noSums() { return {_mm512_setzero_si512(), _mm512_setzero_si512()}; }
    static RowSums addCells(RowSums sums, const std::int16_t* cells) {
        const __m256i* p = reinterpret_cast<const __m256i*>(cells);
        return {_mm512_add_epi32(sums.lo, _mm512_cvtepi16_epi32(_mm256_loadu_si256(p))),
                _mm512_add_epi32(sums.hi, _mm512_cvtepi16_epi32(_mm256_loadu_si256(p + 1)))};
    }
    static void storeSums(double* out, RowSums sums) {
        _mm512_storeu_pd(out, _mm512_cvtepi32_pd(_mm512_castsi512_si256(sums.lo)));
        _mm512_storeu_pd(out + 8, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(sums.lo, 1)));
        _mm512_storeu_pd(out + 16, _mm512_cvtepi32_pd(_mm512_castsi512_si256(sums.hi)));
        _mm512_storeu_pd(out + 24, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(sums.hi, 1)));
    }

    static void storeNarrowSums(double* out, NarrowSums sums) {
        storeSums(out, {_mm512_cvtepi16_epi32(sums.lo), _mm512_cvtepi16_epi32(sums.hi)});
    }
};

}  // namespace

int advanceNeuronsAvx512(const NeuronArrays& x, bool anyArrived, std::uint32_t seed, std::uint32_t t, int first, int last,
                       int* peaks) {
    return kernel_body::advanceNeurons<Avx512>(x, anyArrived, seed, t, first, last, peaks);
}

void sumFiringRowsAvx512(const std::int16_t* const* rows, int count, int largestCell, int first, int last,
                        double* arriving) {
    kernel_body::sumFiringRows<Avx512>(rows, count, largestCell, first, last, arriving);
}

}  // namespace lv::engine
