// Compiled for processors with AVX2 (see CMakeLists.txt); reached only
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

// For each set of four lanes (a bit each), the byte shuffle that moves the
// 32-bit lanes of the set, in order, to the front.
struct LanePacking {
    alignas(16) std::uint8_t bytes[16][16];
};

constexpr LanePacking makeLanePacking() {
    LanePacking packing{};
    for (int set = 0; set < 16; ++set) {
        int to = 0;
        for (int lane = 0; lane < 4; ++lane) {
            if (!(set & (1 << lane))) continue;
            for (int byte = 0; byte < 4; ++byte)
                packing.bytes[set][4 * to + byte] = static_cast<std::uint8_t>(4 * lane + byte);
            ++to;
        }
        for (int byte = 4 * to; byte < 16; ++byte) packing.bytes[set][byte] = 0x80;  // zero
    }
    return packing;
}

constexpr LanePacking kLanePacking = makeLanePacking();

__m128i packing(unsigned set) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kLanePacking.bytes[set])); }

// Eight neurons at a time, in two vectors of four.
struct Avx2 {
    static constexpr int kWidth = 8;
    using Real = kernel_body::Twin<__m256d, Avx2>;
    using Mask = Real;
    using Lanes = std::uint32_t __attribute__((vector_size(32)));

    static Lanes laneNumbers() { return Lanes{0, 1, 2, 3, 4, 5, 6, 7}; }
    static Real wholeNumbers(Lanes lanes) {
        const auto bits = reinterpret_cast<__m256i>(lanes);
        return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(bits)),
                _mm256_cvtepi32_pd(_mm256_extracti128_si256(bits, 1))};
    }

    static Real fma(Real a, Real b, Real c) {
        return {_mm256_fmadd_pd(a.lo, b.lo, c.lo), _mm256_fmadd_pd(a.hi, b.hi, c.hi)};
    }
    static Real fms(Real a, Real b, Real c) {
        return {_mm256_fmsub_pd(a.lo, b.lo, c.lo), _mm256_fmsub_pd(a.hi, b.hi, c.hi)};
    }
    static Real broadcast(double value) { return {_mm256_set1_pd(value), _mm256_set1_pd(value)}; }
    static Real load(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
    static void store(double* p, Real value) {
        _mm256_storeu_pd(p, value.lo);
        _mm256_storeu_pd(p + 4, value.hi);
    }
    static Mask greater(Real a, Real b) {
        return {_mm256_cmp_pd(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GT_OQ)};
    }
    static Real select(Mask mask, Real ifTrue, Real ifFalse) {
        return {_mm256_blendv_pd(ifFalse.lo, ifTrue.lo, mask.lo), _mm256_blendv_pd(ifFalse.hi, ifTrue.hi, mask.hi)};
    }
    // max and min return their second operand when either is NaN.
    static Real raiseTo(Real bound, Real x) { return {_mm256_max_pd(bound.lo, x.lo), _mm256_max_pd(bound.hi, x.hi)}; }
    static Real lowerTo(Real bound, Real x) { return {_mm256_min_pd(bound.lo, x.lo), _mm256_min_pd(bound.hi, x.hi)}; }
    static int appendPeaks(int* out, int m, int last, Real v, Real bound) {
        unsigned bits = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v.lo, bound.lo, _CMP_GE_OQ))) |
                        static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v.hi, bound.hi, _CMP_GE_OQ))) << 4;
        const int lanesInRange = last - m;
        if (lanesInRange < kWidth) bits &= (1u << lanesInRange) - 1u;
        const __m128i offsets = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i low = _mm_add_epi32(_mm_set1_epi32(m), offsets);
        const __m128i high = _mm_add_epi32(_mm_set1_epi32(m + 4), offsets);
        const int lowCount = __builtin_popcount(bits & 15u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(low, packing(bits & 15u)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + lowCount), _mm_shuffle_epi8(high, packing(bits >> 4)));
        return lowCount + __builtin_popcount(bits >> 4);
    }
};

}  // namespace

int advanceNeuronsAvx2(const NeuronArrays& x, bool anyArrived, double synapseDecay, std::uint32_t seed, std::uint32_t t,
                       int first, int last, int* peaks) {
    return kernel_body::advanceNeurons<Avx2>(x, anyArrived, synapseDecay, seed, t, first, last, peaks);
}

}  // namespace lv::engine
