#pragma once

#include <cstdint>

namespace lv::engine {

// The engine's random source: xoshiro256+ seeded through splitmix64. Written
// out here rather than taken from <random> so a seed gives the same run on
// every standard library, which the spike-checksum regression relies on.
class NoiseSource {
public:
    explicit NoiseSource(std::uint64_t seed) {
        std::uint64_t x = seed;
        for (auto& word : s_) {
            x += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    // Uniform in [0, 1).
    double nextUnit() {
        const std::uint64_t result = s_[0] + s_[3];
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = (s_[3] << 45) | (s_[3] >> 19);
        return static_cast<double>(result >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t s_[4];
};

}  // namespace lv::engine
