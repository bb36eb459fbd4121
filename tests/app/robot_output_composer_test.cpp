/*
 * Checks the robot output composer's arithmetic tick by tick on a hand-built brain of plain maps.
 * Brain owns the nodes and maps that RobotOutputBrain points into. Its tick runs the same steps
 * each time: reduce the engine payloads, copy the spike values and speaker code into the output
 * fields, then compose the frame. Each test reads one part of the frame, cut at its ';'
 * separators: the wheels, the speaker, the aux servo or the four LED items. State kept in
 * RobotOutputFields carries over from tick to tick, and that carry-over is what the decay and fade
 * tests measure.
 */
#include <gtest/gtest.h>

#include "app/state/robot_output_composer.h"
#include "canvas/domain/model/canvas_view.h"
#include "canvas/domain/model/infinite_canvas_node.h"

// The composer's arithmetic, tick by tick, on a brain of plain maps.

using namespace lv;
namespace C = RobotOutputComposer;

namespace {

// A canvas view that draws nothing, so nodes can be built without any painting.
struct Box final : CanvasView {
    void paint(QPainter&, const QSizeF&) override {}
};

// view holds raw pointers into the members above, so a copied or moved Brain would still point at
// the original's maps.
struct Brain {
    NodeList nodes;
    OrderedMap<QString, QString> types;
    OrderedMap<QString, QVariant> led, ledPosition;
    OrderedMap<QString, double> auxPower;
    RobotOutputBrain view;
    RobotOutputFields out;

    // Builds kFirstUserNode fixed nodes and then `users` user nodes, each with a fresh key, so
    // user neuron t sits at index kFirstUserNode + t.
    explicit Brain(int users = 4) {
        for (int k = 0; k < C::kFirstUserNode + users; ++k)
            nodes.push_back(std::make_shared<InfiniteCanvasNode>(std::make_shared<Box>(), NodeKey::create(),
                                                                 QPointF(), QSizeF(20, 20)));
        view.nodes = &nodes;
        view.neuronTypes = &types;
        view.mapLedNeuron = &led;
        view.mapLedNeuronPosition = &ledPosition;
        view.mapAuxMotorPower = &auxPower;
        // The red, green and blue LED nodes are fixed nodes 12, 13 and 14.
        view.redLedKey = nodes[12]->key.text();
        view.greenLedKey = nodes[13]->key.text();
        view.blueLedKey = nodes[14]->key.text();
        // Its size is the neuron count that tick passes to reduceEnginePayloads.
        out.userNeuronValues.assign(users, 0);
    }
    // Key text of user neuron t, the prefix of every per-neuron map key below.
    QString user(int t) const { return nodes[C::kFirstUserNode + t]->key.text(); }
    // Keys are "<neuron>_<LED node>". The four-character mask, one character per LED from 0 to 3,
    // is stored only under the red key. Red, green and blue hold percentages that come out scaled
    // by 2.55.
    void mapToLeds(int t, const QString& mask, double red, double green = 0, double blue = 0) {
        ledPosition[user(t) + "_" + view.redLedKey] = mask;
        led[user(t) + "_" + view.redLedKey] = red;
        led[user(t) + "_" + view.greenLedKey] = green;
        led[user(t) + "_" + view.blueLedKey] = blue;
    }
    // One tick with payloads.
    QString tick(const QStringList& payloads) {
        // Only spikeValues and speaker from the reduction are copied into out; the rest reaches
        // composeFrame directly.
        const EnginePayloadReduction reduction =
            reduceEnginePayloads(payloads, static_cast<int>(out.userNeuronValues.size()));
        out.userNeuronValues = reduction.spikeValues;
        // Slots are cleared each tick, so slot 2 holds only this tick's speaker code.
        out.robotOutputSlots.fill(0);
        out.robotOutputSlots[2] = reduction.speaker;
        return C::composeFrame(out, reduction, view);
    }
};

// Cuts the frame before its first LED item. If "d:" is absent, indexOf gives -1 and QString::left
// then returns the whole frame.
QString motorItems(const QString& frame) { return frame.left(frame.indexOf("d:")); }

}  // namespace

// Each case is one tick from a fresh Brain. lf:100 sets r:100 and lb:70 sets r:-70; rf:100 sets
// l:-100 and rb:70 sets l:70. A drive of 3 is dropped while 6 passes, and 400 clamps to 255. Zeros
// stay out of the mean, so 100 and 0 give 100, while 100 and 50 give 75. One side nets forward
// minus back (50 − 80 = −30). A negative or unreadable value adds nothing.
TEST(RobotOutputComposer, WheelsComeFromTheMeansOfTheNonZeroDrives) {
    struct Case {
        QStringList payloads;
        const char* motorItems;
    };
    const Case cases[] = {
        {{"lf:100;"}, "l:0;r:100;s:0;a:0;"},
        {{"rf:100;"}, "l:-100;r:0;s:0;a:0;"},
        {{"rb:70;"}, "l:70;r:0;s:0;a:0;"},
        {{"lb:70;"}, "l:0;r:-70;s:0;a:0;"},
        {{"lf:3;"}, "l:0;r:0;s:0;a:0;"},
        {{"lf:6;"}, "l:0;r:6;s:0;a:0;"},
        {{"lf:400;"}, "l:0;r:255;s:0;a:0;"},
        {{"lf:100;", "lf:50;"}, "l:0;r:75;s:0;a:0;"},
        {{"lf:100;", "lf:0;"}, "l:0;r:100;s:0;a:0;"},
        {{"lf:-50;"}, "l:0;r:0;s:0;a:0;"},
        {{"lf:50;lb:80;"}, "l:0;r:-30;s:0;a:0;"},
        {{"lf:x;rb:20;"}, "l:20;r:0;s:0;a:0;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payloads.join(" ").toStdString());
        Brain brain;
        EXPECT_EQ(motorItems(brain.tick(c.payloads)), c.motorItems);
    }
}

// Each row is the target sent and the floor of the held left wheel after it. 100 is taken. A
// smaller 60 only decays the hold by a tenth (100 → 90 → 81), and so does 0 (81 × 0.9 = 72.9). An
// opposite −60 and a bigger 200 replace the hold.
TEST(RobotOutputComposer, AHeldWheelDecaysUnlessABiggerOrOppositeTargetReplacesIt) {
    Brain brain;
    const int sequence[][2] = {{100, 100}, {60, 90}, {60, 81}, {0, 72}, {-60, -60}, {200, 200}};
    for (const auto& [target, held] : sequence) {
        // A positive target goes out as lf and a negative one as lb, with the other side at 0.
        brain.tick({QStringLiteral("lf:%1;").arg(std::max(target, 0)) + QStringLiteral("lb:%1;").arg(std::max(-target, 0))});
        EXPECT_EQ(static_cast<int>(std::floor(brain.out.leftWheelOutput)), held) << "target " << target;
    }
    int ticks = 0;
    while (brain.out.leftWheelOutput != 0.0 && ticks < 100) brain.tick({"x:1;"}), ++ticks;
    EXPECT_EQ(ticks, 25) << "200 x 0.9^n falls below 15 on the 25th tick, then it is 0.0";
}

// Section 2 of a frame is its s item. The first tick's code stays in the next five frames even
// though they carry no s payload.
TEST(RobotOutputComposer, TheSpeakerCodeIsHeldForFiveMoreTicksWithPayloads) {
    Brain replay;
    QStringList frames{replay.tick({"s:7;"})};
    for (int k = 0; k < 6; ++k) frames << replay.tick({"lf:0;"});
    QStringList speaker;
    for (const QString& frame : frames) speaker << frame.section(';', 2, 2);
    EXPECT_EQ(speaker, (QStringList{"s:7", "s:7", "s:7", "s:7", "s:7", "s:7", "s:0"}));
}

// Each block uses a fresh Brain. "n:1;" spikes user neuron 0, and "n:1|1;" spikes neurons 0 and 1.
TEST(RobotOutputComposer, LedColoursFollowTheSpikingNeuronsAndFadeWithTheirLevel) {
    {
        Brain brain;
        brain.mapToLeds(0, "1000", 50);
        EXPECT_TRUE(brain.tick({"n:1;"}).endsWith("d:0,127,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;"))
            << "50 x 2.55 is just below 127.5";
    }
    {
        Brain brain;
        brain.mapToLeds(0, "1000", 100);
        const QString frame = brain.tick({"n:1;"});
        EXPECT_TRUE(frame.endsWith("d:0,255,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;")) << frame.toStdString();
        EXPECT_EQ(brain.out.lastLedCommand, "d:0,255,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");
        int ticks = 0;
        while (brain.out.ledColorValues[0][0] != 0 && ticks < 100) brain.tick({"n:0;"}), ++ticks;
        EXPECT_EQ(ticks, 44) << "the colour reaches 0 on the 44th tick with payloads";
    }
    {
        Brain brain;
        // Worked sum: neuron 0's 80, 40 and 100 % give 204, 102 and 255 on LEDs 1 and 2. Neuron 1
        // adds 204, 0, 0 on LED 1, so that red of 204 + 204 clamps to 255.
        brain.mapToLeds(0, "0110", 80, 40, 100);
        brain.mapToLeds(1, "0100", 80, 0, 0);
        const QString frame = brain.tick({"n:1|1;"});
        EXPECT_TRUE(frame.endsWith("d:0,0,0,0;d:1,255,102,255;d:2,204,102,255;d:3,0,0,0;")) << frame.toStdString();
    }
    {
        Brain brain;
        // The red key's mask of "0000" lights nothing, despite "1111" under the green key.
        brain.mapToLeds(0, "0000", 100);
        brain.ledPosition[brain.user(0) + "_" + brain.view.greenLedKey] = "1111";
        brain.led[brain.user(0) + "_" + brain.view.greenLedKey] = 100;
        EXPECT_TRUE(brain.tick({"n:1;"}).endsWith(RobotOutputFields::kDarkLeds))
            << "only the mask stored under the red LED's key counts";
    }
    {
        Brain brain;
        brain.mapToLeds(0, "1000", 100);
        brain.led[brain.user(0) + "_" + brain.view.redLedKey] = QStringLiteral("lots");
        QStringList skipped;
        // Drives composeLeds without a full tick: the spike goes straight into userNeuronValues
        // and updateSpikeLevels runs first, while skipped collects the entries that could not be
        // read.
        brain.out.userNeuronValues = {1, 0, 0, 0};
        C::updateSpikeLevels(brain.out);
        EXPECT_EQ(C::composeLeds(brain.out, brain.view, &skipped), RobotOutputFields::kDarkLeds);
        EXPECT_EQ(skipped.size(), 1) << "an unreadable percentage counts as 0 and is reported";
    }
}

// The type "Aux Motor" makes user neuron 0 drive the servo. The three frames fit a 0.15 step
// toward 255: 38.25, 70.76 and 98.4, shown rounded.
TEST(RobotOutputComposer, TheAuxServoApproachesItsTargetAndFallsBackToRest) {
    Brain brain;
    brain.types[brain.user(0)] = "Aux Motor";
    QStringList servo;
    for (int k = 0; k < 3; ++k) servo << brain.tick({"n:1;"}).section(';', 3, 3);
    EXPECT_EQ(servo, (QStringList{"a:38", "a:71", "a:98"}));

    brain.out.auxServoPosition = 100;
    // With no spike, the position falls from 100 back to rest.
    int ticks = 0;
    while (brain.out.auxServoPosition != 0.0 && ticks < 100) brain.tick({"n:0;"}), ++ticks;
    EXPECT_EQ(ticks, 38) << "10 % a tick, snapping to rest once within 2";

    // The mapped power of −600 becomes the target: −300 + (−600 + 300) × 0.15 = −345 stays in the
    // position, while the frame shows −255.
    brain.auxPower[brain.user(0)] = -600;
    brain.out.auxServoPosition = -300;
    EXPECT_EQ(brain.tick({"n:1;"}).section(';', 3, 3), "a:-255") << "the frame value is clamped";
    EXPECT_DOUBLE_EQ(brain.out.auxServoPosition, -300 + (-600 + 300) * 0.15) << "the position is not";

    Brain rest;
    // With rest at 90, one idle tick moves from 0 a tenth of the way: (90 − 0) × 0.1 = 9.
    rest.view.auxServoRestPosition = 90;
    rest.tick({"n:0;"});
    EXPECT_DOUBLE_EQ(rest.out.auxServoPosition, 9.0);
}

// The held right wheel goes out as the l item and the held left wheel as the r item. With no
// target, −120 and 80 decay to −108 and 72.
TEST(RobotOutputComposer, AFrameWithHeldWheelsReadsAsTheRobotExpects) {
    Brain brain;
    brain.out.rightWheelOutput = -120;
    brain.out.leftWheelOutput = 80;
    EXPECT_EQ(brain.tick({"x:0;"}), "l:-108;r:72;s:0;a:0;d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;")
        << "no target: both decay by a tenth";
    // formatMotorCommand takes l, r, s and a in frame order, so this is the undecayed frame.
    EXPECT_EQ(C::formatMotorCommand(-120, 80, 0, 0) + RobotOutputFields::kDarkLeds,
              "l:-120;r:80;s:0;a:0;d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");
    // After the reset, the next idle tick has nothing left to decay.
    C::resetCachedMotionOutputs(brain.out);
    EXPECT_EQ(motorItems(brain.tick({"x:0;"})), "l:0;r:0;s:0;a:0;");
}

// pauseRampFrame writes no a item. The caller scales the wheels, here by 0.6 a step, and values
// are floored: 43.2 shows as 43 and −43.2 as −44.
TEST(RobotOutputComposer, ThePauseRampScalesTheWheelsAndFadesTheLedsToDimGreen) {
    double l = 200, r = -200;
    QStringList wheels;
    for (int step = 1; step <= 9; ++step) {
        l *= 0.6, r *= 0.6;
        wheels << C::pauseRampFrame(l, r, RobotOutputFields::kDarkLeds, step).section(';', 0, 1);
    }
    EXPECT_EQ(wheels, (QStringList{"l:120;r:-120", "l:72;r:-72", "l:43;r:-44", "l:25;r:-26", "l:15;r:-16",
                                   "l:9;r:-10", "l:5;r:-6", "l:3;r:-4", "l:2;r:-3"}));
    // The channels fit a blend weighted by the step. At step 1, 255 × 0.9 = 229.5 → 229 and 128 ×
    // 0.9 = 115.2 → 115, while green rises to 2. At step 9 they are 25, 22 and 12.
    const QString leds = "d:0,255,0,128;d:1,0,0,0;";
    EXPECT_EQ(C::pauseRampFrame(0, 0, leds, 1), "l:0;r:0;s:0;d:0,229,2,115;d:1,0,2,0;");
    EXPECT_EQ(C::pauseRampFrame(0, 0, leds, 9), "l:0;r:0;s:0;d:0,25,22,12;d:1,0,22,0;");
    // "d:0,1,2" has only three values and "d:x,…" an unreadable index, so neither survives.
    EXPECT_EQ(C::pauseRampFrame(0, 0, "d:0,1,2;d:x,1,2,3;", 1), "l:0;r:0;s:0;") << "unreadable items are dropped";
    // An empty LED command falls back to the four dark LED items.
    EXPECT_EQ(C::pauseRampFrame(0, 0, "", 1), "l:0;r:0;s:0;" + RobotOutputFields::kDarkLeds);
}
