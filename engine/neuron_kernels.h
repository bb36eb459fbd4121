#pragma once

#include <cstdint>

namespace lv::engine {

// The per-millisecond inner loops of the integrator, over contiguous arrays
// of the neurons [first, last). Kept apart so they can be built for wider
// vector units where the processor has them; every build computes the same
// numbers (no fused multiply-add), so a seed gives the same run everywhere.

// Noise of neuron m at millisecond t: uniform in [0, 1), a pure function of
// (seed, t, m) so the integration loop needs no sequential random source.
inline double noiseUnit(std::uint32_t seed, std::uint32_t t, std::uint32_t m) {
    std::uint32_t h = seed ^ (t * 0x9E3779B1u) ^ (m * 0x85EBCA77u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return static_cast<double>(static_cast<std::int32_t>(h >> 1)) * 0x1p-31;
}

// synaptic = synaptic x decay + arriving
void decaySynapses(double* synaptic, const double* arriving, double decay, int first, int last);

// Two half-millisecond Euler steps of v and one of u, with the external
// current made noisy (a positive current scaled by r x 1.5).
void integrateNeurons(double* v, double* u, const double* a, const double* b, const double* external,
                      const double* synaptic, const double* sensory, std::uint32_t seed, std::uint32_t t, int first,
                      int last);

}  // namespace lv::engine
