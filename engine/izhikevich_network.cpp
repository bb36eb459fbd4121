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
      contacts_(4 * static_cast<std::size_t>(n_), 0.0),
      speakerCodes_(n_, 0),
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

IzhikevichNetwork::SettingsBlocks IzhikevichNetwork::settingsBlocks(const EngineBindings& x) {
    // Every block copySettings() reads, and those whose presence decides
    // which neurons a sensor reaches.
    return {x.a,           x.b,           x.c,           x.d,           x.neuronType,       x.delay,
            x.neuronContacts, x.neuronSpeaker, x.neuronDistance, x.neuronMicrophone, x.visPrefs, x.visualInput,
            x.distance,    x.distanceMin, x.distanceMax, x.microphone,  x.microphoneMin,   x.microphoneMax};
}

void IzhikevichNetwork::copySettings(const EngineBindings& x) {
    const int first = firstIntegrated_, n = n_;
    delayed_.clear();
    // Parameters keep their last values until all four are handed over.
    // Every pointer in a local: the compiler would read the members again
    // after each relaxed load.
    if (x.a && x.b && x.c && x.d) {
        const double *fromA = x.a, *fromB = x.b;
        const std::int16_t *fromC = x.c, *fromD = x.d;
        double *a = a_.data(), *b = b_.data(), *c = c_.data(), *d = d_.data();
        for (int m = first; m < n; ++m) {
            a[m] = loadCell(fromA, m);
            b[m] = loadCell(fromB, m);
            c[m] = loadCell(fromC, m);
            d[m] = loadCell(fromD, m);
        }
    }
    if (x.neuronType && x.delay) {
        for (int m = first; m < n; ++m) {
            if (isDelayType(loadCell(x.neuronType, m))) addDelayed(m, loadCell(x.delay, m));
        }
    }
    // The four motor contacts of each source side by side, and its speaker
    // code: a spike adds its source's four at once.
    hasContacts_ = x.neuronContacts && n > kRightBackward;
    if (hasContacts_) {
        for (int m = 0; m < n; ++m) {
            for (int k = 0; k < 4; ++k) contacts_[4 * m + k] = loadCell(x.neuronContacts, m * n + kMotorIndex[k]);
        }
    }
    hasSpeaker_ = x.neuronSpeaker && n > kSpeaker;
    if (hasSpeaker_) {
        for (int m = 0; m < n; ++m) speakerCodes_[m] = loadCell(x.neuronSpeaker, m * n + kSpeaker);
    }
    findSensedNeurons(x, n, first, sensed_);
    // A neuron no sensor reaches any more keeps no current of an earlier link.
    std::fill(sensory_.begin(), sensory_.end(), 0.0);
    settingsFrom_ = settingsBlocks(x);
    settingsRevision_ = x.settingsRevision;
    settingsCopied_ = true;
}

void IzhikevichNetwork::readInputs(const EngineBindings& x) {
    const int first = firstIntegrated_, n = n_;
    double* external = external_.data();
    if (const double* fromI = x.i) {
        for (int m = first; m < n; ++m) external[m] = loadCell(fromI, m);
    } else {
        std::fill(external + first, external + n, 0.0);
    }
    readSensoryCurrents(x, n, sensed_, sensory_.data());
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

void IzhikevichNetwork::updateOnce(const EngineBindings& x, StepReport& report) {
    const int n = n_;
    // The neurons the last update left at the peak fire now.
    std::swap(firing_, peaks_);
    firingCount_ = peakCount_;
    const int count = firingCount_;
    for (double& drive : motorDrive_) drive *= motorDecay_;

    // The firing neurons are counted and reported, and their rows of weights
    // summed, before they are reset: the last update's stores of v and u
    // have landed by then, which a reset reading them at once would wait for.
    // Every array in a local: the compiler would read the members again
    // after each store.
    const int* firing = firing_.data();
    {
        std::int64_t *counts = spikeCounts_.data(), *last = lastSpikeMs_.data(), *previous = previousSpikeMs_.data();
        const std::int16_t* weights = weights_.data();
        const std::int16_t** rows = firingRows_.data();
        const double* contacts = hasContacts_ ? contacts_.data() : nullptr;
        const int* speakerCodes = hasSpeaker_ ? speakerCodes_.data() : nullptr;
        std::uint8_t* userSpikes = report.userSpikes.data();
        const std::int64_t now = elapsedMs_;
        // Each motor's drive sums its contacts in firing order, as one lane.
        double drive[4] = {motorDrive_[0], motorDrive_[1], motorDrive_[2], motorDrive_[3]};
        int speaker = report.speaker;
        for (int k = 0; k < count; ++k) {
            const int m = firing[k];
            ++counts[m];
            previous[m] = last[m];
            last[m] = now;
            rows[k] = weights + static_cast<std::ptrdiff_t>(m) * n;
            if (contacts) {
                for (int j = 0; j < 4; ++j) drive[j] += contacts[4 * m + j];
            }
            if (speakerCodes) speaker = std::max(speaker, speakerCodes[m]);
            if (m >= kFirstUserNeuron) userSpikes[m - kFirstUserNeuron] = 1;
        }
        std::copy(std::begin(drive), std::end(drive), motorDrive_);
        report.speaker = speaker;
    }

    // The firing rows write every target's arrivals; without them, only the
    // delay lines may bring any.
    const bool rowsArrive = x.connectome && count > 0;
    if (rowsArrive) {
        sumRows_(firingRows_.data(), count, largestWeight_, firstIntegrated_, n, arriving_.data());
    } else if (!delayed_.empty()) {
        std::fill(arriving_.begin() + firstIntegrated_, arriving_.begin() + n, 0.0);
    }
    {
        double *v = v_.data(), *u = u_.data();
        const double *c = c_.data(), *d = d_.data();
        for (int k = 0; k < count; ++k) {
            const int m = firing[k];
            v[m] = c[m];
            u[m] += d[m];
        }
    }
    delaySynapticInput();
    const NeuronArrays arrays{v_.data(),        u_.data(), a_.data(), b_.data(), external_.data(),
                              sensed_.empty() ? nullptr : sensory_.data(), arriving_.data()};
    const bool anyArrived = rowsArrive || !delayed_.empty();
    peakCount_ = kernel_(arrays, anyArrived, noiseSeed_, static_cast<std::uint32_t>(elapsedMs_), firstIntegrated_, n,
                         peaks_.data());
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
    if (!settingsCopied_ || bindings.settingsRevision != settingsRevision_ || settingsBlocks(bindings) != settingsFrom_) {
        copySettings(bindings);
    }
    readInputs(bindings);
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
