/*
 * Tests NetworkUpload, which copies a drawn network from the document's maps into the engine's
 * typed buffer views, using UploadFixture's document, engine, canvas and buffers. Each test writes
 * document entries, runs a pass such as populateMatrix, populateMotorMatrix or
 * updateLiveConnectionBuffer, and reads the written cells back. The cases cover the sign taken
 * from the source neuron's style, flooring, rounding and clamping to 16-bit cells, unreadable
 * values read as zero, type codes and presets per behaviour, the sensor and output link tables,
 * the revision counters the engine watches, and the single console message a full pass writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine_runtime.h"
#include "tests/app/upload_fixture.h"

// The upload of a drawn network into the real engine buffers.

using namespace lv;

namespace {

using NetworkUploadTest = lvtest::UploadFixture;

// The reset test leaves thirteen fixed neurons, indices 0 to 12, so the first neuron a user draws
// is index 13; kOther and kThird follow it.
constexpr int kUser = 13;  // the first user neuron
constexpr int kOther = 14;
constexpr int kThird = 15;

// Every message written to the console while it lives.
struct ConsoleCapture {
    // Static so that handler, a plain function with no object, can reach it; the list is therefore
    // shared, and only one capture should be live at a time.
    static inline QStringList messages;
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; }
    QtMessageHandler previous;
    // Installing the handler in the initializer keeps the previous one for the destructor to
    // restore; clearing drops messages from an earlier capture.
    ConsoleCapture() : previous(qInstallMessageHandler(&handler)) { messages.clear(); }
    ~ConsoleCapture() { qInstallMessageHandler(previous); }
};

}  // namespace

TEST_F(NetworkUploadTest, ResetGivesEveryFixedNeuronTheQuietDefaultsAndForgetsTheRest) {
    neuron(kUser, "Highly active", "Inhibitory");
    document.aDesignArray.insert_or_assign(key(kUser), 0.5);
    // A one-entry delay list, so the reset must resize the lists, not just overwrite what is
    // there.
    engine.mapDelayNeuronList = {1000};

    // initNeuronType is expected to keep only the thirteen fixed neurons, each set to the Quiet
    // behaviour, Excitatory style and default a, b, c and d, and to set all three special lists to
    // n() entries of -1.
    NetworkUpload::initNeuronType(document, engine, *canvas, n());
    EXPECT_EQ(document.neuronTypes->size(), 13u);
    EXPECT_FALSE(document.neuronTypes->contains(key(kUser)));
    EXPECT_FALSE(document.aDesignArray.contains(key(kUser)));
    for (int fixed : {0, 7, 12}) {
        EXPECT_EQ(document.neuronTypes->at(key(fixed)), "Quiet");
        EXPECT_EQ(document.neuronStyles.at(key(fixed)), "Excitatory");
        EXPECT_EQ(document.aDesignArray.at(key(fixed)).toDouble(), 0.02);
        EXPECT_EQ(document.bDesignArray.at(key(fixed)).toDouble(), 0.1);
        EXPECT_EQ(document.cDesignArray.at(key(fixed)).toInt(), -65);
        EXPECT_EQ(document.dDesignArray.at(key(fixed)).toInt(), 2);
    }
    EXPECT_EQ(canvas->neuronTypes->size(), 13u) << "the canvas shares the behaviour map";
    for (const auto* list : {&engine.mapDelayNeuronList, &engine.mapRhytmicNeuronList, &engine.mapCountingNeuronList}) {
        EXPECT_EQ(*list, std::vector<int>(n(), -1));
    }
}

TEST_F(NetworkUploadTest, WeightsTakeTheSourceStyleSignAndAreFloored) {
    struct Case {
        const char* style;
        QVariant weight;
        double expected;
    };
    // Text weights are read as numbers: "7.9" floors to 7, while "heavy" cannot be read and gives
    // 0.
    const Case cases[] = {
        {"Inhibitory", 2.5, -3.0},  {"Excitatory", 2.5, 2.0},    {"Excitatory", -2.5, 2.0},
        {"Inhibitory", -2.5, -3.0}, {"Inhibitory", 0.0, 0.0},    {"Excitatory", 25, 25.0},
        {"Excitatory", "7.9", 7.0}, {"Excitatory", "heavy", 0.0}, {nullptr, 12.2, 12.0},
    };
    for (const auto& c : cases) {
        document.neuronTypes->insert_or_assign(key(kUser), "Quiet");
        if (c.style) document.neuronStyles.insert_or_assign(key(kUser), c.style);
        else document.neuronStyles.erase(key(kUser));
        document.mapConnectome.insert_or_assign(conn(kUser, kOther), c.weight);
        document.mapContactsNeuron.insert_or_assign(conn(kUser, 3), c.weight);
        upload().populateMatrix();
        const QString label = QStringLiteral("%1 %2").arg(c.style ? c.style : "no style", c.weight.toString());
        EXPECT_EQ(buffers.connectomeBufView()[cell(kUser, kOther)], c.expected) << label.toStdString();
        EXPECT_EQ(buffers.neuronContactsBufView()[cell(kUser, 3)], c.expected) << label.toStdString();
        // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign bit is checked directly; an
        // Inhibitory zero weight must still be stored as +0.
        EXPECT_FALSE(std::signbit(buffers.connectomeBufView()[cell(kUser, kOther)]) && c.expected == 0.0)
            << "a zero weight is +0";
    }
    // A cell with no map entry is left at 0.
    EXPECT_EQ(buffers.connectomeBufView()[cell(kOther, kUser)], 0.0) << "no entry, no weight";
}

// An Aux Motor source gets no contact with targets 3 to 6, while target 8 and sources of other
// behaviours keep the stored 80.
TEST_F(NetworkUploadTest, AnAuxMotorSourceGivesTheDriveMotorsNoContact) {
    struct Case {
        const char* behaviour;
        int target;
        double expected;
    };
    const Case cases[] = {
        {"Aux Motor", 3, 0.0},  {"Aux Motor", 4, 0.0}, {"Aux Motor", 5, 0.0}, {"Aux Motor", 6, 0.0},
        {"Aux Motor", 8, 80.0}, {"Quiet", 3, 80.0},    {"Motion", 6, 80.0},
    };
    for (const auto& c : cases) {
        neuron(kUser, c.behaviour);
        document.mapContactsNeuron.clear();
        document.mapContactsNeuron.insert_or_assign(conn(kUser, c.target), 80.0);
        upload().populateMatrix();
        EXPECT_EQ(buffers.neuronContactsBufView()[cell(kUser, c.target)], c.expected)
            << c.behaviour << " to " << c.target;
        // The second motor pass follows the same rule.
        buffers.neuronContactsBufView().set(cell(kUser, c.target), -1.0);
        upload().populateMotorMatrix();
        EXPECT_EQ(buffers.neuronContactsBufView()[cell(kUser, c.target)], c.expected) << "motor pass";
    }
}

TEST_F(NetworkUploadTest, TheMotorPassWritesOnlyTheCellsThatHaveAnEntry) {
    neuron(kUser, "Quiet");
    document.mapContactsNeuron.insert_or_assign(conn(kUser, 4), 30.0);
    // Cell 5 has no entry, so the motor pass must leave its 7 untouched instead of clearing the
    // row.
    buffers.neuronContactsBufView().set(cell(kUser, 5), 7.0);
    upload().populateMotorMatrix();
    EXPECT_EQ(buffers.neuronContactsBufView()[cell(kUser, 4)], 30.0);
    EXPECT_EQ(buffers.neuronContactsBufView()[cell(kUser, 5)], 7.0);
}

// The code is the behaviour's own number plus 1000 for Inhibitory: Generates bursts is 3 and
// becomes 1003, Dreaming is -1 and becomes 999, and Motion and Aux Motor count as 0.
TEST_F(NetworkUploadTest, TypeCodesAreTheStyleOffsetPlusTheBehaviourPart) {
    struct Case {
        std::optional<QString> behaviour;
        const char* style;
        int expected;
    };
    const Case cases[] = {
        {"Quiet", "Excitatory", 0},
        {"Highly active", "Excitatory", 2},
        {"Generates bursts", "Inhibitory", 1003},
        {"Custom", "Excitatory", 5},
        {"Delay", "Excitatory", 6},
        {"Remote Control", "Inhibitory", 1000},
        {"Motion", "Excitatory", 0},
        {"Motion", "Inhibitory", 1000},
        {"Aux Motor", "Excitatory", 0},
        {"Dreaming", "Excitatory", -1},
        {"Dreaming", "Inhibitory", 999},
        {std::nullopt, "Inhibitory", 0},  // no behaviour: the cell keeps the pass's 0
    };
    for (const auto& c : cases) {
        if (c.behaviour) neuron(kUser, *c.behaviour, c.style);
        else document.neuronTypes->erase(key(kUser));
        upload().populateMatrix();
        EXPECT_EQ(buffers.mapNeuronTypeBufView()[kUser], c.expected) << c.behaviour.value_or("none").toStdString();
        if (c.behaviour) {
            // typeCode takes the sign as -1 for Inhibitory and 1 otherwise, and must agree with
            // what the full pass wrote.
            EXPECT_EQ(NetworkUpload::typeCode(cards.neuronBehaviourTypes, c.behaviour, c.style == QString("Inhibitory") ? -1 : 1),
                      c.expected);
        }
    }
    // Index 200 lies outside every drawn neuron, so its 0 shows that the pass clears the whole
    // type view before writing.
    EXPECT_EQ(buffers.mapNeuronTypeBufView()[0], 0) << "the fixed neurons are Quiet";
    EXPECT_EQ(buffers.mapNeuronTypeBufView()[200], 0) << "the whole view is cleared first";
}

// Each behaviour writes its fixed a, b, c, d and input values; c and d are held in integer cells
// and are widened to double for the comparison.
TEST_F(NetworkUploadTest, EachBehaviourWritesItsPreset) {
    struct Case {
        QString behaviour;
        NeuronPreset expected;
    };
    const Case cases[] = {
        {"Quiet", {0.02, 0.1, -65, 2, 0}},
        {"Occassionally active", {0.02, 0.17, -65, 2, 5}},
        {"Highly active", {0.02, 0.24, -65, 2, 15}},
        {"Generates bursts", {0.02, 0.17, -20, 2, 5}},
        {"Bursts when activated", {0.02, 0.1, -37, 2, 0}},
        {"Delay", {0.02, 0.1, -37, 2, 0}},
        {"Remote Control", {0.02, 0.1, -65, 2, 0}},
        {"Motion", {0.02, 0.1, -65, 2, 0}},
        {"Aux Motor", {0.02, 0.1, -65, 2, 0}},
        {"Custom", {0.02, 0.2, -65, 8, 5}},
        {"Dreaming", {0.02, 0.2, -65, 8, 5}},
    };
    for (const auto& c : cases) {
        neuron(kUser, c.behaviour);
        upload().populateMatrix();
        const NeuronPreset written{buffers.aBufView()[kUser], buffers.bBufView()[kUser],
                                   double(buffers.cBufView()[kUser]), double(buffers.dBufView()[kUser]),
                                   buffers.iBufView()[kUser]};
        EXPECT_EQ(written, c.expected) << c.behaviour.toStdString();
    }
}

// Custom neurons take a to d from the design maps: c -50.4 rounds to -50 and d 6.5 to 7, numeric
// texts are parsed, unreadable values, NaN and infinity give 0, and values past the 16-bit range
// clamp to -32768 or 32767; the input stays at Custom's 5.
TEST_F(NetworkUploadTest, CustomNeuronsTakeTheirDesignValuesAndBadOnesReadAsZero) {
    struct Case {
        const char* name;
        QVariant a, b, c, d;
        NeuronPreset expected;
    };
    const Case cases[] = {
        {"designed", 0.1, 0.26, -50.4, 6.5, {0.1, 0.26, -50, 7, 5}},
        {"numeric texts", "0.03", "0.25", "-55", "4", {0.03, 0.25, -55, 4, 5}},
        {"unreadable", "fast", QVariant(), "x", true, {0.0, 0.0, 0, 0, 5}},
        {"past the 16-bit cells", 0.02, 0.2, -1e6, 1e9, {0.02, 0.2, -32768, 32767, 5}},
        {"not a number", std::nan(""), std::numeric_limits<double>::infinity(), 0, 0, {0.0, 0.0, 0, 0, 5}},
    };
    for (const auto& c : cases) {
        neuron(kUser, "Custom");
        document.aDesignArray.insert_or_assign(key(kUser), c.a);
        document.bDesignArray.insert_or_assign(key(kUser), c.b);
        document.cDesignArray.insert_or_assign(key(kUser), c.c);
        document.dDesignArray.insert_or_assign(key(kUser), c.d);
        // A connection between two other neurons, read back afterwards, shows that a bad design
        // value did not stop the pass before the connectome was written.
        document.mapConnectome.insert_or_assign(conn(kOther, kThird), 9.0);
        upload().populateMatrix();
        const NeuronPreset written{buffers.aBufView()[kUser], buffers.bBufView()[kUser],
                                   double(buffers.cBufView()[kUser]), double(buffers.dBufView()[kUser]),
                                   buffers.iBufView()[kUser]};
        EXPECT_EQ(written, c.expected) << c.name;
        EXPECT_EQ(buffers.connectomeBufView()[cell(kOther, kThird)], 9.0) << c.name << ": the pass went on";
    }
}

// Delay values clamp to the 16-bit cell, 40000 becoming 32767; the rhythm value is copied only for
// the Motion neuron, and a counting list too short to hold the neuron's index gives -1.
TEST_F(NetworkUploadTest, DelayRhythmAndCountingValuesFollowTheirBehaviours) {
    neuron(kUser, "Delay");
    neuron(kOther, "Motion");
    neuron(kThird, "Aux Motor");
    engine.mapDelayNeuronList.assign(n(), -1);
    engine.mapDelayNeuronList[kUser] = 40000;
    engine.mapRhytmicNeuronList.assign(n(), -1);
    engine.mapRhytmicNeuronList[kOther] = 3;
    engine.mapCountingNeuronList.assign(kThird, -1);  // one short of the neuron
    upload().populateMatrix();
    EXPECT_EQ(buffers.mapDelayNeuronBufView()[kUser], 32767) << "the longest delay the cell holds";
    EXPECT_EQ(buffers.mapRhytmicNeuronBufView()[kOther], 3);
    EXPECT_EQ(buffers.mapCountingNeuronBufView()[kThird], -1) << "a list too short counts as none";
    EXPECT_EQ(buffers.mapRhytmicNeuronBufView()[kUser], -1) << "only a Motion neuron's rhythm is copied";
}

// Each mask is read as a base-2 number and written into every cell of the source's row: "1010"
// gives 10, text that is not binary or is empty gives 0, and twenty ones, 1048575, clamp to 32767;
// a row with no mask is -1.
TEST_F(NetworkUploadTest, LedMasksAreReadInBaseTwoForEveryCellOfTheSourceRow) {
    struct Case {
        QVariant mask;
        int expected;
    };
    const Case cases[] = {
        {"1010", 10}, {"1111", 15}, {"0001", 1}, {"", 0}, {"12", 0}, {"on", 0}, {"11111111111111111111", 32767},
    };
    neuron(kUser, "Quiet");
    for (const auto& c : cases) {
        // The LED mask key is the source's key and the LED's key joined by an underscore.
        document.mapLedNeuronPosition.insert_or_assign(key(kUser) + "_" + key(EngineIndex::redLed), c.mask);
        upload().populateMatrix();
        for (int target : {0, 10, kThird}) {
            EXPECT_EQ(buffers.neuronLedPositionBufView()[cell(kUser, target)], c.expected) << c.mask.toString().toStdString();
        }
        EXPECT_EQ(buffers.neuronLedPositionBufView()[cell(kOther, 10)], -1) << "no mask, no LEDs";
    }
}

// Each link table stores its map value or -1 when there is none: camera labels must be whole
// numbers within the seven labels, distance options are floored, 2.7 giving 2, speaker and LED
// values are rounded, 440.6 giving 441, and 99999 clamps to 32767.
TEST_F(NetworkUploadTest, LinkCellsTakeTheirMapValuesOrMinusOne) {
    neuron(kUser, "Quiet");
    const QString led = key(kUser) + "_" + key(EngineIndex::greenLed);
    sensory.insert_or_assign(conn(EngineIndex::leftEye, kUser), 4);
    sensory.insert_or_assign(conn(EngineIndex::leftEye, kOther), 7);    // past the seven labels
    sensory.insert_or_assign(conn(EngineIndex::rightEye, kUser), 2.5);  // not whole
    document.mapDistanceNeuron.insert_or_assign(conn(EngineIndex::distanceSensor, kUser), 2.7);
    document.mapSpeakerNeuron.insert_or_assign(conn(kUser, EngineIndex::speaker), 440.6);
    document.mapSpeakerNeuron.insert_or_assign(conn(kOther, EngineIndex::speaker), 99999.0);
    document.mapLedNeuron.insert_or_assign(led, 25.098);
    document.mapMicrophoneNeuron.insert_or_assign(conn(EngineIndex::microphone, kUser), 40.0);
    upload().populateMatrix();

    struct Case {
        const char* name;
        int value, expected;
    };
    const auto& b = buffers;
    const Case cases[] = {
        {"camera target", b.visPrefsBufView()[cell(1, kUser)], 4},
        {"camera target past the list", b.visPrefsBufView()[cell(1, kOther)], -1},
        {"camera target not whole", b.visPrefsBufView()[cell(2, kUser)], -1},
        {"no camera link", b.visPrefsBufView()[cell(1, kThird)], -1},
        {"distance option floored", b.neuronDistanceBufView()[cell(0, kUser)], 2},
        {"no distance option", b.neuronDistanceBufView()[cell(0, kOther)], -1},
        {"speaker rounded", b.neuronSpeakerBufView()[cell(kUser, 8)], 441},
        {"speaker past the cell", b.neuronSpeakerBufView()[cell(kOther, 8)], 32767},
        {"no speaker", b.neuronSpeakerBufView()[cell(kThird, 8)], -1},
        {"LED share rounded", b.neuronLedBufView()[cell(kUser, EngineIndex::greenLed)], 25},
        {"no LED share", b.neuronLedBufView()[cell(kUser, EngineIndex::redLed)], -1},
        {"microphone", b.neuronMicrophoneBufView()[cell(7, kUser)], 40},
        {"no microphone", b.neuronMicrophoneBufView()[cell(7, kOther)], -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// Each limit entry is "min_@_max"; readable limits are clamped to 16 bits, an unreadable entry
// leaves what the cells held, here 5 and 6, and a target with no entry gets 1 and 8.
TEST_F(NetworkUploadTest, DistanceLimitsGoToTheTargetsEngineIndex) {
    neuron(kUser, "Quiet");
    neuron(kOther, "Quiet");
    // Behaviours entered out of node order: the limits still follow the engine index.
    document.neuronTypes->erase(key(kUser));
    neuron(kUser, "Quiet");
    document.mapDistanceLimitNeuron.insert_or_assign(conn(0, kUser), "30_@_100");
    document.mapDistanceLimitNeuron.insert_or_assign(conn(0, kOther), "8_@_x");
    document.mapDistanceLimitNeuron.insert_or_assign(conn(0, kThird), "-40000_@_90000");
    buffers.distanceMinLimitBufView().set(kOther, 5);
    buffers.distanceMaxLimitBufView().set(kOther, 6);
    upload().populateMatrix();

    const auto limits = [&](int target) {
        return QStringLiteral("%1..%2")
            .arg(buffers.distanceMinLimitBufView()[target])
            .arg(buffers.distanceMaxLimitBufView()[target]);
    };
    EXPECT_EQ(limits(kUser), "30..100");
    EXPECT_EQ(limits(kOther), "5..6") << "an unreadable entry leaves the limits and the pass goes on";
    EXPECT_EQ(limits(kThird), "-32768..32767");
    EXPECT_EQ(limits(4), "1..8") << "no entry: 1 and 8";
    // The text fields show the raw numbers of the last target with limits, before clamping, which
    // is why they read -40000 and 90000.
    EXPECT_EQ(text.tecDistanceMin.text(), "-40000") << "the fields show the last target with limits";
    EXPECT_EQ(text.tecDistanceMax.text(), "90000");

    document.mapDistanceLimitNeuron.clear();
    upload().populateMatrix();
    EXPECT_EQ(text.tecDistanceMin.text(), "1");
    EXPECT_EQ(text.tecDistanceMax.text(), "8");
}

TEST_F(NetworkUploadTest, APassForMoreNeuronsThanTheViewsWereBoundForWritesNothing) {
    neuron(kUser, "Highly active");
    // Binds the views for one neuron fewer, so the full pass addresses a neuron past the bound.
    buffers.initNativeC(n() - 1, false);  // a binding for one neuron fewer
    attachInputs();
    buffers.mapNeuronTypeBufView().set(kUser, 77);
    EXPECT_THROW(upload().populateMatrix(), std::out_of_range);
    // The pass throws before touching any cell, not even the clearing of the type view, so the 77
    // written beforehand survives in the underlying block.
    EXPECT_EQ(buffers.blocks().mapNeuronTypeBuf[kUser], 77);
}

// A live edit writes the single cell for that kind of link: motor and connectome weights take the
// source's sign, Inhibitory 25 becoming -25 and 2.5 flooring to -3, speaker and LED values are
// rounded, and the sparkle kind and a source off the canvas write nothing.
TEST_F(NetworkUploadTest, LiveEditsWriteOneCell) {
    neuron(kUser, "Quiet", "Inhibitory");
    neuron(kOther, "Quiet");
    struct Case {
        const char* kind;
        NodePtr source, target;
        double weight;
        std::function<double()> read;
        double expected;
    };
    const auto& b = buffers;
    // A node with a fresh key that is never added to the canvas, so it has no neuron index and the
    // edit has nowhere to write.
    auto offCanvas = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(), QPointF(),
                                                          QSizeF(20, 20));
    const Case cases[] = {
        {"motor", node(kUser), node(3), 25, [&] { return b.neuronContactsBufView()[cell(kUser, 3)]; }, -25},
        {"motor", node(kOther), node(3), -30, [&] { return b.neuronContactsBufView()[cell(kOther, 3)]; }, 30},
        {"speaker", node(kUser), node(8), 440.4, [&] { return double(b.neuronSpeakerBufView()[cell(kUser, 8)]); }, 440},
        {"connectome", node(kUser), node(kOther), 2.5, [&] { return b.connectomeBufView()[cell(kUser, kOther)]; }, -3},
        {"ledRed", node(kOther), node(10), 49.6, [&] { return double(b.neuronLedBufView()[cell(kOther, 10)]); }, 50},
        {"sparkle", node(kOther), node(kUser), 9, [&] { return b.connectomeBufView()[cell(kOther, kUser)]; }, 0},
        {"connectome", offCanvas, node(kUser), 9, [&] { return b.connectomeBufView()[cell(kOther, kUser)]; }, 0},
    };
    for (const auto& c : cases) {
        upload().updateLiveConnectionBuffer(c.source, c.target, c.kind, c.weight);
        EXPECT_EQ(c.read(), c.expected) << c.kind << " " << c.weight;
    }
}

// The connectome revision moves with a full upload and with a live connectome edit, but a live
// motor edit must leave it where it was.
TEST_F(NetworkUploadTest, EveryConnectomeWriteTellsTheEngineToReadTheWeightsAgain) {
    neuron(kUser, "Quiet");
    neuron(kOther, "Quiet");
    document.mapConnectome.insert_or_assign(conn(kUser, kOther), 40);
    struct Case {
        const char* name;
        std::function<void()> write;
        bool connectome;
    };
    const Case cases[] = {
        {"upload", [&] { upload().populateMatrix(); }, true},
        {"live connectome edit",
         [&] { upload().updateLiveConnectionBuffer(node(kUser), node(kOther), "connectome", 30); }, true},
        {"live motor edit", [&] { upload().updateLiveConnectionBuffer(node(kUser), node(3), "motor", 30); }, false},
    };
    auto& engine = lv::engine::EngineRuntime::instance();
    for (const Case& c : cases) {
        const auto before = engine.connectomeRevision();
        c.write();
        EXPECT_EQ(engine.connectomeRevision() != before, c.connectome) << c.name;
    }
}

// Each whole pass, including a fresh binding's defaults, must raise the settings revision by
// exactly one, however many cells it writes.
TEST_F(NetworkUploadTest, AWholeUploadPassTellsTheEngineOnceAfterItsLastCell) {
    neuron(kUser, "Highly active");
    neuron(kOther, "Delay", "Inhibitory");
    document.mapConnectome.insert_or_assign(conn(kUser, kOther), 40);
    document.mapContactsNeuron.insert_or_assign(conn(kUser, 3), 80);
    document.mapContactsNeuron.insert_or_assign(conn(kOther, 4), 60);
    document.mapMicrophoneNeuron.insert_or_assign(conn(EngineIndex::microphone, kUser), 50);
    struct Case {
        const char* name;
        std::function<void()> pass;
    };
    const Case cases[] = {
        {"full upload", [&] { upload().populateMatrix(); }},
        {"motor contacts", [&] { upload().populateMotorMatrix(); }},
        {"design parameters", [&] { upload().writeDesignParameters(); }},
        {"microphone links", [&] { upload().writeMicrophoneLinks(); }},
        {"fresh binding defaults", [&] { buffers.initNativeC(n(), false); }},
    };
    auto& engine = lv::engine::EngineRuntime::instance();
    for (const Case& c : cases) {
        const auto before = engine.settingsRevision();
        c.pass();
        // A run copies the settings when the revision moves: a move per cell
        // would let it copy a network half written.
        EXPECT_EQ(engine.settingsRevision() - before, 1u) << c.name;
    }
}

// The full pass logs one message whose lines are ordered by source row and then by target; a
// neuron with no behaviour or style prints null with sign 1, and the text weight "9.5" floors to
// 9.
TEST_F(NetworkUploadTest, AnUploadWritesEveryNeuronAndWeightLineInOrderInOneWrite) {
    neuron(kUser, "Highly active", "Inhibitory");
    neuron(kOther, "Quiet");
    document.neuronTypes->erase(key(kThird));
    document.neuronStyles.erase(key(kThird));
    // Stored out of row order: the lines follow the rows, then the targets.
    document.mapConnectome.insert_or_assign(conn(kOther, kUser), 7);
    document.mapConnectome.insert_or_assign(conn(kUser, kThird), 2.5);
    document.mapConnectome.insert_or_assign(conn(kUser, kOther), 40);
    document.mapConnectome.insert_or_assign(conn(kThird, kUser), QStringLiteral("9.5"));

    QStringList expected;
    for (int l = 0; l < EngineIndex::fixedCount; ++l)
        expected << QStringLiteral("POP_MTX[%1]: id=%2 type=Quiet style=Excitatory sign=1 inhibitor=0").arg(l).arg(key(l));
    expected << QStringLiteral("POP_MTX[13]: id=%1 type=Highly active style=Inhibitory sign=-1 inhibitor=1000").arg(key(kUser))
             << QStringLiteral("POP_MTX_CONN: from=13 to=14 key=%1 sign=-1 raw=40 buf=-40").arg(conn(kUser, kOther))
             << QStringLiteral("POP_MTX_CONN: from=13 to=15 key=%1 sign=-1 raw=2.5 buf=-3").arg(conn(kUser, kThird))
             << QStringLiteral("POP_MTX[14]: id=%1 type=Quiet style=Excitatory sign=1 inhibitor=0").arg(key(kOther))
             << QStringLiteral("POP_MTX_CONN: from=14 to=13 key=%1 sign=1 raw=7 buf=7").arg(conn(kOther, kUser))
             << QStringLiteral("POP_MTX[15]: id=%1 type=null style=null sign=1 inhibitor=0").arg(key(kThird))
             << QStringLiteral("POP_MTX_CONN: from=15 to=13 key=%1 sign=1 raw=9.5 buf=9").arg(conn(kThird, kUser));

    // Running the pass twice shows that the second upload logs the same single message, with
    // nothing carried over from the first.
    for (int pass = 0; pass < 2; ++pass) {
        ConsoleCapture console;
        upload().populateMatrix();
        QStringList uploads;
        // Only messages starting with POP_MTX are kept, so other console output during the pass
        // does not count against the single write.
        for (const QString& message : ConsoleCapture::messages)
            if (message.startsWith(QLatin1String("POP_MTX"))) uploads << message;
        // A write per line costs a large brain thousands of writes on every upload.
        ASSERT_EQ(uploads.size(), 1) << "pass " << pass;
        EXPECT_EQ(uploads[0].split(QLatin1Char('\n')), expected) << "pass " << pass;
    }
}
