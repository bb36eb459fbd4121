#include <benchmark/benchmark.h>

#include <QStringList>

#include "app/state/robot_output_composer.h"
#include "canvas/domain/model/canvas_view.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "robot/protocol_codec.h"

// The composer's work per tick for the largest brain (219 engine neurons,
// 206 of them the user's) with every payload field set, every user neuron
// mapped to the LEDs and a third of them aux motors; beside it, the payload
// reduction alone, so the composer's own share reads as a ratio.

using namespace lv;
namespace C = RobotOutputComposer;

namespace {

constexpr int kNeurons = 219;
constexpr int kUsers = kNeurons - C::kFixedNeurons;

struct Box final : CanvasView {
    void paint(QPainter&, const QSizeF&) override {}
};

struct Fixture {
    NodeList nodes;
    OrderedMap<QString, QString> types;
    OrderedMap<QString, QVariant> led, ledPosition;
    OrderedMap<QString, double> auxPower;
    RobotOutputBrain brain;
    QStringList payloads;

    Fixture() {
        for (int k = 0; k < kNeurons + 2; ++k)
            nodes.push_back(
                std::make_shared<InfiniteCanvasNode>(std::make_shared<Box>(), NodeKey::create(), QPointF(), QSizeF()));
        brain.nodes = &nodes;
        brain.neuronTypes = &types;
        brain.mapLedNeuron = &led;
        brain.mapLedNeuronPosition = &ledPosition;
        brain.mapAuxMotorPower = &auxPower;
        brain.redLedKey = nodes[12]->key.text();
        brain.greenLedKey = nodes[13]->key.text();
        brain.blueLedKey = nodes[14]->key.text();
        const QString masks[] = {"1000", "0100", "0011", "1111"};
        for (int t = 0; t < kUsers; ++t) {
            const QString key = nodes[C::kFirstUserNode + t]->key.text();
            types[key] = t % 3 == 0 ? "Aux Motor" : "Quiet";
            auxPower[key] = (t * 37) % 511 - 255;
            ledPosition[key + "_" + brain.redLedKey] = masks[t % 4];
            led[key + "_" + brain.redLedKey] = (t * 7) % 101;
            led[key + "_" + brain.greenLedKey] = (t * 11) % 101;
            led[key + "_" + brain.blueLedKey] = (t * 13) % 101;
        }
        // Two engine steps per tick, as at the engine's usual pace.
        for (int step = 0; step < 2; ++step) {
            QStringList spikes;
            for (int t = 0; t < kUsers; ++t) spikes << ((t + step) % 2 ? "1" : "0");
            payloads << QStringLiteral("lf:%1;lb:%2;rf:%3;rb:%4;s:%5;n:%6;")
                            .arg(120 + step)
                            .arg(20)
                            .arg(40)
                            .arg(90 + step)
                            .arg(7 + step)
                            .arg(spikes.join('|'));
        }
    }
};

void BM_PayloadReduction(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) benchmark::DoNotOptimize(reduceEnginePayloads(f.payloads, kUsers));
}

void BM_ComposerTick(benchmark::State& state) {
    Fixture f;
    RobotOutputFields out;
    for (auto _ : state) {
        const EnginePayloadReduction tick = reduceEnginePayloads(f.payloads, kUsers);
        out.userNeuronValues = tick.spikeValues;
        out.robotOutputSlots.fill(0);
        out.robotOutputSlots[2] = tick.speaker;
        const QString frame = C::composeFrame(out, tick, f.brain);
        benchmark::DoNotOptimize(RobotProtocolCodec::padToFlushLength(frame));
    }
}

}  // namespace

BENCHMARK(BM_PayloadReduction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposerTick)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
