#pragma once

#include <cstdint>

#include "engine/engine_export.h"

namespace lv::engine {

// The per-millisecond update of the neurons, over engine-private contiguous
// arrays. Built once portably and again for wider vector units where the
// processor has them; every build computes the same numbers (the same
// operations in the same order, each fused multiply-add written out, none
// left to the compiler), so a seed gives the same run everywhere.

// A vector build reads and writes whole blocks past `last`: every array,
// the list of peaks included, needs this many spare cells beyond it.
inline constexpr int kNeuronPadding = 32;

struct NeuronArrays {
    double* v;
    double* u;
    const double* a;
    const double* b;
    const double* external;
    // Null where no neuron has a sensor link: the same as all zeros.
    const double* sensory;
    // Synaptic input that arrived this millisecond: a spike's weight is input
    // for the one millisecond in which it arrives.
    const double* arriving;
};

// One millisecond for the neurons [first, last): two half-millisecond Euler
// steps of v and one of u under the current noisy external + arriving +
// sensory, the external current made noisy (a positive current scaled by
// r x 1.5) and arriving left unread unless `anyArrived`. Writes, in
// ascending order, the neurons whose potential reached the spike peak (they
// fire at the next millisecond) to `peaks` and returns how many.
using NeuronKernel = int (*)(const NeuronArrays& x, bool anyArrived, std::uint32_t seed, std::uint32_t t, int first,
                             int last, int* peaks);

// The synaptic input of one millisecond: arriving[m] = the sum over the
// `count` rows of rows[k][m], for the targets [first, last). The rows are
// the weights of the sources that fired, whole numbers, summed exactly; no
// cell's magnitude exceeds `largestCell`. A vector build reads each row and
// writes `arriving` in whole blocks up to kNeuronPadding cells past `last`.
using FiringRowsKernel = void (*)(const std::int16_t* const* rows, int count, int largestCell, int first, int last,
                                  double* arriving);

enum class KernelBuild { portable, avx2, avx512 };

// The kernels of one build; null where this processor or compiler lacks it.
LV_ENGINE_API NeuronKernel neuronKernel(KernelBuild build);
LV_ENGINE_API FiringRowsKernel firingRowsKernel(KernelBuild build);
// The widest build this processor runs.
LV_ENGINE_API NeuronKernel fastestNeuronKernel();
LV_ENGINE_API FiringRowsKernel fastestFiringRowsKernel();

}  // namespace lv::engine
