#include "engine/neuron_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace lv::engine;

namespace {

// The engine-private arrays of a network of `last` neurons, padded as the
// integrator pads them, in a state every build must advance alike: mixed
// potentials (some at or past the peak, some far below the floor), negative,
// zero and positive currents, inhibitory and excitatory input.
struct NeuronState {
    explicit NeuronState(int last) {
        const std::size_t size = static_cast<std::size_t>(last) + kNeuronPadding;
        for (auto* array : {&v, &u, &a, &b, &external, &sensory, &arriving}) array->assign(size, 0.0);
        peaks.assign(size, -1);
        std::uint32_t state = 2463534242u;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<int>(state % 1000);
        };
        for (int m = 0; m < last; ++m) {
            v[m] = -100.0 + next() * 0.135;  // -100 .. 35 mV
            u[m] = -16.0 + next() * 0.012;
            a[m] = 0.02;
            b[m] = 0.1 + next() * 0.00015;
            external[m] = next() % 4 == 0 ? 0.0 : -5.0 + next() * 0.03;
            sensory[m] = next() % 7 == 0 ? 50.0 : 0.0;
        }
        // Padding lanes hold a potential past the peak: whatever a build
        // computes there must never be reported as a spike.
        for (std::size_t m = last; m < size; ++m) v[m] = 40.0;
    }

    void arrive(int first, int last, int t) {
        for (int m = first; m < last; ++m) arriving[m] = ((m * 7 + t) % 9 - 4) * 11.0;
    }

    NeuronArrays arrays() {
        return {v.data(), u.data(), a.data(), b.data(), external.data(), sensory.data(), arriving.data()};
    }

    std::vector<double> v, u, a, b, external, sensory, arriving;
    std::vector<int> peaks;
};

bool sameBits(const std::vector<double>& x, const std::vector<double>& y, int first, int last) {
    return std::memcmp(x.data() + first, y.data() + first, sizeof(double) * (last - first)) == 0;
}

}  // namespace

TEST(NeuronKernels, EveryBuildAdvancesNeuronsBitForBitLikeThePortableOne) {
    const NeuronKernel portable = neuronKernel(KernelBuild::portable);
    ASSERT_NE(portable, nullptr);
    ASSERT_NE(fastestNeuronKernel(), nullptr);

    struct Build {
        const char* name;
        KernelBuild build;
    };
    const Build builds[] = {{"avx2", KernelBuild::avx2}, {"avx512", KernelBuild::avx512}};
    // Ranges shorter than a vector, ending mid-vector and spanning many.
    const std::pair<int, int> ranges[] = {{13, 14}, {13, 20}, {13, 29}, {13, 45}, {0, 7}, {13, 219}, {13, 220}};

    int compared = 0;
    for (const Build& build : builds) {
        const NeuronKernel kernel = neuronKernel(build.build);
        if (!kernel) continue;  // not on this processor
        for (const auto& [first, last] : ranges) {
            NeuronState expected(last), actual(last);
            for (std::uint32_t t = 0; t < 60; ++t) {
                // Input arrives in some milliseconds only, as in a run.
                const bool arrives = t % 3 != 1;
                if (arrives) {
                    expected.arrive(first, last, t);
                    actual.arrive(first, last, t);
                }
                const int wanted =
                    portable(expected.arrays(), arrives, 1234, t, first, last, expected.peaks.data());
                const int got = kernel(actual.arrays(), arrives, 1234, t, first, last, actual.peaks.data());
                ASSERT_EQ(got, wanted) << build.name << " [" << first << ", " << last << ") t=" << t;
                ASSERT_TRUE(std::equal(actual.peaks.begin(), actual.peaks.begin() + got, expected.peaks.begin()))
                    << build.name << " [" << first << ", " << last << ") t=" << t;
                ASSERT_TRUE(sameBits(actual.v, expected.v, first, last)) << build.name << " v t=" << t;
                ASSERT_TRUE(sameBits(actual.u, expected.u, first, last)) << build.name << " u t=" << t;
                ASSERT_TRUE(sameBits(actual.arriving, expected.arriving, first, last)) << build.name << " t=" << t;
                // Reset the neurons that fired, as the integrator does.
                for (NeuronState* state : {&expected, &actual}) {
                    for (int k = 0; k < wanted; ++k) state->v[state->peaks[k]] = -65.0;
                }
            }
            ++compared;
        }
    }
    if (compared == 0) GTEST_SKIP() << "this processor runs the portable build only";
}

TEST(NeuronKernels, EveryBuildSumsTheFiringRowsExactly) {
    constexpr int n = 219;
    struct Case {
        const char* name;
        int largest;  // the largest cell magnitude, as the caller knows it
        std::vector<int> counts;
    };
    // 16-bit sums only while no partial sum can leave their range: at the
    // bound exactly (219 x 149 = 32631, 9 x 3640 = 32760) and just past it,
    // where the columns of equal cells below would wrap in 16 bits.
    const Case cases[] = {
        {"whole 16-bit range", 32768, {1, 7, 8, 9, 100, n}},
        {"drawn weights", 100, {1, 9, 100, n}},
        {"at the 16-bit bound", 149, {n}},
        {"at the 16-bit bound, few rows", 3640, {9}},
        {"past the 16-bit bound", 150, {n}},
        {"past the 16-bit bound, few rows", 3641, {9}},
    };
    struct Build {
        const char* name;
        KernelBuild build;
    };
    const Build builds[] = {
        {"portable", KernelBuild::portable}, {"avx2", KernelBuild::avx2}, {"avx512", KernelBuild::avx512}};
    const std::pair<int, int> ranges[] = {{13, n}, {13, 14}, {13, 29}, {0, 7}, {13, 45}};
    int compared = 0;
    for (const Build& build : builds) {
        const FiringRowsKernel kernel = firingRowsKernel(build.build);
        if (!kernel) continue;  // not on this processor
        for (const Case& c : cases) {
            std::vector<std::int16_t> weights(n * n + kNeuronPadding);
            std::uint32_t state = 88172645u;
            for (std::size_t k = 0; k < weights.size(); ++k) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const int column = static_cast<int>(k % n);
                // Columns of the largest cells of either sign give the extreme sums.
                const int cell = column >= 13 && column < 21   ? c.largest
                                 : column >= 21 && column < 29 ? -c.largest
                                                               : static_cast<int>(state % (2u * c.largest + 1)) - c.largest;
                weights[k] = static_cast<std::int16_t>(std::clamp(cell, -32768, 32767));
            }
            for (int count : c.counts) {
                std::vector<const std::int16_t*> rows;
                for (int k = 0; k < count; ++k) rows.push_back(weights.data() + (k * 37 % n) * n);
                for (const auto& [first, last] : ranges) {
                    std::vector<double> arriving(n + kNeuronPadding, -0.5);
                    kernel(rows.data(), count, c.largest, first, last, arriving.data());
                    for (int m = 0; m < first; ++m) ASSERT_EQ(arriving[m], -0.5) << build.name << " before " << first;
                    for (int m = first; m < last; ++m) {
                        double sum = 0;
                        for (const std::int16_t* row : rows) sum += row[m];
                        ASSERT_EQ(arriving[m], sum)
                            << build.name << " " << c.name << " rows " << count << " target " << m;
                    }
                }
            }
        }
        ++compared;
    }
    EXPECT_EQ(compared, 1 + (neuronKernel(KernelBuild::avx2) != nullptr) + (neuronKernel(KernelBuild::avx512) != nullptr));
}

TEST(NeuronKernels, AMissingSensoryBlockAdvancesBitForBitLikeOneOfZeros) {
    // Where no neuron has a sensor link the integrator hands over no sensory
    // block. Among the neurons, ones whose current is -0 and one whose 140 - u
    // is 0: the sums where a zero could leave a trace.
    const KernelBuild builds[] = {KernelBuild::portable, KernelBuild::avx2, KernelBuild::avx512};
    constexpr int kFirst = 13, kLast = 219;
    for (const KernelBuild build : builds) {
        const NeuronKernel kernel = neuronKernel(build);
        if (!kernel) continue;  // not on this processor
        NeuronState zeros(kLast), none(kLast);
        for (NeuronState* state : {&zeros, &none}) {
            std::fill(state->sensory.begin(), state->sensory.end(), 0.0);
            for (int m = kFirst; m < kLast; m += 5) state->external[m] = -0.0;
            state->u[kFirst + 1] = 140.0;
        }
        for (std::uint32_t t = 0; t < 60; ++t) {
            const bool arrives = t % 3 == 0;
            if (arrives) {
                zeros.arrive(kFirst, kLast, t);
                none.arrive(kFirst, kLast, t);
            }
            NeuronArrays withoutSensory = none.arrays();
            withoutSensory.sensory = nullptr;
            const int wanted = kernel(zeros.arrays(), arrives, 99, t, kFirst, kLast, zeros.peaks.data());
            const int got = kernel(withoutSensory, arrives, 99, t, kFirst, kLast, none.peaks.data());
            ASSERT_EQ(got, wanted) << static_cast<int>(build) << " t=" << t;
            ASSERT_TRUE(std::equal(none.peaks.begin(), none.peaks.begin() + got, zeros.peaks.begin()));
            ASSERT_TRUE(sameBits(none.v, zeros.v, kFirst, kLast)) << static_cast<int>(build) << " v t=" << t;
            ASSERT_TRUE(sameBits(none.u, zeros.u, kFirst, kLast)) << static_cast<int>(build) << " u t=" << t;
            for (NeuronState* state : {&zeros, &none}) {
                for (int k = 0; k < wanted; ++k) state->v[state->peaks[k]] = -65.0;
            }
        }
    }
}
