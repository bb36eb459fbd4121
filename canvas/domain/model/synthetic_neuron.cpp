/*
 * Builds the irregular drawn neurons and reads their hash. Each SyntheticNeuron pulls uniform
 * doubles from its own random source. setupDrawingNeuron uses those draws in a fixed order to make
 * the dendrites, the geometry record and two size variations. createSyntheticNeuron sets up a
 * drawn neuron on its node and pairs it with a template twin that copies its dendrites. The late
 * fields are optionals, a weak node pointer and a shared twin pointer, and their accessors throw
 * UnsetFieldError when a field is empty. paintSignature reads those fields directly, so it does
 * not throw.
 */
#include "canvas/domain/model/synthetic_neuron.h"

#include <QRandomGenerator>
#include <atomic>
#include <random>

#include "canvas/domain/model/paint_signature.h"
#include "canvas/domain/model/unset_field_error.h"

namespace lv {
namespace {

// fetch_add gives each constructed neuron its own neuronIdx, even across threads.
// peekNextNeuronIdx reads the counter without moving it.
std::atomic<std::int64_t> neuronCounter{0};

constexpr int kFurtherDendriteAttempts = 5;
// An accepted dendrite gets a second level when its draw is below 0.4.
constexpr double kSecondLevelChance = 0.4;

}  // namespace

std::int64_t peekNextNeuronIdx() { return neuronCounter.load(); }

Dendrite Dendrite::withoutSynapses() const {
    Dendrite copy = *this;
    copy.sinapseFirstLevel.clear();
    copy.sinapseSecondLevel.clear();
    return copy;
}

SyntheticNeuron::RandomSource SyntheticNeuron::seededRandom(std::uint64_t seed) {
    // The engine is held by shared_ptr, so every copy of the returned function advances one shared
    // stream. The same seed yields the same sequence of draws and therefore the same shape.
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

SyntheticNeuron::RandomSource SyntheticNeuron::systemRandom() {
    // The seed comes from Qt's global generator, so shapes differ between runs.
    return seededRandom(QRandomGenerator::global()->generate64());
}

SyntheticNeuron::SyntheticNeuron(double k) : SyntheticNeuron(k, systemRandom()) {}

SyntheticNeuron::SyntheticNeuron(double k, RandomSource random)
    : neuronIdx(neuronCounter.fetch_add(1)), centerPos(k, k), random_(std::move(random)) {}

std::shared_ptr<InfiniteCanvasNode> SyntheticNeuron::node() const {
    // node_ is weak. Once the node is destroyed, this throws just as if the node had never been
    // set.
    auto node = node_.lock();
    if (!node) throw UnsetFieldError("node");
    return node;
}

Neuron& SyntheticNeuron::newNeuron() {
    if (!newNeuron_) throw UnsetFieldError("newNeuron");
    return *newNeuron_;
}

const Neuron& SyntheticNeuron::newNeuron() const {
    if (!newNeuron_) throw UnsetFieldError("newNeuron");
    return *newNeuron_;
}

std::shared_ptr<SyntheticNeuron> SyntheticNeuron::rawSyntheticNeuron() const {
    if (!raw_) throw UnsetFieldError("rawSyntheticNeuron");
    return raw_;
}

double SyntheticNeuron::randomVariation1() const {
    if (!randomVariation1_) throw UnsetFieldError("randomVariation1");
    return *randomVariation1_;
}

double SyntheticNeuron::randomVariation2() const {
    if (!randomVariation2_) throw UnsetFieldError("randomVariation2");
    return *randomVariation2_;
}

// Only output neurons can be mirrored. A missing node or a node with no value gives 1.
int SyntheticNeuron::mirrorSign() const {
    if (!isOutput) return 1;
    const auto node = node_.lock();
    if (!node || !node->value) return 1;
    const int value = *node->value;
    return (value == 4 || value == 6 || value == 7) ? -1 : 1;
}

double SyntheticNeuron::outputDendriteAngle(const InfiniteCanvasNode& node) const {
    // value_or(-1000) matches no case, so a node without a value falls through to the label
    // checks.
    switch (node.value.value_or(-1000)) {
    case 4: return 100;   // speaker
    case 5: return 25;    // left motor forward
    case 6: return 153;   // right motor forward
    case 7: return 0;     // left motor backward
    case 8: return 190;   // right motor backward
    case 9: case 10: case 11: case 12: return 270;  // lights and LEDs
    default: break;
    }
    // The label is lowered first, so "LED" matches "led" and gives 270. "led" and "light" are
    // tested before "speaker", and any other label gives 180.
    const QString label = node.label.value_or(QString()).toLower();
    if (label.contains(QLatin1String("led")) || label.contains(QLatin1String("light"))) return 270;
    if (label.contains(QLatin1String("speaker"))) return 100;
    return 180;
}

void SyntheticNeuron::setupDrawingNeuron(bool output) {
    // node() is called first, so a missing node throws before any field changes.
    const auto owner = node();
    isOutput = output;
    // The list is cleared so that a repeated setup replaces the dendrites instead of adding to
    // them.
    dendrites.clear();

    // The order of the random draws is fixed: saved brains and tests rely on it.
    if (output) {
        Dendrite only;
        only.hasSecondLevel = true;
        only.angle = outputDendriteAngle(*owner);
        dendrites.push_back(std::move(only));
    } else {
        // The first angle lies in [0, 70).
        const double firstAngle = nextRandom() * 70.0;
        Dendrite first;
        first.angle = firstAngle;
        first.hasSecondLevel = nextRandom() < kSecondLevelChance;
        dendrites.push_back(std::move(first));

        double angle = firstAngle;
        for (int attempt = 0; attempt < kFurtherDendriteAttempts; ++attempt) {
            // Each attempt adds 55 to 95 degrees, and the angle keeps growing even when an attempt
            // is rejected. The limit is 290 + firstAngle. The first three attempts add less than
            // 285 in total, so they are always accepted, and a non-output neuron gets 4 to 6
            // dendrites. For example, with firstAngle 30 and every draw 0.5, the angles are 105,
            // 180, 255, 330 and 405; the first three are kept. A rejected attempt skips its
            // second-level draw.
            angle = angle + 55.0 + nextRandom() * 40.0;
            // Leave a gap before the first dendrite comes round again.
            if (angle < 360.0 - (70.0 - firstAngle)) {
                Dendrite next;
                next.angle = angle;
                next.hasSecondLevel = nextRandom() < kSecondLevelChance;
                dendrites.push_back(std::move(next));
            }
        }
    }

    Neuron geometry;
    // An output soma has radius 12.5; every other soma has radius 10.
    const double r = output ? 12.5 : 10.0;
    geometry.radius = r;
    geometry.x = owner->offset.x() + 10.0;
    geometry.y = owner->offset.y() + 10.0;
    geometry.centerX = centerPos.x();
    geometry.centerY = centerPos.y();
    // The declarators in a single declaration are evaluated in order, so d1 to d4 are drawn in
    // sequence.
    const double d1 = nextRandom(), d2 = nextRandom(), d3 = nextRandom(), d4 = nextRandom();
    // xNucleus lies in [cx − r/3, cx + r/3); with r 10, cx 10 and d1 0.5 it is 10. yNucleus lies
    // in [cy, cy + r/5). The width lies in (r/2.4, r/1.4], and the height lies in [r/1.4, r/1.4 +
    // 1).
    geometry.xNucleus = geometry.centerX - r / 3.0 + d1 * 2.0 * r / 3.0;
    geometry.yNucleus = d2 * r / 5.0 + geometry.centerY;
    geometry.widthNucleus = r / (d3 + 1.4);
    geometry.heightNucleus = r / 1.4 + d4;
    newNeuron_ = geometry;

    // The first variation lies in [0.95, 1.05) and the second in [0.9, 1.1).
    randomVariation1_ = nextRandom() * 0.1 + 0.95;
    randomVariation2_ = nextRandom() * 0.2 + 0.9;
}

void SyntheticNeuron::copyDrawingNeuron(const SyntheticNeuron& source) {
    // The dendrite vector is copied by value, synapse lists included. The geometry record, the
    // node, the twin link and the random source are not copied.
    dendrites = source.dendrites;
    randomVariation1_ = source.randomVariation1_;
    randomVariation2_ = source.randomVariation2_;
}

SyntheticNeuronPair createSyntheticNeuron(const std::shared_ptr<InfiniteCanvasNode>& node, bool isOutput,
                                          SyntheticNeuron::RandomSource random) {
    // An empty source falls back to the system-seeded constructor. k = 10 puts centerPos at the
    // soma's local centre (10, 10).
    auto drawn = random ? std::make_shared<SyntheticNeuron>(10, std::move(random)) : std::make_shared<SyntheticNeuron>(10);
    drawn->setNode(node);
    drawn->setupDrawingNeuron(isOutput);
    // The twin never runs setup, so none of its own random draws are used here.
    auto raw = std::make_shared<SyntheticNeuron>(10);
    raw->setNode(node);
    raw->copyDrawingNeuron(*drawn);
    // Only the drawn neuron holds its twin; the twin holds no pointer back.
    drawn->setRawSyntheticNeuron(raw);
    return {drawn, raw};
}

// The raw optionals and the weak pointer are read here instead of through the accessors, which
// keeps this method from throwing on an unset field.
std::uint64_t SyntheticNeuron::paintSignature() const {
    PaintSignature s;
    s.add(neuronIdx).add(isOutput).add(centerPos.x()).add(centerPos.y());
    s.add(blackFill.color).add(blackStroke.color).add(whiteFill.color);

    if (const auto owner = node_.lock()) {
        // The has_value flag comes before the label text, so a missing label (false) and an empty
        // one (true, length 0) hash differently.
        s.add(static_cast<std::uint64_t>(owner->key.hash()))
            .add(owner->offset.x()).add(owner->offset.y())
            .add(owner->size.width()).add(owner->size.height())
            .add(owner->label.has_value());
        if (owner->label) s.add(*owner->label);
        s.add(owner->value.has_value()).add(owner->value.value_or(0)).add(owner->isExcitatory).add(owner->isSensory);
    } else {
        // A single 0 stands in for all of the node's fields when the node is gone.
        s.add(std::uint64_t{0});
    }

    if (newNeuron_) {
        const Neuron& g = *newNeuron_;
        s.add(true).add(g.x).add(g.y).add(g.centerX).add(g.centerY).add(g.radius)
            .add(g.axonHillockX).add(g.axonHillockY).add(g.axonAngle).add(g.initialAxonAngle)
            .add(g.xNucleus).add(g.yNucleus).add(g.widthNucleus).add(g.heightNucleus)
            .add(g.axonDendriteIndex).add(g.axonStartX).add(g.axonStartY);
    } else {
        s.add(false);
    }

    // Each count is added before its items, so moving an item from one list to the next changes
    // the hash.
    s.add(static_cast<std::int64_t>(dendrites.size()));
    for (const Dendrite& d : dendrites) {
        s.add(d.hasSecondLevel).add(d.angle);
        for (const auto* list : {&d.sinapseFirstLevel, &d.sinapseSecondLevel}) {
            s.add(static_cast<std::int64_t>(list->size()));
            for (const Sinapse& synapse : *list) s.add(synapse.sourceIndex).add(synapse.weight);
        }
        s.add(d.xFirstLevel).add(d.yFirstLevel).add(d.xTriangleFirstLevel).add(d.yTriangleFirstLevel)
            .add(d.xSecondLevel).add(d.ySecondLevel).add(d.xTriangleSecondLevel).add(d.yTriangleSecondLevel);
    }

    // An unset variation is folded in as 0.0.
    s.add(randomVariation1_.value_or(0.0)).add(randomVariation2_.value_or(0.0));
    return s.value();
}

}  // namespace lv
