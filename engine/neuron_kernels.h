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
inline constexpr int kNeuronPadding = 16;

struct NeuronArrays {
    double* v;
    double* u;
    const double* a;
    const double* b;
    const double* external;
    const double* sensory;
    double* synaptic;
    // Synaptic input that arrived this millisecond.
    const double* arriving;
};

// One millisecond for the neurons [first, last): synaptic = synaptic x decay
// + arriving (arriving left unread unless `anyArrived`), then two half-millisecond Euler steps of v
// and one of u, with the external current made noisy (a positive current
// scaled by r x 1.5). Writes, in ascending order, the neurons whose
// potential reached the spike peak (they fire at the next millisecond) to
// `peaks` and returns how many.
using NeuronKernel = int (*)(const NeuronArrays& x, bool anyArrived, double synapseDecay, std::uint32_t seed,
                             std::uint32_t t, int first, int last, int* peaks);

enum class KernelBuild { portable, avx2, avx512 };

// The kernel of one build; null where this processor or compiler lacks it.
LV_ENGINE_API NeuronKernel neuronKernel(KernelBuild build);
// The widest build this processor runs.
LV_ENGINE_API NeuronKernel fastestNeuronKernel();

}  // namespace lv::engine
