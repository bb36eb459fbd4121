/*
 * Builds, compares, hashes and prints immutable simulation frames. The public constructor moves
 * the caller's vectors into shared const lists once. withTick and empty() then reach the private
 * constructor, which only passes those pointers on, so restamping a frame copies no samples.
 * Equality and hash() read the same seven fields, scalars first.
 */
#include "core/sim_frame/sim_frame.h"

#include <functional>

namespace lv {
namespace {

// Folds one hash into the running seed with shifts of the seed itself, so the same values in
// another order give another result.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

bool sameSamples(const SimFrame::Samples& a, const SimFrame::Samples& b) {
    // One list against itself is equal as a whole, whatever it holds.
    if (a == b) return true;
    // Sizes are checked first so the loop below can index b with a's bounds.
    if (a->size() != b->size()) return false;
    for (std::size_t k = 0; k < a->size(); ++k)
        if (!((*a)[k] == (*b)[k])) return false;
    return true;
}

}  // namespace

SimFrame::SimFrame(int pin1, int pin2, std::vector<int> spikeFlags, std::vector<double> wave1,
                   std::vector<double> wave2, int waveHead, int tick)
    : SimFrame(pin1, pin2, std::make_shared<const std::vector<int>>(std::move(spikeFlags)),
               std::make_shared<const std::vector<double>>(std::move(wave1)),
               std::make_shared<const std::vector<double>>(std::move(wave2)), waveHead, tick) {}

SimFrame::SimFrame(int pin1, int pin2, Flags spikeFlags, Samples wave1, Samples wave2, int waveHead, int tick)
    : tick_(tick),
      waveHead_(waveHead),
      pin1_(pin1),
      pin2_(pin2),
      wave1_(std::move(wave1)),
      wave2_(std::move(wave2)),
      spikeFlags_(std::move(spikeFlags)) {}

const SimFrame& SimFrame::empty() {
    // Built once on first call through the public constructor (six arguments, tick left at
    // kUnstamped), so every list pointer is set and the accessors can dereference it.
    static const SimFrame frame(-1, -1, {}, {}, {}, 0);
    return frame;
}

SimFrame SimFrame::withTick(int tick) const { return SimFrame(pin1_, pin2_, spikeFlags_, wave1_, wave2_, waveHead_, tick); }

bool operator==(const SimFrame& a, const SimFrame& b) {
    // Waves go through sameSamples, which accepts a shared list without reading it, so frames from
    // withTick compare in constant time on samples.
    return a.tick_ == b.tick_ && a.waveHead_ == b.waveHead_ && a.pin1_ == b.pin1_ && a.pin2_ == b.pin2_ &&
           sameSamples(a.wave1_, b.wave1_) && sameSamples(a.wave2_, b.wave2_) && *a.spikeFlags_ == *b.spikeFlags_;
}

std::size_t SimFrame::hash() const {
    std::size_t seed = 0;
    for (int field : {tick_, waveHead_, pin1_, pin2_}) combine(seed, std::hash<int>{}(field));
    for (const auto* wave : {wave1_.get(), wave2_.get()})
        for (double sample : *wave) combine(seed, std::hash<double>{}(sample));
    for (int flag : *spikeFlags_) combine(seed, std::hash<int>{}(flag));
    return seed;
}

QString SimFrame::toString() const {
    // Lists are shown only by their sizes.
    return QStringLiteral("SimFrame(tick: %1, waveHead: %2, pin1: %3, pin2: %4, wave1: %5 samples, wave2: %6 samples, "
                          "spikeFlags: %7)")
        .arg(tick_)
        .arg(waveHead_)
        .arg(pin1_)
        .arg(pin2_)
        .arg(wave1_->size())
        .arg(wave2_->size())
        .arg(spikeFlags_->size());
}

}  // namespace lv
