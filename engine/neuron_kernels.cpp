#include "engine/neuron_kernels.h"

namespace lv::engine {
namespace {
constexpr double kSpikePeak = 30.0;
// Inhibition cannot pull a neuron below this (roughly where inhibitory
// currents reverse). Far below it the half-millisecond Euler step would
// overshoot straight into a spike, so strong inhibition made targets fire.
constexpr double kFloorPotential = -90.0;
}  // namespace

// Sanitizers and function clones do not mix; the sanitized build keeps the
// portable loop only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LV_VECTOR_CLONES
#else
#define LV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

LV_VECTOR_CLONES
void decaySynapses(double* synaptic, const double* arriving, double decay, int first, int last) {
    for (int m = first; m < last; ++m) synaptic[m] = synaptic[m] * decay + arriving[m];
}

LV_VECTOR_CLONES
void integrateNeurons(double* __restrict v, double* __restrict u, const double* __restrict a,
                      const double* __restrict b, const double* __restrict external,
                      const double* __restrict synaptic, const double* __restrict sensory, std::uint32_t seed,
                      std::uint32_t t, int first, int last) {
    for (int m = first; m < last; ++m) {
        const double ext = external[m];
        // Drawn for every neuron, used only for positive currents: keeps the
        // loop free of branches so it vectorises.
        const double scaled = ext * (noiseUnit(seed, t, static_cast<std::uint32_t>(m)) * 1.5);
        const double noisy = ext > 0 ? scaled : ext;
        const double current = noisy + synaptic[m] + sensory[m];
        double vm = v[m];
        const double um = u[m];
        vm += 0.5 * (0.04 * vm * vm + 5.0 * vm + 140.0 - um + current);
        vm = vm < kFloorPotential ? kFloorPotential : vm;
        vm += 0.5 * (0.04 * vm * vm + 5.0 * vm + 140.0 - um + current);
        vm = vm < kFloorPotential ? kFloorPotential : vm;
        u[m] = um + a[m] * (b[m] * vm - um);
        v[m] = vm > kSpikePeak ? kSpikePeak : vm;
    }
}

}  // namespace lv::engine
