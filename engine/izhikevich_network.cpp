#include "engine/izhikevich_network.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "engine/neuron_kernels.h"

namespace lv::engine {
namespace {

constexpr int kDelayLineLength = kMaxDelayMs + 1;
constexpr double kSpikePeak = 30.0;
constexpr double kRestPotential = -65.0;
constexpr int kMotorIndex[4] = {kLeftForward, kLeftBackward, kRightForward, kRightBackward};
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 2;

// Type code 1000 x inhibitory + behaviour; behaviour 6 is "Delay". The two
// codes the application writes are tested first.
bool isDelayType(int type) { return type == 6 || type == 1006 || (type > 1006 && type % 1000 == 6); }

int clampDrive(double drive) {
    if (!(drive > 0)) return 0;
    return drive >= 255.0 ? 255 : static_cast<int>(std::floor(drive));
}

// A cell of the engine's copy of the connectome. The upload writes whole
// numbers (floored), which the cell keeps exactly; a fraction is floored the
// same way, and a weight beyond the 16-bit range, far past what fires any
// neuron or holds it at the floor, is held at the range's end.
std::int16_t weightCell(double weight) {
    if (std::isnan(weight)) return 0;
    if (weight <= -32768.0) return -32768;
    if (weight >= 32767.0) return 32767;
    return static_cast<std::int16_t>(std::floor(weight));
}

}  // namespace

IzhikevichNetwork::IzhikevichNetwork(const EngineBindings& bindings, std::uint64_t seed)
    : n_(std::clamp(bindings.neuronCount, 0, kNeuronCapacity)),
      firstIntegrated_(std::min(kFirstUserNeuron, n_)),
      noiseSeed_(static_cast<std::uint32_t>(seed ^ (seed >> 32))),
      kernel_(fastestNeuronKernel()),
      sumRows_(fastestFiringRowsKernel()),
      v_(n_ + kNeuronPadding, kRestPotential),
      u_(n_ + kNeuronPadding, 0.2 * kRestPotential),
      arriving_(n_ + kNeuronPadding, 0.0),
      a_(n_ + kNeuronPadding, 0.0),
      b_(n_ + kNeuronPadding, 0.0),
      external_(n_ + kNeuronPadding, 0.0),
      sensory_(n_ + kNeuronPadding, 0.0),
      c_(n_, 0.0),
      d_(n_, 0.0),
      spikeCounts_(n_, 0),
      lastSpikeMs_(n_, kNever),
      previousSpikeMs_(n_, kNever),
      firing_(n_ + kNeuronPadding, 0),
      peaks_(n_ + kNeuronPadding, 0),
      weights_(static_cast<std::size_t>(n_) * n_ + kNeuronPadding, 0),
      firingRows_(n_ + kNeuronPadding, nullptr),
      delayLineOf_(n_, -1),
      motorDecay_(std::exp(-1.0 / kMotorDriveTauMs)) {
    // Every neuron starts at rest, as on the tuning card, not at its reset
    // value c: a "Delay" or "Bursts when activated" neuron (c = -37) would
    // otherwise fire a burst at every run start without any input.
    if (bindings.b) {
        for (int m = 0; m < n_; ++m) u_[m] = loadCell(bindings.b, m) * kRestPotential;
    }
    if (bindings.positions) {
        const int head = loadCell(bindings.positions, 0);
        head_ = (head >= 0 && head < kWaveLength) ? head : 0;
    }
}

void IzhikevichNetwork::snapshot(const EngineBindings& x) {
    const int first = firstIntegrated_, n = n_;
    delayed_.clear();
    const bool typed = x.neuronType && x.delay;
    if (x.a && x.b && x.c && x.d && x.i && typed) {
        // One pass over the neurons: each reads its cell of every buffer.
        // Every pointer in a local: the compiler would read the members
        // again after each relaxed load.
        const double *fromA = x.a, *fromB = x.b, *fromI = x.i;
        const std::int16_t *fromC = x.c, *fromD = x.d, *types = x.neuronType;
        double *a = a_.data(), *b = b_.data(), *c = c_.data(), *d = d_.data(), *external = external_.data();
        for (int m = first; m < n; ++m) {
            a[m] = loadCell(fromA, m);
            b[m] = loadCell(fromB, m);
            c[m] = loadCell(fromC, m);
            d[m] = loadCell(fromD, m);
            external[m] = loadCell(fromI, m);
            if (isDelayType(loadCell(types, m))) addDelayed(m, loadCell(x.delay, m));
        }
    } else {
        // Parameters keep their last values until all four are handed over.
        if (x.a && x.b && x.c && x.d) {
            for (int m = first; m < n; ++m) {
                a_[m] = loadCell(x.a, m);
                b_[m] = loadCell(x.b, m);
                c_[m] = loadCell(x.c, m);
                d_[m] = loadCell(x.d, m);
            }
        }
        for (int m = first; m < n; ++m) external_[m] = x.i ? loadCell(x.i, m) : 0.0;
        if (typed) {
            for (int m = first; m < n; ++m) {
                if (isDelayType(loadCell(x.neuronType, m))) addDelayed(m, loadCell(x.delay, m));
            }
        }
    }
    readSensoryCurrents(x, n, first, sensory_.data());
    pin1_ = x.pin1;
    pin2_ = x.pin2;
}

void IzhikevichNetwork::copyWeights(const EngineBindings& x) {
    const int cells = n_ * n_;
    for (int k = 0; k < cells; ++k) weights_[k] = weightCell(loadCell(x.connectome, k));
    // The bound of the row sums, in a pass of its own over the engine's
    // cells, which the compiler vectorises (the copy's relaxed loads it cannot).
    int largest = 0;
    for (int k = 0; k < cells; ++k) largest = std::max(largest, std::abs(static_cast<int>(weights_[k])));
    largestWeight_ = largest;
    weightsFrom_ = x.connectome;
    weightsRevision_ = x.connectomeRevision;
}

void IzhikevichNetwork::addDelayed(int m, int delayMs) {
    if (delayLineOf_[m] < 0) {
        delayLineOf_[m] = static_cast<int>(delayLines_.size() / kDelayLineLength);
        delayLines_.resize(delayLines_.size() + kDelayLineLength, 0.0);
    }
    delayed_.push_back(
        {m, std::clamp(delayMs, 0, kMaxDelayMs), static_cast<std::size_t>(delayLineOf_[m]) * kDelayLineLength});
}

double IzhikevichNetwork::traceSample(int m) const {
    if (lastSpikeMs_[m] == elapsedMs_) return previousSpikeMs_[m] == elapsedMs_ - 1 ? c_[m] : kSpikePeak;
    return v_[m];
}

// A delay neuron's input goes into its line and comes out delay ms later.
void IzhikevichNetwork::delaySynapticInput() {
    const int slotNow = static_cast<int>(elapsedMs_ % kDelayLineLength);
    for (const Delayed& delayed : delayed_) {
        double* line = delayLines_.data() + delayed.line;
        const int m = delayed.neuron;
        line[(slotNow + delayed.delayMs) % kDelayLineLength] += arriving_[m];
        arriving_[m] = line[slotNow];
        line[slotNow] = 0.0;
    }
}

void IzhikevichNetwork::reportSpikes(const EngineBindings& x, StepReport& report) {
    const int n = n_;
    for (double& drive : motorDrive_) drive *= motorDecay_;
    const int* firing = firing_.data();
    const int count = firingCount_;
    if (count == 0) return;
    if (x.neuronContacts && n > kRightBackward) {
        // Summed in registers, the four motors side by side: four plain
        // locals, as the compiler keeps an array in memory around every
        // relaxed load.
        double drive0 = motorDrive_[0], drive1 = motorDrive_[1], drive2 = motorDrive_[2], drive3 = motorDrive_[3];
        for (int k = 0; k < count; ++k) {
            const double* row = x.neuronContacts + static_cast<std::ptrdiff_t>(firing[k]) * n;
            drive0 += loadCell(row, kMotorIndex[0]);
            drive1 += loadCell(row, kMotorIndex[1]);
            drive2 += loadCell(row, kMotorIndex[2]);
            drive3 += loadCell(row, kMotorIndex[3]);
        }
        motorDrive_[0] = drive0;
        motorDrive_[1] = drive1;
        motorDrive_[2] = drive2;
        motorDrive_[3] = drive3;
    }
    if (x.neuronSpeaker && n > kSpeaker) {
        int speaker = report.speaker;
        for (int k = 0; k < count; ++k) {
            speaker = std::max<int>(speaker, loadCell(x.neuronSpeaker, firing[k] * n + kSpeaker));
        }
        report.speaker = speaker;
    }
    std::uint8_t* userSpikes = report.userSpikes.data();
    for (int k = 0; k < count; ++k) {
        if (firing[k] >= kFirstUserNeuron) userSpikes[firing[k] - kFirstUserNeuron] = 1;
    }
}

void IzhikevichNetwork::updateOnce(const EngineBindings& x, StepReport& report) {
    const int n = n_;
    // The neurons the last update left at the peak fire now.
    std::swap(firing_, peaks_);
    firingCount_ = peakCount_;
    const std::int64_t now = elapsedMs_;
    for (int k = 0; k < firingCount_; ++k) {
        const int m = firing_[k];
        v_[m] = c_[m];
        u_[m] += d_[m];
        ++spikeCounts_[m];
        previousSpikeMs_[m] = lastSpikeMs_[m];
        lastSpikeMs_[m] = now;
    }

    // The firing rows write every target's arrivals; without them, only the
    // delay lines may bring any.
    const bool rowsArrive = x.connectome && firingCount_ > 0;
    if (rowsArrive) {
        for (int k = 0; k < firingCount_; ++k) {
            firingRows_[k] = weights_.data() + static_cast<std::ptrdiff_t>(firing_[k]) * n;
        }
        sumRows_(firingRows_.data(), firingCount_, largestWeight_, firstIntegrated_, n, arriving_.data());
    } else if (!delayed_.empty()) {
        std::fill(arriving_.begin() + firstIntegrated_, arriving_.begin() + n, 0.0);
    }
    delaySynapticInput();
    const NeuronArrays arrays{v_.data(),        u_.data(),       a_.data(),       b_.data(),
                              external_.data(), sensory_.data(), arriving_.data()};
    const bool anyArrived = rowsArrive || !delayed_.empty();
    peakCount_ = kernel_(arrays, anyArrived, noiseSeed_, static_cast<std::uint32_t>(elapsedMs_), firstIntegrated_, n,
                         peaks_.data());
    reportSpikes(x, report);

    if (pin1_ >= 0 && pin1_ < n && x.wave1) storeCell(x.wave1, head_, traceSample(pin1_));
    if (pin2_ >= 0 && pin2_ < n && x.wave2) storeCell(x.wave2, head_, traceSample(pin2_));
    head_ = (head_ + 1) % kWaveLength;
    if (x.positions) storeCell<std::int16_t>(x.positions, 0, static_cast<std::int16_t>(head_));
    ++elapsedMs_;
}

StepReport IzhikevichNetwork::step(const EngineBindings& bindings, int ms) {
    StepReport report;
    report.userSpikes.assign(std::max(0, n_ - kFirstUserNeuron), 0);
    if (ms <= 0) return report;
    snapshot(bindings);
    if (bindings.connectome &&
        (bindings.connectome != weightsFrom_ || bindings.connectomeRevision != weightsRevision_)) {
        copyWeights(bindings);
    }
    if (bindings.positions) {
        // The application resets the wave head when it re-uploads; follow it.
        const int head = loadCell(bindings.positions, 0);
        if (head >= 0 && head < kWaveLength) head_ = head;
    }
    for (int t = 0; t < ms; ++t) updateOnce(bindings, report);
    report.simulatedMs = ms;
    report.leftForward = clampDrive(motorDrive_[0]);
    report.leftBackward = clampDrive(motorDrive_[1]);
    report.rightForward = clampDrive(motorDrive_[2]);
    report.rightBackward = clampDrive(motorDrive_[3]);
    return report;
}

void IzhikevichNetwork::releaseMotors() { std::fill(std::begin(motorDrive_), std::end(motorDrive_), 0.0); }

std::string formatPayload(const StepReport& report) {
    std::string text;
    text.reserve(40 + 2 * report.userSpikes.size());
    text += "lf:" + std::to_string(report.leftForward);
    text += ";lb:" + std::to_string(report.leftBackward);
    text += ";rf:" + std::to_string(report.rightForward);
    text += ";rb:" + std::to_string(report.rightBackward);
    text += ";s:" + std::to_string(report.speaker) + ";";
    if (!report.userSpikes.empty()) {
        text += "n:";
        for (std::size_t t = 0; t < report.userSpikes.size(); ++t) {
            if (t) text += '|';
            text += report.userSpikes[t] ? '1' : '0';
        }
        text += ';';
    }
    return text;
}

}  // namespace lv::engine
