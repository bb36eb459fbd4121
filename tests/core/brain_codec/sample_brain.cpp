#include "tests/core/brain_codec/sample_brain.h"

#include <stdexcept>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_format.h"

using namespace lv;

namespace lvtest {

namespace {

std::string keyText(std::size_t k) { return QStringLiteral("[#%1]").arg(0xA0000 + k, 5, 16, QLatin1Char('0')).toStdString(); }

void put(Json& maps, const char* map, const std::string& key, Json value) {
    maps[map][key] = std::move(value);
}

BrainDrawnNeuronTemplate drawing(std::int64_t neuronIdx, double x, double y) {
    BrainDrawnNeuronTemplate t;
    t.neuronIdx = neuronIdx;
    t.centerX = x;
    t.centerY = y;
    t.randomVariation1 = 0.25;
    t.randomVariation2 = 0.75;
    for (int k = 0; k < 4; ++k) {
        BrainDendriteEntry d;
        d.angle = 90.0 * k;
        d.hasSecondLevel = k % 2 == 0;
        d.xFirstLevel = 10.0 + k;
        d.yFirstLevel = 12.5 - k;
        d.xSecondLevel = 20.0 + k;
        d.ySecondLevel = 22.5 - k;
        d.xTriangleFirstLevel = 11.0;
        d.xTriangleSecondLevel = 21.0;
        d.yTriangleFirstLevel = 13.0;
        d.yTriangleSecondLevel = 23.0;
        t.dendrites.push_back(d);
    }
    return t;
}

}  // namespace

SampleBrain::SampleBrain(int userNeurons, int connections) {
    auto& c = content;
    c.version = std::string(kBrainDocumentVersion);
    const std::vector<std::int64_t> indexes = [&] {
        std::vector<std::int64_t> out = {-1, -2, 0, 1, 2, 5, 6, 7, 8, 3, 4, 9, 10, 11, 12};
        for (int k = 0; k < userNeurons; ++k) out.push_back(13 + k);
        return out;
    }();

    std::vector<BrainDrawnNeuronTemplate> templates;
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const std::string key = keyText(k);
        keyTexts.push_back(key);
        const double x = 40.0 * static_cast<double>(k);
        c.nodes.push_back({key, key, indexes[k], x, 100.5});
        c.a.push_back(brainparams::a);
        c.b.push_back(brainparams::b);
        c.c.push_back(brainparams::c);
        c.d.push_back(brainparams::d);
        c.i.push_back(indexes[k] >= 0 ? 5.0 : brainparams::i);
        c.w.push_back(brainparams::w);
        if (indexes[k] >= 0) {
            templates.push_back(drawing(static_cast<std::int64_t>(templates.size()), x + 10, 110.5));
            c.delays.push_back(-1);
            c.rhythms.push_back(-1);
            c.counts.push_back(-1);
        }
        if (indexes[k] >= 13) {
            put(c.maps, "neuronTypes", key, "Quiet");
            put(c.maps, "neuronStyles", key, "Excitatory");
        }
    }
    c.rawSyntheticNeuron = drawnNeuronListToJson(templates, {});

    if (userNeurons > 0) {
        const std::string first = keyOf(13);
        const auto edge = [&](const std::string& from, const std::string& to) {
            c.edges.push_back(from + "_#_" + to);
            return from + "_" + to;
        };
        const std::string distance = edge(keyOf(0), first);
        put(c.maps, "mapDistanceNeuron", distance, 1);
        put(c.maps, "mapDistanceLimitNeuron", distance, "8_@_30");
        const std::string eye = edge(keyOf(1), first);
        put(c.maps, "mapSensoryNeuron", eye, 3);
        put(c.maps, "mapAreaSize", eye, "Left_@_1_@_160");
        const std::string mic = edge(keyOf(3), first);
        put(c.maps, "mapMicrophoneTypeNeuron", mic, 2);
        put(c.maps, "mapMicrophoneLimitNeuron", mic, "0_@_0");
        put(c.maps, "mapMicrophoneNeuron", mic, 40.0);
        put(c.maps, "mapSpeakerNeuron", edge(first, keyOf(4)), 440.0);
        put(c.maps, "mapContactsNeuron", edge(first, keyOf(5)), 25.0);
        const std::string lights = edge(first, keyOf(9));
        put(c.maps, "mapLedHex", lights, "FD8164");
        put(c.maps, "mapLedBrightness", lights, "0.50");
        const int shares[] = {50, 22, 13};
        for (int k = 0; k < 3; ++k) {
            put(c.maps, "mapLedNeuron", first + "_" + keyOf(10 + k), shares[k]);
            put(c.maps, "mapLedNeuronPosition", first + "_" + keyOf(10 + k), "1111");
        }
    }
    for (int n = 0, made = 0; made < connections && n < userNeurons * userNeurons; ++n) {
        const int from = n / userNeurons, to = n % userNeurons;
        if (from == to) continue;
        const std::string a = keyOf(13 + from), b = keyOf(13 + to);
        c.edges.push_back(a + "_#_" + b);
        put(c.maps, "mapConnectome", a + "_" + b, 25.0);
        ++made;
    }

    c.auxServoRestPosition = 0.0;
    c.windowWidth = 1200.0;
    c.windowHeight = 800.0;
    c.screenDensity = 2.0;
    c.screenshot = QByteArray("\x89PNG fake", 9);
    c.info = BrainInfo::forSave(QStringLiteral("Sample: brain"), QStringLiteral("made for tests"), 1700000000123456);
}

const std::string& SampleBrain::keyOf(std::int64_t index) const {
    for (std::size_t k = 0; k < content.nodes.size(); ++k)
        if (content.nodes[k].index == index) return keyTexts[k];
    throw std::out_of_range("no node with that index");
}

std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

Json SampleBrain::v2() const { return BrainCodec::decode(content.toLegacyJson()).toV2Map(); }

}  // namespace lvtest
