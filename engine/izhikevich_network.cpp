#include "engine/izhikevich_network.h"

#include "engine/neuron_kernels.h"

#include <algorithm>
#include <cmath>

namespace lv::engine {
namespace {

constexpr int kDelayLineLength = kMaxDelayMs + 1;
constexpr double kSpikePeak = 30.0;
constexpr double kRestPotential = -65.0;
constexpr int kMotorIndex[4] = {kLeftForward, kLeftBackward, kRightForward, kRightBackward};

int clampDrive(double drive) {
    if (!(drive > 0)) return 0;
    return drive >= 255.0 ? 255 : static_cast<int>(std::floor(drive));
}

// Whether a frequency lies within a quarter-tone of the note's pitch class in
// any of the five octaves the microphone reports (C3 upwards).
bool inToneBand(double frequency, int note) {
    note = std::clamp(note, 0, 11);
    const double base = 440.0 * std::pow(2.0, (note - 21) / 12.0);
    const double halfBand = std::pow(2.0, 1.0 / 24.0);
    for (int octave = 0; octave < 5; ++octave) {
        const double pitch = base * static_cast<double>(1 << octave);
        if (frequency >= pitch / halfBand && frequency < pitch * halfBand) return true;
    }
    return false;
}

bool microphoneLinked(const EngineBindings& x, int n, int m) {
    if (!x.neuronMicrophone) return false;
    // The link pass writes the per-target form (cell m), the upload writes
    // the microphone's row (cell 7 x N + m); either marks the target.
    if (loadCell(x.neuronMicrophone, m) >= 0) return true;
    return n > kMicrophone && loadCell(x.neuronMicrophone, kMicrophone * n + m) >= 0;
}

// arriving[m] += connectome[l x n + m] for every firing source l. Four rows
// at a time: the sum of a target stays in a register across them, so the
// cost is dominated by the loads of the shared cells, not by stores.
void accumulateRows(const double* connectome, int n, const std::vector<int>& firing, double* arriving) {
    auto row = [&](std::size_t k) { return connectome + static_cast<std::ptrdiff_t>(firing[k]) * n; };
    std::size_t k = 0;
    for (; k + 4 <= firing.size(); k += 4) {
        const double *r0 = row(k), *r1 = row(k + 1), *r2 = row(k + 2), *r3 = row(k + 3);
        for (int m = 0; m < n; ++m) {
            arriving[m] += (loadCell(r0, m) + loadCell(r1, m)) + (loadCell(r2, m) + loadCell(r3, m));
        }
    }
    for (; k < firing.size(); ++k) {
        const double* r0 = row(k);
        for (int m = 0; m < n; ++m) arriving[m] += loadCell(r0, m);
    }
}

}  // namespace

IzhikevichNetwork::IzhikevichNetwork(const EngineBindings& bindings, std::uint64_t seed)
    : n_(std::clamp(bindings.neuronCount, 0, kNeuronCapacity)),
      firstIntegrated_(std::min(kFirstUserNeuron, n_)),
      noiseSeed_(static_cast<std::uint32_t>(seed ^ (seed >> 32))),
      v_(n_, kRestPotential),
      u_(n_, 0.2 * kRestPotential),
      firedNow_(n_, 0),
      firedBefore_(n_, 0),
      spikeCounts_(n_, 0),
      synaptic_(n_, 0.0),
      arriving_(n_, 0.0),
      a_(n_), b_(n_), c_(n_), d_(n_), external_(n_), sensory_(n_),
      delayOf_(n_, -1),
      delayLineOf_(n_, -1),
      synapseDecay_(std::exp(-1.0 / kSynapseTauMs)),
      motorDecay_(std::exp(-1.0 / kMotorDriveTauMs)) {
    firing_.reserve(n_);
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

double IzhikevichNetwork::sensoryCurrent(const EngineBindings& x, int n, int m) {
    double current = 0.0;
    if (x.neuronDistance && x.distance && x.distanceMin && x.distanceMax &&
        loadCell(x.neuronDistance, kDistanceSensor * n + m) >= 0) {
        const double distance = loadCell(x.distance, 0);
        if (loadCell(x.distanceMin, m) <= distance && distance < loadCell(x.distanceMax, m)) {
            current += kSensoryCurrent;
        }
    }
    if (x.microphone && x.microphoneMin && x.microphoneMax && microphoneLinked(x, n, m)) {
        const int mode = x.microphoneType ? loadCell(x.microphoneType, m) : 0;
        const int low = loadCell(x.microphoneMin, m);
        const int high = loadCell(x.microphoneMax, m);
        const double frequency = loadCell(x.microphone, 0);
        bool heard = false;
        if (mode == 1) {
            const double volume = loadCell(x.microphone, 1);
            heard = low <= volume && volume < high;
        } else if (mode == 2) {
            heard = inToneBand(frequency, low);
        } else {
            heard = low <= frequency && frequency < high;
        }
        if (heard) current += kSensoryCurrent;
    }
    if (x.visPrefs && x.visualInput) {
        for (int eye : {kLeftEye, kRightEye}) {
            if (n <= eye) break;
            const int slot = loadCell(x.visPrefs, eye * n + m);
            if (slot >= 0 && slot < kVisualSlots) current += loadCell(x.visualInput, m * kVisualSlots + slot);
        }
    }
    return current;
}

void IzhikevichNetwork::snapshot(const EngineBindings& x) {
    const bool params = x.a && x.b && x.c && x.d;
    delayNeurons_.clear();
    for (int m = firstIntegrated_; m < n_; ++m) {
        if (params) {
            a_[m] = loadCell(x.a, m);
            b_[m] = loadCell(x.b, m);
            c_[m] = loadCell(x.c, m);
            d_[m] = loadCell(x.d, m);
        }
        external_[m] = x.i ? loadCell(x.i, m) : 0.0;
        sensory_[m] = sensoryCurrent(x, n_, m);
        delayOf_[m] = -1;
        if (x.neuronType && x.delay) {
            const int type = loadCell(x.neuronType, m);
            if (type >= 0 && type % 1000 == 6) {
                delayOf_[m] = std::clamp<int>(loadCell(x.delay, m), 0, kMaxDelayMs);
                if (delayLineOf_[m] < 0) {
                    delayLineOf_[m] = static_cast<int>(delayLines_.size());
                    delayLines_.emplace_back(kDelayLineLength, 0.0);
                }
                delayNeurons_.push_back(m);
            }
        }
    }
    pin1_ = x.pin1;
    pin2_ = x.pin2;
}

double IzhikevichNetwork::traceSample(int m) const {
    if (firedNow_[m]) return firedBefore_[m] ? c_[m] : kSpikePeak;
    return v_[m];
}

void IzhikevichNetwork::updateOnce(const EngineBindings& x, StepReport& report) {
    const int n = n_;
    firing_.clear();
    for (int m = firstIntegrated_; m < n; ++m) {
        firedBefore_[m] = firedNow_[m];
        const bool fired = v_[m] >= kSpikePeak;
        firedNow_[m] = fired;
        if (fired) {
            v_[m] = c_[m];
            u_[m] += d_[m];
            firing_.push_back(m);
            ++spikeCounts_[m];
        }
    }

    // Only the rows of the sources that fired contribute: cost follows the
    // spike count, not N x N.
    std::fill(arriving_.begin(), arriving_.end(), 0.0);
    if (x.connectome) accumulateRows(x.connectome, n, firing_, arriving_.data());

    const int slotNow = static_cast<int>(elapsedMs_ % kDelayLineLength);
    for (int m : delayNeurons_) {
        auto& line = delayLines_[delayLineOf_[m]];
        line[(slotNow + delayOf_[m]) % kDelayLineLength] += arriving_[m];
        arriving_[m] = line[slotNow];
        line[slotNow] = 0.0;
    }
    decaySynapses(synaptic_.data(), arriving_.data(), synapseDecay_, firstIntegrated_, n);
    integrateNeurons(v_.data(), u_.data(), a_.data(), b_.data(), external_.data(), synaptic_.data(),
                     sensory_.data(), noiseSeed_, static_cast<std::uint32_t>(elapsedMs_), firstIntegrated_, n);

    for (double& drive : motorDrive_) drive *= motorDecay_;
    if (!firing_.empty()) {
        if (x.neuronContacts && n > kRightBackward) {
            for (int l : firing_) {
                const double* row = x.neuronContacts + static_cast<std::ptrdiff_t>(l) * n;
                for (int k = 0; k < 4; ++k) motorDrive_[k] += loadCell(row, kMotorIndex[k]);
            }
        }
        if (x.neuronSpeaker && n > kSpeaker) {
            for (int l : firing_) {
                report.speaker = std::max<int>(report.speaker, loadCell(x.neuronSpeaker, l * n + kSpeaker));
            }
        }
        for (int l : firing_) {
            if (l >= kFirstUserNeuron) report.userSpikes[l - kFirstUserNeuron] = 1;
        }
    }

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
