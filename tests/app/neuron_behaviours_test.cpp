#include <gtest/gtest.h>

#include <array>

#include "app/controllers/neuron_behaviours.h"
#include "tests/app/upload_fixture.h"

// Neuron behaviours: the preset each of the three editing moments writes, into
// the card, the design maps and the real engine cells.

using namespace lv;

namespace {

constexpr int kUser = 13;

struct Expected {
    const char* behaviour;
    double a, b, c, d, i;
};

class NeuronBehavioursTest : public lvtest::UploadFixture {
protected:
    NeuronBehaviours behaviours(int neuronSize = -1) {
        return NeuronBehaviours(document, cards, text, *canvas, &buffers, &inputs, neuronSize < 0 ? n() : neuronSize,
                                [this] { ++upgrades; }, [this] { ++rebuilds; });
    }
    void choose(int engineIndex, const QString& name, int neuronSize = -1) {
        canvas->setSelection({node(engineIndex)->key});
        behaviours(neuronSize).neuronTypeChangeCallback(name);
    }
    int upgrades = 0;
};

TEST_F(NeuronBehavioursTest, ChoosingABehaviourWritesItsPresetEverywhere) {
    const Expected cases[] = {
        {"Quiet", 0.02, 0.1, -65, 2, 0},
        {"Occassionally active", 0.02, 0.17, -65, 2, 5},
        {"Highly active", 0.02, 0.2, -65, 2, 15},
        {"Generates bursts", 0.02, 0.17, -20, 2, 5},
        {"Bursts when activated", 0.02, 0.1, -37, 2, 0},
        {"Delay", 0.02, 0.1, -37, 2, 0},
        {"Dopaminergic", 0.02, 0.1, -65, 2, 5},
        {"Striatal", 0.02, 0.1, -65, 2, 5},
        {"Remote Control", 0.02, 0.1, -65, 2, 0},
        {"Motion", 0.02, 0.1, -65, 2, 0},
    };
    for (const auto& c : cases) {
        choose(kUser, c.behaviour);
        const QString key = this->key(kUser);
        EXPECT_EQ(document.neuronTypes->at(key), c.behaviour);
        EXPECT_EQ(node(kUser)->label, QString(c.behaviour));
        EXPECT_EQ(cards.sldBWeight, c.b) << c.behaviour;
        EXPECT_EQ(cards.sldCWeight, c.c) << c.behaviour;
        EXPECT_DOUBLE_EQ(buffers.aBufView()[kUser], c.a) << c.behaviour;
        EXPECT_DOUBLE_EQ(buffers.bBufView()[kUser], c.b) << c.behaviour;
        EXPECT_EQ(buffers.cBufView()[kUser], c.c) << c.behaviour;
        EXPECT_EQ(buffers.dBufView()[kUser], c.d) << c.behaviour;
        EXPECT_DOUBLE_EQ(buffers.iBufView()[kUser], c.i) << c.behaviour;
        EXPECT_EQ(document.bDesignArray.at(key).toDouble(), c.b) << c.behaviour;
        EXPECT_EQ(document.cDesignArray.at(key).toDouble(), c.c) << c.behaviour;
    }
    EXPECT_EQ(upgrades, 10) << "each choice is a structural edit";
    EXPECT_EQ(rebuilds, 10);
}

TEST_F(NeuronBehavioursTest, CardTextsAlwaysCarryAFractionalPart) {
    choose(kUser, "Highly active");
    EXPECT_EQ(text.tecAWeight.text(), "0.02");
    EXPECT_EQ(text.tecBWeight.text(), "0.2");
    EXPECT_EQ(text.tecCWeight.text(), "-65.0");
    EXPECT_EQ(text.tecDWeight.text(), "2.0");
}

TEST_F(NeuronBehavioursTest, NamesWithoutARowUseTheNeuronsOwnDesignValues) {
    struct Case {
        const char* behaviour;
        bool withDesign;
        Expected expected;
    };
    const Case cases[] = {
        {"Custom", false, {"", 0.02, 0.2, -65, 8, 5}},
        {"Aux Motor", false, {"", 0.02, 0.2, -65, 8, 5}},
        {"Rhytmic", false, {"", 0.02, 0.2, -65, 8, 5}},
        {"Custom", true, {"", 0.05, 0.3, -50, 6, 5}},
        {"Counting", true, {"", 0.05, 0.3, -50, 6, 5}},
    };
    for (const auto& c : cases) {
        const QString key = this->key(kUser);
        document.aDesignArray.erase(key);
        document.bDesignArray.erase(key);
        document.cDesignArray.erase(key);
        document.dDesignArray.erase(key);
        if (c.withDesign) {
            document.aDesignArray[key] = 0.05;
            document.bDesignArray[key] = 0.3;
            document.cDesignArray[key] = -50;
            document.dDesignArray[key] = 6;
        }
        choose(kUser, c.behaviour);
        const auto& e = c.expected;
        const std::array<double, 4> card{cards.sldAWeight, cards.sldBWeight, cards.sldCWeight, cards.sldDWeight};
        EXPECT_EQ(card, (std::array<double, 4>{e.a, e.b, e.c, e.d})) << c.behaviour << c.withDesign;
        EXPECT_EQ(document.dDesignArray.at(key).toDouble(), e.d) << c.behaviour;
        EXPECT_EQ(buffers.dBufView()[kUser], e.d) << c.behaviour;
        EXPECT_DOUBLE_EQ(buffers.iBufView()[kUser], 5.0) << c.behaviour;
    }
}

TEST_F(NeuronBehavioursTest, WithoutSelectionOrOutsideTheEngineOnlyTheVisiblePartChanges) {
    behaviours().neuronTypeChangeCallback("Highly active");
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(upgrades, 0);
    EXPECT_FALSE(document.neuronTypes->contains(key(kUser)));

    // The neuron lies past the engine's neuron count: type, label and card only.
    buffers.bBufView().set(kUser, 0.5);
    choose(kUser, "Highly active", kUser);
    EXPECT_EQ(document.neuronTypes->at(key(kUser)), "Highly active");
    EXPECT_EQ(node(kUser)->label, QString("Highly active"));
    EXPECT_EQ(text.tecBWeight.text(), "0.2");
    EXPECT_FALSE(document.bDesignArray.contains(key(kUser)));
    EXPECT_EQ(buffers.bBufView()[kUser], 0.5);
}

TEST_F(NeuronBehavioursTest, PressingANeuronRewritesItsDesignValuesExceptForCustom) {
    struct Case {
        const char* behaviour;
        double b, c;
    };
    const Case cases[] = {
        {"Quiet", 0.1, -65},          {"Occassionally active", 0.17, -65}, {"Highly active", 0.24, -65},
        {"Generates bursts", 0.17, -20}, {"Bursts when activated", 0.1, -37}, {"Delay", 0.1, -37},
        {"Aux Motor", 0.1, -65},      {"Rhytmic", 0.1, -65},               {"Counting", 0.1, -65},
    };
    const QString key = this->key(kUser);
    for (const auto& c : cases) {
        neuron(kUser, c.behaviour);
        behaviours().applyPressedPreset(key);
        EXPECT_EQ(document.aDesignArray.at(key).toDouble(), 0.02) << c.behaviour;
        EXPECT_EQ(document.bDesignArray.at(key).toDouble(), c.b) << c.behaviour;
        EXPECT_EQ(document.cDesignArray.at(key).toDouble(), c.c) << c.behaviour;
        EXPECT_EQ(document.dDesignArray.at(key).toDouble(), 2.0) << c.behaviour;
        EXPECT_EQ(cards.sldBWeight, c.b) << c.behaviour;
    }
    neuron(kUser, "Custom");
    document.bDesignArray[key] = 0.33;
    behaviours().applyPressedPreset(key);
    EXPECT_EQ(document.bDesignArray.at(key).toDouble(), 0.33);
    EXPECT_EQ(cards.sldBWeight, 0.33) << "the card shows a custom neuron's own values";
}

TEST_F(NeuronBehavioursTest, RegenerationWritesItsOwnTableAndSkipsNamesWithoutARow) {
    struct Case {
        const char* behaviour;
        std::optional<NeuronPreset> written;
    };
    const Case cases[] = {
        {"Quiet", NeuronPreset{0.02, 0.1, -65, 2, 0}},
        {"Occassionally active", NeuronPreset{0.02, 0.17, -65, 2, 5}},
        {"Highly active", NeuronPreset{0.02, 0.24, -65, 2, 15}},
        {"Generates bursts", NeuronPreset{0.02, 0.17, -20, 2, 5}},
        {"Bursts when activated", NeuronPreset{0.02, 0.1, -37, 2, 0}},
        {"Dopaminergic", NeuronPreset{0.02, 0.1, -65, 2, 0}},
        {"Striatal", NeuronPreset{0.02, 0.1, -65, 2, 0}},
        {"Delay", NeuronPreset{0.02, 0.1, -37, 2, 0}},
        {"Rhytmic", NeuronPreset{0.02, 0.1, -37, 2, 0}},
        {"Counting", NeuronPreset{0.02, 0.1, -37, 2, 0}},
        {"Remote Control", NeuronPreset{0.02, 0.1, -65, 2, 0}},
        {"Custom", std::nullopt},
        {"Motion", std::nullopt},
        {"Aux Motor", std::nullopt},
        {"Unheard of", std::nullopt},
    };
    for (const auto& c : cases) {
        const NeuronPreset untouched{0.9, 0.9, 9, 9, 99};
        buffers.aBufView().set(kUser, untouched.a);
        buffers.bBufView().set(kUser, untouched.b);
        buffers.cBufView().set(kUser, 9);
        buffers.dBufView().set(kUser, 9);
        buffers.iBufView().set(kUser, untouched.i);
        ProtoNeuron::fillNeuronType({c.behaviour}, kUser, buffers.aBufView(), buffers.bBufView(), buffers.cBufView(),
                                    buffers.dBufView(), buffers.iBufView(), buffers.wBufView());
        const NeuronPreset cells{buffers.aBufView()[kUser], buffers.bBufView()[kUser],
                                 double(buffers.cBufView()[kUser]), double(buffers.dBufView()[kUser]),
                                 buffers.iBufView()[kUser]};
        EXPECT_EQ(cells, c.written.value_or(untouched)) << c.behaviour;
    }
}

TEST_F(NeuronBehavioursTest, RegenerationStopsSilentlyAtTheFirstShortView) {
    std::array<double, 4> a{}, b{}, i{}, w{};
    std::array<std::int16_t, 4> c{}, d{};
    const auto longView = [](auto& cells) { return BufView<typename std::decay_t<decltype(cells)>::value_type>::over(cells.data(), 4, 4); };
    const auto shortView = [](auto& cells) { return BufView<typename std::decay_t<decltype(cells)>::value_type>::over(cells.data(), 4, 2); };
    ProtoNeuron::fillNeuronType({"Highly active"}, 3, longView(a), longView(b), shortView(c), longView(d),
                                longView(i), longView(w));
    EXPECT_EQ(a[3], 0.02);
    EXPECT_EQ(b[3], 0.24);
    EXPECT_EQ(c[3], 0);
    EXPECT_EQ(d[3], 0) << "writing ends at the short view";
    EXPECT_EQ(i[3], 0);
    EXPECT_EQ(w[3], 0) << "no preset writes the weights' view";
    EXPECT_NO_THROW(ProtoNeuron::fillNeuronType({"Quiet"}, 7, longView(a), longView(b), longView(c), longView(d),
                                                longView(i), longView(w)));
}

TEST_F(NeuronBehavioursTest, TheLastWriterDecidesWhatAHighlyActiveNeuronShows) {
    choose(kUser, "Highly active");
    EXPECT_EQ(buffers.bBufView()[kUser], 0.2);
    std::vector<SingleNeuron> records(static_cast<std::size_t>(n()), SingleNeuron{"Quiet"});
    records[kUser].behaviour = "Highly active";
    ProtoNeuron(buffers.aBufView(), buffers.bBufView(), buffers.cBufView(), buffers.dBufView(), buffers.iBufView(),
                buffers.wBufView(), records)
        .fillAll();
    EXPECT_EQ(buffers.bBufView()[kUser], 0.24);
    EXPECT_EQ(document.bDesignArray.at(key(kUser)).toDouble(), 0.2);
    behaviours().applyPressedPreset(key(kUser));
    EXPECT_EQ(cards.sldBWeight, 0.24);
}

}  // namespace
