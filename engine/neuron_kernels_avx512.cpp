// Compiled for processors with AVX-512 (see CMakeLists.txt); reached only
// through neuronKernel(), which checks the processor first.
#include <immintrin.h>

#include "engine/neuron_kernel_body.h"

// GCC 12's intrinsics seed some results with a deliberately undefined
// vector, which its own uninitialised-value check then reports; and vector
// types lose their may-alias attribute as template arguments, which does not
// matter for values held in registers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace lv::engine {
namespace {

// Sixteen neurons at a time, in two vectors of eight.
struct Avx512 {
    static constexpr int kWidth = 16;
    using Real = kernel_body::Twin<__m512d, Avx512>;
    struct Mask {
        __mmask8 lo, hi;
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
    static Real fma(Real a, Real b, Real c) {
        return {_mm512_fmadd_pd(a.lo, b.lo, c.lo), _mm512_fmadd_pd(a.hi, b.hi, c.hi)};
    }
    static Real fms(Real a, Real b, Real c) {
        return {_mm512_fmsub_pd(a.lo, b.lo, c.lo), _mm512_fmsub_pd(a.hi, b.hi, c.hi)};
    }
    static Real broadcast(double value) { return {_mm512_set1_pd(value), _mm512_set1_pd(value)}; }
    static Real load(const double* p) { return {_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8)}; }
    static void store(double* p, Real value) {
        _mm512_storeu_pd(p, value.lo);
        _mm512_storeu_pd(p + 8, value.hi);
    }
    static Mask greater(Real a, Real b) {
        return {_mm512_cmp_pd_mask(a.lo, b.lo, _CMP_GT_OQ), _mm512_cmp_pd_mask(a.hi, b.hi, _CMP_GT_OQ)};
    }
    static Real select(Mask mask, Real ifTrue, Real ifFalse) {
        return {_mm512_mask_blend_pd(mask.lo, ifFalse.lo, ifTrue.lo),
                _mm512_mask_blend_pd(mask.hi, ifFalse.hi, ifTrue.hi)};
    }
    // max and min return their second operand when either is NaN.
    static Real raiseTo(Real bound, Real x) { return {_mm512_max_pd(bound.lo, x.lo), _mm512_max_pd(bound.hi, x.hi)}; }
    static Real lowerTo(Real bound, Real x) { return {_mm512_min_pd(bound.lo, x.lo), _mm512_min_pd(bound.hi, x.hi)}; }
    static int appendPeaks(int* out, int m, int last, Real v, Real bound) {
        unsigned bits = static_cast<unsigned>(_mm512_cmp_pd_mask(v.lo, bound.lo, _CMP_GE_OQ)) |
                        static_cast<unsigned>(_mm512_cmp_pd_mask(v.hi, bound.hi, _CMP_GE_OQ)) << 8;
        const int lanesInRange = last - m;
        if (lanesInRange < kWidth) bits &= (1u << lanesInRange) - 1u;
        const auto neurons = reinterpret_cast<__m512i>(laneNumbers() + static_cast<std::uint32_t>(m));
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(static_cast<__mmask16>(bits), neurons));
        return __builtin_popcount(bits);
    }
};

}  // namespace

int advanceNeuronsAvx512(const NeuronArrays& x, bool anyArrived, double synapseDecay, std::uint32_t seed,
                         std::uint32_t t, int first, int last, int* peaks) {
    return kernel_body::advanceNeurons<Avx512>(x, anyArrived, synapseDecay, seed, t, first, last, peaks);
}

}  // namespace lv::engine
