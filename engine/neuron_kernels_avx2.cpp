// Compiled for processors with AVX2 (see CMakeLists.txt); reached only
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

// For each set of four lanes (a bit each), the byte shuffle that moves the
// 32-bit lanes of the set, in order, to the front.
struct LanePacking {
    // Row `set` holds the shuffle for the four-bit lane set `set`; the 16-byte alignment lets
    // packing() use an aligned load.
    alignas(16) std::uint8_t bytes[16][16];
};

// Worked at compile time. For set 0b0101 (lanes 0 and 2), bytes 0-3 become 0, 1, 2, 3 and bytes
// 4-7 become 8, 9, 10, 11, moving lane 2 to position 1. The remaining bytes are filled as
// described below.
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
        // A byte index with its high bit set makes _mm_shuffle_epi8 write a zero byte.
        for (int byte = 4 * to; byte < 16; ++byte) packing.bytes[set][byte] = 0x80;  // zero
    }
    return packing;
}

constexpr LanePacking kLanePacking = makeLanePacking();

// `set` must be below 16; callers pass the low and the high four bits of an eight-lane mask.
__m128i packing(unsigned set) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kLanePacking.bytes[set])); }

struct Avx2Unit {
    static constexpr int kVectorWidth = 4;
    using Vector = __m256d;
    using Mask = __m256d;
    static Vector broadcast(double value) { return _mm256_set1_pd(value); }
    static Vector load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Vector value) { _mm256_storeu_pd(p, value); }
    static Vector fma(Vector a, Vector b, Vector c) { return _mm256_fmadd_pd(a, b, c); }
    static Vector fms(Vector a, Vector b, Vector c) { return _mm256_fmsub_pd(a, b, c); }
    static Mask greater(Vector a, Vector b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    // blendv chooses by each lane's sign bit. A true compare sets all bits, so ifFalse goes first
    // and ifTrue second.
    static Vector select(Mask mask, Vector ifTrue, Vector ifFalse) { return _mm256_blendv_pd(ifFalse, ifTrue, mask); }
    static Vector max(Vector a, Vector b) { return _mm256_max_pd(a, b); }
    static Vector min(Vector a, Vector b) { return _mm256_min_pd(a, b); }
    static unsigned atLeast(Vector a, Vector bound) {
        // The movemask gathers each lane's compare result into bits 0-3.
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, bound, _CMP_GE_OQ)));
    }
};

// Eight neurons at a time, in two vectors of four.
struct Avx2 : kernel_body::TwinLanes<Avx2Unit>, kernel_body::NarrowRowSums256<Avx2Unit> {
    // Each addCells loads two groups of eight 16-bit cells and widens each group into eight 32-bit
    // sums.
    static constexpr int kRowLanes = 16;
    struct RowSums {
        __m256i lo, hi;
    };
    using Lanes = std::uint32_t __attribute__((vector_size(32)));

    static Lanes laneNumbers() { return Lanes{0, 1, 2, 3, 4, 5, 6, 7}; }
    // Converts as signed 32-bit; the hash lanes are below 2^31, so no value turns negative.
    static Real wholeNumbers(Lanes lanes) {
        const auto bits = reinterpret_cast<__m256i>(lanes);
        return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(bits)),
                _mm256_cvtepi32_pd(_mm256_extracti128_si256(bits, 1))};
    }
    // Example: m = 8 with lanes 1 and 6 peaking gives bits 0b01000010. The low shuffle moves 9 to
    // out[0], lowCount is 1, and the high shuffle moves 14 to out[1]; the function returns 2. Each
    // store writes four ints, so up to out[7] is touched, within the peaks padding.
    static int appendPeaks(int* out, int m, int last, Real v, Real bound) {
        const unsigned bits = peakLanes(m, last, v, bound);
        const __m128i offsets = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i low = _mm_add_epi32(_mm_set1_epi32(m), offsets);
        const __m128i high = _mm_add_epi32(_mm_set1_epi32(m + 4), offsets);
        const int lowCount = __builtin_popcount(bits & 15u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(low, packing(bits & 15u)));
        // Starts just after the low peaks, overwriting the zeros the first store left there.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + lowCount), _mm_shuffle_epi8(high, packing(bits >> 4)));
        return lowCount + __builtin_popcount(bits >> 4);
    }

    static RowSums noSums() { return {_mm256_setzero_si256(), _mm256_setzero_si256()}; }
    static RowSums addCells(RowSums sums, const std::int16_t* cells) {
        const __m128i* p = reinterpret_cast<const __m128i*>(cells);
        // Widened before adding, so the sum of many rows cannot wrap at 16 bits.
        return {_mm256_add_epi32(sums.lo, _mm256_cvtepi16_epi32(_mm_loadu_si128(p))),
                _mm256_add_epi32(sums.hi, _mm256_cvtepi16_epi32(_mm_loadu_si128(p + 1)))};
    }
    // The sums become 16 doubles in four groups of four, in target order.
    static void storeSums(double* out, RowSums sums) {
        _mm256_storeu_pd(out, _mm256_cvtepi32_pd(_mm256_castsi256_si128(sums.lo)));
        _mm256_storeu_pd(out + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(sums.lo, 1)));
        _mm256_storeu_pd(out + 8, _mm256_cvtepi32_pd(_mm256_castsi256_si128(sums.hi)));
        _mm256_storeu_pd(out + 12, _mm256_cvtepi32_pd(_mm256_extracti128_si256(sums.hi, 1)));
    }

    // Sign-extends each 16-bit half to 32 bits so negative sums survive, then reuses storeSums for
    // 32 targets.
    static void storeNarrowSums(double* out, NarrowSums sums) {
        storeSums(out, {_mm256_cvtepi16_epi32(_mm256_castsi256_si128(sums.lo)),
                        _mm256_cvtepi16_epi32(_mm256_extracti128_si256(sums.lo, 1))});
        storeSums(out + 16, {_mm256_cvtepi16_epi32(_mm256_castsi256_si128(sums.hi)),
                             _mm256_cvtepi16_epi32(_mm256_extracti128_si256(sums.hi, 1))});
    }
};

}  // namespace

// Defined outside the unnamed namespace so that the dispatch file can take its address.
int advanceNeuronsAvx2(const NeuronArrays& x, bool anyArrived, std::uint32_t seed, std::uint32_t t, int first, int last,
                       int* peaks) {
    return kernel_body::advanceNeurons<Avx2>(x, anyArrived, seed, t, first, last, peaks);
}

void sumFiringRowsAvx2(const std::int16_t* const* rows, int count, int largestCell, int first, int last,
                      double* arriving) {
    kernel_body::sumFiringRows<Avx2>(rows, count, largestCell, first, last, arriving);
}

}  // namespace lv::engine
