#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

namespace lv {

// One published simulation frame: what the engine showed at one tick. It is
// immutable; its lists are copies taken once when it is built, shared (never
// copied again) by every frame stamped from it, so readers stay off the
// memory the engine keeps writing.
class SimFrame {
public:
    using Samples = std::shared_ptr<const std::vector<double>>;
    using Flags = std::shared_ptr<const std::vector<int>>;

    static constexpr int kUnstamped = -1;

    // Takes the lists over; a caller that keeps its own copies passes copies.
    SimFrame(int pin1, int pin2, std::vector<int> spikeFlags, std::vector<double> wave1, std::vector<double> wave2,
             int waveHead, int tick = kUnstamped);
    // Tick -1, wave head 0, both pins -1, no samples, no spike flags.
    static const SimFrame& empty();

    int tick() const { return tick_; }
    int waveHead() const { return waveHead_; }
    int pin1() const { return pin1_; }
    int pin2() const { return pin2_; }
    const std::vector<double>& wave1() const { return *wave1_; }
    const std::vector<double>& wave2() const { return *wave2_; }
    const std::vector<int>& spikeFlags() const { return *spikeFlags_; }
    // The shared lists themselves, for readers that keep a frame's samples.
    const Samples& sharedWave1() const { return wave1_; }
    const Samples& sharedWave2() const { return wave2_; }

    // The same contents stamped with `tick`; the lists are shared, not copied.
    SimFrame withTick(int tick) const;

    // Sample by sample: a NaN sample is never equal, even to itself.
    friend bool operator==(const SimFrame& a, const SimFrame& b);
    std::size_t hash() const;
    QString toString() const;

private:
    SimFrame(int pin1, int pin2, Flags spikeFlags, Samples wave1, Samples wave2, int waveHead, int tick);

    int tick_;
    int waveHead_;
    int pin1_;
    int pin2_;
    Samples wave1_;
    Samples wave2_;
    Flags spikeFlags_;
};

}  // namespace lv
