#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace lv {

// What one tick makes of the payload texts the engine posted since the last
// tick: items "key:value" separated by ";", with the motor drives under "lf",
// "lb", "rf" and "rb", the speaker code under "s" and the user neurons'
// spikes under "n" (entries separated by "|", entry t for engine index 13 + t).
struct EnginePayloadReduction {
    // Mean of the non-zero drives of each motor direction; 0 when none came
    // or when the mean is negative.
    double leftForward = 0.0;
    double leftBackward = 0.0;
    double rightForward = 0.0;
    double rightBackward = 0.0;
    // The largest speaker code of the tick, from 0.
    int speaker = 0;
    // Per user neuron, the largest value of the tick, from 0.
    std::vector<int> spikeValues;
    // Items of a known key whose value is missing or not an integer; each
    // was skipped and the rest of the tick read on.
    QStringList malformedItems;
};

// A payload waiting for the tick: its text, and when the engine made it on
// the page's clock (a busy window takes payloads late, so not when it came).
struct QueuedEnginePayload {
    QString text;
    std::int64_t madeAtMs = 0;
};

// Reduces a tick's payloads, in queue order, for `userNeuronCount` user
// neurons (entries beyond them are ignored). Unknown keys and empty items
// are skipped.
template <class Payloads>
EnginePayloadReduction reduceEnginePayloads(const Payloads& payloads, int userNeuronCount);

// The reduction, fed one payload at a time.
class EnginePayloadReducer {
public:
    explicit EnginePayloadReducer(int userNeuronCount);
    void add(QStringView payload);
    EnginePayloadReduction finish();

private:
    struct Mean {
        long long sum = 0;
        long long count = 0;
        double value() const;
    };
    void addItem(QStringView item);

    Mean drives_[4];
    EnginePayloadReduction result_;
};

template <class Payloads>
EnginePayloadReduction reduceEnginePayloads(const Payloads& payloads, int userNeuronCount) {
    EnginePayloadReducer reducer(userNeuronCount);
    for (const auto& payload : payloads) reducer.add(payload);
    return reducer.finish();
}

}  // namespace lv
