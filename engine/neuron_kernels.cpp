/*
 * Picks, for each kernel build, the pair of functions that advance the neurons and sum the firing
 * rows, and supplies the one-neuron-at-a-time build by instantiating the shared kernel body with
 * plain doubles. A build's functions are handed out only after runsHere confirms that the
 * processor has its instruction sets and that the compiler made it. Otherwise the caller gets null
 * pointers. The fastest entry points try AVX-512, then AVX2, and fall back to the portable build,
 * which always runs.
 */
#include "engine/neuron_kernels.h"

#include <cmath>
#include <initializer_list>

#include "engine/neuron_kernel_body.h"

namespace lv::engine {

namespace {

// One neuron at a time: the reference every vector build must match.
struct Portable {
    // A width of one makes the body's loop step neuron by neuron, so this build never reads or
    // writes past `last`.
    static constexpr int kWidth = 1;
    static constexpr int kRowLanes = 1;
    // 32-bit sums cost a scalar nothing more.
    static constexpr bool kNarrowSums = false;
    using RowSums = std::int32_t;
    using Real = double;
    using Lanes = std::uint32_t;
    static Real broadcast(double value) { return value; }
    static Real fma(Real a, Real b, Real c) { return std::fma(a, b, c); }
    // Negating c is exact, so a x b - c is still rounded once, the same result as the vector
    // builds' fused multiply-subtract.
    static Real fms(Real a, Real b, Real c) { return std::fma(a, b, -c); }
    static Real load(const double* p) { return *p; }
    static void store(double* p, Real value) { *p = value; }
    static bool greater(Real a, Real b) { return a > b; }
    static Real select(bool mask, Real ifTrue, Real ifFalse) { return mask ? ifTrue : ifFalse; }
    // A NaN x fails both comparisons and comes back unchanged. This matches the x86 max and min,
    // which the vector builds call with the bound first. On a tie, x is returned, as x86 returns
    // its second operand.
    static Real raiseTo(Real bound, Real x) { return x < bound ? bound : x; }
    static Real lowerTo(Real bound, Real x) { return x > bound ? bound : x; }
    // Writes m every time but counts it only on a peak, so a neuron that did not fire is
    // overwritten by the next write. For example, m = 5 with v = 30 leaves 5 in place and returns
    // 1.
    static int appendPeaks(int* out, int m, int /*last*/, Real v, Real bound) {
        *out = m;
        return v >= bound ? 1 : 0;
    }
    // The single lane is lane 0, so the body's mixed neuron starts at first x kNeuronMix and steps
    // by kNeuronMix per neuron.
    static Lanes laneNumbers() { return 0; }
    // The hash is shifted right by one, so it stays below 2^31 and the signed cast is
    // non-negative. This matches the vector builds' signed 32-bit conversion.
    static Real wholeNumbers(Lanes lanes) { return static_cast<double>(static_cast<std::int32_t>(lanes)); }
    static RowSums noSums() { return 0; }
    // The 16-bit cell is promoted to int before the add, the scalar form of widening each row to
    // 32 bits.
    static RowSums addCells(RowSums sums, const std::int16_t* cells) { return sums + *cells; }
    static void storeSums(double* out, RowSums sums) { *out = sums; }
};

// Gives the template the NeuronKernel signature so that kernelsOf can return its address.
int advanceNeuronsPortable(const NeuronArrays& x, bool anyArrived, std::uint32_t seed, std::uint32_t t, int first,
                           int last, int* peaks) {
    return kernel_body::advanceNeurons<Portable>(x, anyArrived, seed, t, first, last, peaks);
}

void sumFiringRowsPortable(const std::int16_t* const* rows, int count, int largestCell, int first, int last,
                           double* arriving) {
    kernel_body::sumFiringRows<Portable>(rows, count, largestCell, first, last, arriving);
}

// Whether this processor runs the build (and the compiler made it).
bool runsHere(KernelBuild build) {
    switch (build) {
        case KernelBuild::portable:
            return true;
#if defined(LV_ENGINE_X86_KERNELS)
        case KernelBuild::avx2:
            // Each vector build needs every instruction set its file uses: fma for the fused
            // steps, and popcnt alongside the popcount of the peak bits.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("popcnt");
        case KernelBuild::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt");
#else
        case KernelBuild::avx2:
        case KernelBuild::avx512:
            return false;
#endif
    }
    // Reached only by a KernelBuild value outside the three enumerators, which gets false.
    return false;
}

struct Kernels {
    NeuronKernel advance;
    FiringRowsKernel sumRows;
};

Kernels kernelsOf(KernelBuild build) {
    // Checked first, so a build this processor cannot run yields two null pointers rather than
    // functions using instructions it lacks.
    if (!runsHere(build)) return {};
    switch (build) {
        case KernelBuild::portable:
            return {&advanceNeuronsPortable, &sumFiringRowsPortable};
#if defined(LV_ENGINE_X86_KERNELS)
        case KernelBuild::avx2:
            return {&advanceNeuronsAvx2, &sumFiringRowsAvx2};
        case KernelBuild::avx512:
            return {&advanceNeuronsAvx512, &sumFiringRowsAvx512};
#else
        default:
            return {};
#endif
    }
    return {};
}

KernelBuild widestBuild() {
    // Widest first: the first build that runs here wins, and portable is the fallback because
    // runsHere always accepts it.
    for (KernelBuild build : {KernelBuild::avx512, KernelBuild::avx2}) {
        if (runsHere(build)) return build;
    }
    return KernelBuild::portable;
}

}  // namespace

NeuronKernel neuronKernel(KernelBuild build) { return kernelsOf(build).advance; }

FiringRowsKernel firingRowsKernel(KernelBuild build) { return kernelsOf(build).sumRows; }

// The processor is probed again on each call; nothing is cached.
NeuronKernel fastestNeuronKernel() { return neuronKernel(widestBuild()); }

FiringRowsKernel fastestFiringRowsKernel() { return firingRowsKernel(widestBuild()); }

}  // namespace lv::engine
