#pragma once

// The neuron update written once over a vector "lane set" S, instantiated
// by each kernel build with its own S. S lives in an unnamed namespace of
// its build, so every instantiation stays local to the file that was
// compiled for that processor. Apart from S, this file uses nothing but
// arithmetic on S's values: an out-of-line helper shared between builds
// could end up compiled for the widest one and run on a processor without it.
//
// S provides:
// - kWidth, the neurons worked at a time;
// - Real, kWidth doubles with + - *; broadcast, load, store;
// - fma(a, b, c) and fms(a, b, c): a x b + c and a x b - c, rounded once;
// - greater (a comparison mask) and select(mask, ifTrue, ifFalse);
// - raiseTo(bound, x) and lowerTo(bound, x): x < bound ? bound : x and
//   x > bound ? bound : x, both keeping a NaN x;
// - Lanes, kWidth 32-bit unsigned values with ^ >> * + (a scalar allowed on
//   the right); laneNumbers(): 0, 1, ..., kWidth - 1; wholeNumbers(lanes):
//   each lane, below 2^31, as a double;
// - appendPeaks(out, m, last, v, bound): writes, in order, the neurons
//   m + j < last whose lane j >= bound to out and returns how many; may
//   write up to kWidth values;
// - kRowLanes, the targets whose firing-row cells are summed at a time (at
//   most kNeuronPadding); RowSums, their 32-bit sums; noSums(); addCells
//   (sums, cells), the kRowLanes 16-bit cells at `cells` added on;
//   storeSums(out, sums), the sums written as doubles;
// - kNarrowSums, whether it also sums in 16 bits; if so kNarrowRowLanes (at
//   most kNeuronPadding) and NarrowSums, noNarrowSums, addNarrowCells and
//   storeNarrowSums, as the four above with 16-bit sums.

#include <cstdint>

#include "engine/neuron_kernels.h"

namespace lv::engine {

// The vector builds, each defined in the file compiled for its unit.
int advanceNeuronsAvx2(const NeuronArrays& x, bool anyArrived, std::uint32_t seed, std::uint32_t t, int first,
                       int last, int* peaks);
int advanceNeuronsAvx512(const NeuronArrays& x, bool anyArrived, std::uint32_t seed, std::uint32_t t, int first,
                         int last, int* peaks);
void sumFiringRowsAvx2(const std::int16_t* const* rows, int count, int largestCell, int first, int last,
                      double* arriving);
void sumFiringRowsAvx512(const std::int16_t* const* rows, int count, int largestCell, int first, int last,
                        double* arriving);

namespace kernel_body {

// Two vectors worked in step. The update is one long chain of dependent
// operations per neuron; a processor holds only so many operations waiting
// for their inputs, and two independent chains interleaved keep its units
// busy where one would leave them waiting on each result. `Owner`, a type of
// the build's own, keeps every instantiation local to its file.
template <class Vector, class Owner>
struct Twin {
    Vector lo, hi;
    friend Twin operator+(Twin a, Twin b) { return {a.lo + b.lo, a.hi + b.hi}; }
    friend Twin operator-(Twin a, Twin b) { return {a.lo - b.lo, a.hi - b.hi}; }
    friend Twin operator*(Twin a, Twin b) { return {a.lo * b.lo, a.hi * b.hi}; }
};

// The lane set of S made of two of a vector unit's vectors. Unit provides:
// Vector (kVectorWidth doubles, with + - *) and Mask; broadcast, load,
// store; fma, fms; greater, select; max and min (x86's: the second operand
// when either is NaN); atLeast (bit j set where lane j >= the bound).
template <class Unit>
struct TwinLanes {
    static constexpr int kWidth = 2 * Unit::kVectorWidth;
    using Real = Twin<typename Unit::Vector, Unit>;
    struct Mask {
        typename Unit::Mask lo, hi;
    };

    static Real broadcast(double value) {
        const auto vector = Unit::broadcast(value);
        return {vector, vector};
    }
    static Real load(const double* p) { return {Unit::load(p), Unit::load(p + Unit::kVectorWidth)}; }
    static void store(double* p, Real value) {
        Unit::store(p, value.lo);
        Unit::store(p + Unit::kVectorWidth, value.hi);
    }
    static Real fma(Real a, Real b, Real c) { return {Unit::fma(a.lo, b.lo, c.lo), Unit::fma(a.hi, b.hi, c.hi)}; }
    static Real fms(Real a, Real b, Real c) { return {Unit::fms(a.lo, b.lo, c.lo), Unit::fms(a.hi, b.hi, c.hi)}; }
    static Mask greater(Real a, Real b) { return {Unit::greater(a.lo, b.lo), Unit::greater(a.hi, b.hi)}; }
    static Real select(Mask mask, Real ifTrue, Real ifFalse) {
        return {Unit::select(mask.lo, ifTrue.lo, ifFalse.lo), Unit::select(mask.hi, ifTrue.hi, ifFalse.hi)};
    }
    static Real raiseTo(Real bound, Real x) { return {Unit::max(bound.lo, x.lo), Unit::max(bound.hi, x.hi)}; }
    static Real lowerTo(Real bound, Real x) { return {Unit::min(bound.lo, x.lo), Unit::min(bound.hi, x.hi)}; }
    // Bit j set where lane j >= bound, for the lanes m + j < last.
    static unsigned peakLanes(int m, int last, Real v, Real bound) {
        unsigned bits = Unit::atLeast(v.lo, bound.lo) | Unit::atLeast(v.hi, bound.hi) << Unit::kVectorWidth;
        const int lanesInRange = last - m;
        if (lanesInRange < kWidth) bits &= (1u << lanesInRange) - 1u;
        return bits;
    }
};

// The noise of neurons m at millisecond t, a pure function of (seed, t, m)
// so the integration loop needs no sequential random source: a whole number
// below 2^31 per lane, which x 2^-31 is uniform in [0, 1). The neurons come
// as m x kNeuronMix, which steps by a constant from block to block.
inline constexpr std::uint32_t kNeuronMix = 0x85EBCA77u;

template <class S>
inline typename S::Lanes noiseHash(std::uint32_t seed, std::uint32_t t, typename S::Lanes neuronsMixed) {
    typename S::Lanes h = neuronsMixed ^ (seed ^ (t * 0x9E3779B1u));
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h >> 1;
}

inline constexpr double kSpikePeak = 30.0;
// Inhibition cannot pull a neuron below this (roughly where inhibitory
// currents reverse). Far below it the half-millisecond Euler step would
// overshoot straight into a spike, so strong inhibition made targets fire.
inline constexpr double kFloorPotential = -90.0;

template <class S, bool kArrivals, bool kSensory>
int advanceNeurons(const NeuronArrays& arrays, std::uint32_t seed, std::uint32_t t, int first, int last,
                   int* __restrict peaks) {
    using Real = typename S::Real;
    struct {
        double* __restrict v;
        double* __restrict u;
        const double* __restrict a;
        const double* __restrict b;
        const double* __restrict external;
        const double* __restrict sensory;
        const double* __restrict arriving;
    } const x{arrays.v, arrays.u, arrays.a, arrays.b, arrays.external, arrays.sensory, arrays.arriving};
    const Real zero = S::broadcast(0.0);
    const Real half = S::broadcast(0.5);
    // The noise unit r is k x 2^-31 for a whole k < 2^31, so r x 1.5 is
    // exact and equals k x (1.5 x 2^-31): one multiplication instead of two.
    const Real noiseGain = S::broadcast(1.5 * 0x1p-31);
    const Real quadratic = S::broadcast(0.04);
    const Real linear = S::broadcast(5.0);
    const Real constant = S::broadcast(140.0);
    const Real floor = S::broadcast(kFloorPotential);
    const Real peak = S::broadcast(kSpikePeak);

    typename S::Lanes neuronsMixed = (S::laneNumbers() + static_cast<std::uint32_t>(first)) * kNeuronMix;
    int count = 0;
    for (int m = first; m < last; m += S::kWidth) {
        const Real external = S::load(x.external + m);
        // Drawn for every neuron, used only for positive currents: keeps
        // the loop free of branches.
        const Real scaled = external * (S::wholeNumbers(noiseHash<S>(seed, t, neuronsMixed)) * noiseGain);
        neuronsMixed = neuronsMixed + static_cast<std::uint32_t>(S::kWidth) * kNeuronMix;
        const Real noisy = S::select(S::greater(external, zero), scaled, external);
        Real current = noisy;
        if constexpr (kArrivals) current = current + S::load(x.arriving + m);
        if constexpr (kSensory) current = current + S::load(x.sensory + m);

        // dv/dt = 0.04 v^2 + 5 v + 140 - u + I, as v (0.04 v + 5) + (140 -
        // u + I): the part without v is the same for both half steps, and
        // the rest is two fused multiply-adds.
        const Real u = S::load(x.u + m);
        const Real offset = constant - u + current;
        Real v = S::load(x.v + m);
        v = S::raiseTo(floor, S::fma(half, S::fma(S::fma(quadratic, v, linear), v, offset), v));
        v = S::raiseTo(floor, S::fma(half, S::fma(S::fma(quadratic, v, linear), v, offset), v));
        // u + a (b v - u)
        S::store(x.u + m, S::fma(S::load(x.a + m), S::fms(S::load(x.b + m), v, u), u));
        S::store(x.v + m, S::lowerTo(peak, v));

        // Without a branch on the rare spike: a mispredicted one would throw
        // away the work in flight on the blocks that follow.
        count += S::appendPeaks(peaks + count, m, last, v, peak);
    }
    return count;
}

// Most milliseconds of a quiet or synchronised brain carry no input: those
// skip reading the arrivals. A brain without sensor links has no sensory
// block: adding its zeros would change no bit of what the current goes on
// to (it only ever joins 140 - u, which is never -0).
template <class S>
int advanceNeurons(const NeuronArrays& x, bool anyArrived, std::uint32_t seed, std::uint32_t t, int first, int last,
                   int* peaks) {
    if (x.sensory) {
        return anyArrived ? advanceNeurons<S, true, true>(x, seed, t, first, last, peaks)
                          : advanceNeurons<S, false, true>(x, seed, t, first, last, peaks);
    }
    return anyArrived ? advanceNeurons<S, true, false>(x, seed, t, first, last, peaks)
                      : advanceNeurons<S, false, false>(x, seed, t, first, last, peaks);
}

// Rows whose every partial sum stays within this bound are summed in 16
// bits.
inline constexpr int kNarrowSumBound = 32767;

// The firing rows of one millisecond, a block of targets at a time: each
// target's sum stays in a register while every row adds its cells, and turns
// into doubles once. Whole-number sums are exact in any order, so every
// build gives the same arrivals.
template <class S>
void sumFiringRows(const std::int16_t* const* rows, int count, int largestCell, int first, int last,
                   double* arriving) {
    if constexpr (S::kNarrowSums) {
        static_assert(S::kNarrowRowLanes <= kNeuronPadding);
        // No partial sum can leave the 16-bit range: twice the targets per
        // operation as 32-bit sums, and no widening of every row's cells.
        // The weights a user draws are far below this bound.
        if (count * largestCell <= kNarrowSumBound) {
            for (int m = first; m < last; m += S::kNarrowRowLanes) {
                typename S::NarrowSums sums = S::noNarrowSums();
#pragma GCC unroll 4
                for (int k = 0; k < count; ++k) sums = S::addNarrowCells(sums, rows[k] + m);
                S::storeNarrowSums(arriving + m, sums);
            }
            return;
        }
    }
    // Widened to 32 bits: 220 rows of 16-bit weights cannot overflow them.
    static_assert(S::kRowLanes <= kNeuronPadding);
    for (int m = first; m < last; m += S::kRowLanes) {
        typename S::RowSums sums = S::noSums();
#pragma GCC unroll 4
        for (int k = 0; k < count; ++k) sums = S::addCells(sums, rows[k] + m);
        S::storeSums(arriving + m, sums);
    }
}

}  // namespace kernel_body
}  // namespace lv::engine
