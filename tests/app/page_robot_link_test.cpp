/*
 * Tests the design page's robot link over a harness whose recording link the test controls. They
 * check how inbound version and telemetry frames update the session and engine inputs, how each
 * outbound frame is journalled, how the Wi‑Fi label is formed, and what a disconnect resets.
 * LinkedPage starts the page and lays out its canvas. Through it, ready() makes the link connect
 * and greet, frame() injects inbound text, and tick() feeds a simulation payload and then advances
 * the harness clock 16 ms. The process-wide neuronSize is saved when a LinkedPage is built and
 * restored when it is destroyed.
 */
#include <gtest/gtest.h>

#include "app/controllers/canvas_activity_flashes.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "tests/app/page_fakes.h"

// The page's robot link over a real session whose link the test plays: states,
// inbound frames, the one outbound road, the label, and the tick's flashes.

using namespace lv;
using Kind = RobotTransportMessage::Kind;

namespace {

// Paints nothing, so nodes added by addUser carry a view that draws nothing.
struct EmptyBox final : CanvasView {
    void paint(QPainter&, const QSizeF&) override {}
};

struct LinkedPage {
    // Read before the harness starts the page, because addUser overwrites this shared static and
    // the destructor must write the original back for later tests.
    int savedNeuronSize = DesignBrainPageStatics::instance().neuronSize;
    lvtest::PageHarness h;
    // Relies on h being declared above: members initialise in declaration order, so the harness
    // exists before start() is called on it.
    DesignBrainPageState& page = h.start();

    LinkedPage() {
        // Pumps the harness frames after layout so work queued by the layout has run before a test
        // begins.
        page._layOutCanvas(QSizeF(870, 600));
        h.frames.pump();
    }
    ~LinkedPage() { DesignBrainPageStatics::instance().neuronSize = savedNeuronSize; }
    RobotSessionController& session() { return *h.robot; }
    lvtest::RecordingRobotLink& link() { return *h.robotLink(); }
    // Tests that skip this call exercise the paths where the session is not ready.
    void ready() { link().connectAndGreet(); }
    void frame(const QString& text) { link().deliver(RobotTransportMessage::frame(text)); }
    // Marks the simulation as playing with an engine run begun, without a real engine, so ticks
    // take the playing path.
    void pretendPlaying() {
        (*page.services._simulationController)->setPlaying(true);
        (*page.services._simulationController)->beginEngineRun(5);
    }
    // Adds a 20x20 node at (300,300) typed "Quiet" and sets neuronSize to nodes.size() - 2, so the
    // count follows the canvas.
    NodePtr addUser() {
        auto& cc = *page.canvas.canvasController;
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                         QPointF(300, 300), QSizeF(20, 20));
        cc.nodes.push_back(node);
        page.document.neuronTypes->insert_or_assign(node->key.text(), "Quiet");
        DesignBrainPageStatics::instance().neuronSize = static_cast<int>(cc.nodes.size()) - 2;
        return node;
    }
    EdgePtr addEdge(const NodeKey& from, const NodeKey& to) {
        auto edge = std::make_shared<InfiniteCanvasEdge>(from, to);
        page.canvas.canvasController->edges.push_back(edge);
        return edge;
    }
    // The payload is handed over first so it is pending when the 16 ms clock step elapses.
    void tick(const QString& payload) {
        page.updateFromSimulation(payload);
        h.clock.advance(16);
    }
};

}  // namespace

// Only the version text counts as a robot message; the four telemetry frames are decoded and
// journalled but leave the count at 1.
TEST(PageRobotLink, VersionTextsAndTelemetryGoWhereTheyBelong) {
    LinkedPage p;
    p.ready();
    p.frame("V1.2.0");
    EXPECT_EQ(p.page.robotLink.robotMessageCount, 1);
    EXPECT_EQ(p.session().presentedFirmwareVersion(), "V1.2.0");
    auto inputs = DesignBrainPageStatics::instance().engineInputs();
    // Set to 3 first so the check below proves the D: frame overwrote the buffer.
    inputs->setDistance(3.0);
    p.frame("D:25;");
    EXPECT_EQ(inputs->distanceBufView().get(0), 25.0);
    p.frame("M:440,30;");
    EXPECT_EQ(inputs->microphoneBufView().get(0), 440.0);
    EXPECT_EQ(inputs->microphoneBufView().get(1), 30.0);
    // The leading space is tolerated, and the three digits set tap, motion and tilt in that order,
    // so 011 leaves only tap off.
    p.frame(" i:011");
    EXPECT_FALSE(p.session().imuTapActive);
    EXPECT_TRUE(p.session().imuMotionActive);
    EXPECT_TRUE(p.session().imuTiltActive);
    EXPECT_EQ(p.page.robotLink.robotMessageCount, 1) << "telemetry is not counted";
    EXPECT_TRUE(p.h.capture->robot.contains("rx D:25;"));
    EXPECT_EQ(p.h.capture->robot.filter("decoded ").size(), 4);

    p.link().deliver(RobotTransportMessage::control(Kind::restart));
    EXPECT_EQ(p.session().presentedFirmwareVersion(), "") << "shown only while connected";
}

TEST(PageRobotLink, ABatteryReadingRefreshesTheWifiNameOnlyWhileNotConnected) {
    LinkedPage p;
    p.ready();
    // Baseline of earlier wifi.name reads, so only reads caused by the battery frames are
    // compared.
    const int before = p.h.log->count("wifi.name");
    p.frame("B:700;");
    EXPECT_EQ(p.session().batteryPercent, 32);
    EXPECT_EQ(p.h.log->count("wifi.name"), before) << "connected: the name stands";
    p.link().deliver(RobotTransportMessage::control(Kind::disconnected));
    ASSERT_NE(p.session().presentedState(), RobotConnectionState::ready);
    // Here the battery reading comes as the fourth comma-separated value; 800 reads 66 %, as it
    // does in the B: form.
    p.frame("440,30,25,800");  // the link fell back to protocol 1
    EXPECT_EQ(p.session().batteryPercent, 66);
    EXPECT_EQ(p.h.log->count("wifi.name"), before + 1) << "not connected: the name is read again";
}

TEST(PageRobotLink, TelemetryRebuildsThePageOnlyWhenTheBatteryFigureShownChanges) {
    LinkedPage p;
    p.ready();
    // Counts every emission of changed, so any page rebuild caused by telemetry shows up.
    int rebuilds = 0;
    QObject::connect(&p.page, &DesignBrainPageState::changed, [&rebuilds] { ++rebuilds; });
    p.frame("B:800;");
    EXPECT_EQ(p.session().batteryPercent, 66);
    EXPECT_EQ(rebuilds, 1) << "80 % -> 66 %: the gauge changes";
    // A second of steady telemetry as the robot sends it; 801 reads 66 % too.
    for (int i = 0; i < 20; ++i) {
        // 800 and 801 both map to 66 %, so a raw change that keeps the percentage must not
        // rebuild.
        p.frame(i % 2 ? "B:801;" : "B:800;");
        p.frame("D:25;");
        p.frame("M:440,30;");
        p.frame(" i:000");
    }
    EXPECT_EQ(rebuilds, 1) << "nothing the page shows changed";
    p.frame("B:700;");
    EXPECT_EQ(p.session().batteryPercent, 32);
    EXPECT_EQ(rebuilds, 2);
}

TEST(PageRobotLink, TheLabelShowsTheRobotNetworkWithoutQuotes) {
    LinkedPage p;
    p.h.wifi->name = QStringLiteral("\"LumenVole-12\"");
    p.page._getWifiName();
    EXPECT_EQ(p.page.robotLink.wifiName, "LumenVole-12");
    // Before the link is ready the label shows a connecting text, not the name.
    EXPECT_EQ(p.page.robotLink.wifiStatusText, "Connecting to LumenVole...");
    p.ready();
    EXPECT_EQ(p.page.robotLink.wifiStatusText, "LumenVole-12");
    p.h.wifi->name = std::nullopt;
    p.page._getWifiName();
    EXPECT_EQ(p.page.robotLink.wifiStatusText, "LumenVole Connected!") << "no name: the standard text";
}

TEST(PageRobotLink, FramesAfterQuiescingAreNeitherRecordedNorDecoded) {
    LinkedPage p;
    p.ready();
    // Resolves the processor's quiesced value up front so _quiesceAndCapture completes at once.
    p.h.processor->quiesced.setValue();
    p.page._quiesceAndCapture();
    // Journal size after quiescing; the frame below must add nothing and leave the battery at its
    // starting 80 %.
    const auto recorded = p.h.capture->robot.size();
    p.frame("B:800;");
    EXPECT_EQ(p.h.capture->robot.size(), recorded);
    EXPECT_EQ(p.session().batteryPercent, 80);
}

TEST(PageRobotLink, EveryOutboundFrameIsJournalledWithItsFate) {
    LinkedPage p;
    // No ready() here: the control word is still journalled as tx and then refused, while v:1; is
    // transmitted.
    p.page.sendToRobot("DISCONNECT");
    EXPECT_EQ(p.h.capture->robot.mid(p.h.capture->robot.size() - 2),
              (QStringList{"tx DISCONNECT", "output DISCONNECT reason=transport_control_word_intercepted transmitted=no"}));
    p.page.sendToRobot("v:1;");
    EXPECT_EQ(p.h.capture->robot.last(), "output v:1; reason=- transmitted=yes");
}

TEST(PageRobotLink, TicksWithoutALinkOrWhilePausedSendNothing) {
    LinkedPage p;
    // One user neuron, so userNeuronValues holds exactly one entry.
    p.addUser();
    auto& queue = p.session().commandList;
    // Paused, so n:1 is not read and neither the command queue nor the link gets anything.
    p.tick("n:1;lf:50;");
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(p.page.robotLink.userNeuronValues, std::vector<int>{0}) << "paused: no spikes read";
    EXPECT_TRUE(p.link().sent.isEmpty());

    p.pretendPlaying();
    // Closing the link while playing: the journal shows lf:50 composed as r:50 with dark LEDs,
    // marked transport_unavailable and not sent.
    p.page.robotLink.isRobotLinkOpen = false;
    p.tick("lf:50;");
    EXPECT_TRUE(p.link().sent.isEmpty());
    EXPECT_EQ(p.h.capture->robot.last(),
              "output l:0;r:50;s:0;a:0;d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0; reason=transport_unavailable transmitted=no");
}

TEST(PageRobotLink, ADisconnectedRobotResetsThePlayScreen) {
    LinkedPage p;
    p.ready();
    // Puts the play screen in non-default states so the disconnect's reset of each field can be
    // seen.
    p.page.play.livePinNeuronIndex = 4;
    p.page.play.pauseButtonShown = true;
    p.page.dropZones.brainDrawingAssets["activeBg"] = "assets/bg/BrainDrawings/BrainFullGrey.svg";
    p.page.canvas.canvasController->selectionEnabled = false;
    p.link().deliver(RobotTransportMessage::control(Kind::disconnected));
    EXPECT_FALSE(p.page.robotLink.isRobotLinkOpen);
    EXPECT_EQ(p.page.play.livePinNeuronIndex, -1);
    EXPECT_FALSE(p.page.play.pauseButtonShown);
    EXPECT_EQ(p.page.dropZones.brainDrawingAssets["activeBg"], "assets/bg/BrainDrawings/BrainFullBlack.svg");
    EXPECT_TRUE(p.page.canvas.canvasController->selectionEnabled);
    ASSERT_TRUE(p.page.canvas.canvasController->nuclei);
    // Thirteen nuclei on a page with no user neurons, which the tick test relies on when it
    // indexes nucleus 13.
    EXPECT_EQ(p.page.canvas.canvasController->nuclei->size(), 13u);
    EXPECT_TRUE(p.h.capture->robot.contains("state disconnected"));
}

TEST(CanvasActivityFlashes, SensorRangesAndNoteBands) {
    using namespace CanvasActivityFlashes;
    // lit holds the function's answer; std::nullopt means limits that could not be parsed.
    struct Case {
        const char* name;
        std::optional<bool> lit;
        std::optional<bool> expected;
    };
    const QVariant none;
    // With no limits, distance lights at 1 and 7.9 but not at 0 or 8 (lower bound inclusive, upper
    // exclusive); mode 0 lights below 800, mode 1 at 200 but not 1000, and modes 2 and 5 never
    // light.
    const Case cases[] = {
        {"distance 0, default", distanceFlashes(0, std::nullopt), false},
        {"distance 1, default", distanceFlashes(1, std::nullopt), true},
        {"distance 7.9, default", distanceFlashes(7.9, std::nullopt), true},
        {"distance 8, default", distanceFlashes(8, std::nullopt), false},
        {"distance 1, 1_@_8", distanceFlashes(1, QVariant("1_@_8")), true},
        {"distance 8, 1_@_8", distanceFlashes(8, QVariant("1_@_8")), false},
        {"distance, unreadable limits", distanceFlashes(3, QVariant("a_@_8")), std::nullopt},
        {"frequency 799", microphoneFlashes(0, 799, std::nullopt), true},
        {"frequency 800", microphoneFlashes(0, 800, std::nullopt), false},
        {"volume 200", microphoneFlashes(1, 200, std::nullopt), true},
        {"volume 1000", microphoneFlashes(1, 1000, std::nullopt), false},
        {"frequency with limits", microphoneFlashes(0, 150, QVariant("100_@_200")), true},
        {"tone A at 440", microphoneFlashes(2, 440, QVariant("9_@_0")), true},
        {"tone A at 220", microphoneFlashes(2, 220, QVariant("9_@_0")), true},
        {"tone A at 470", microphoneFlashes(2, 470, QVariant("9_@_0")), false},
        {"tone 15 is B", microphoneFlashes(2, 247, QVariant("15_@_0")), true},
        {"tone x is C", microphoneFlashes(2, 130.8, QVariant("x_@_0")), true},
        {"tone without limits", microphoneFlashes(2, 440, std::nullopt), false},
        {"mode 5 without limits", microphoneFlashes(5, 440, std::nullopt), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lit, c.expected) << c.name;

    const auto& bands = noteBands();
    // Fixed values pin the band table, so any change in how the bands are computed fails here.
    EXPECT_DOUBLE_EQ(bands[0][0].lo, 127.089);
    EXPECT_DOUBLE_EQ(bands[0][4].hi, 2154.33);
    EXPECT_DOUBLE_EQ(bands[9][1].lo, 427.474);
    EXPECT_DOUBLE_EQ(bands[9][1].hi, 452.893);
    EXPECT_DOUBLE_EQ(bands[9][3].lo, 1709.9);
    EXPECT_DOUBLE_EQ(bands[11][4].hi, 4066.84);
    EXPECT_DOUBLE_EQ(bands[11][0].hi, bands[0][1].lo) << "B's band ends where the next octave's C begins";
}

TEST(PageRobotLink, ATickWithPayloadsFlashesSensorEdgesAndSpikingNuclei) {
    LinkedPage p;
    p.ready();
    auto user = p.addUser();
    p.page.initializeNucleus();
    auto& cc = *p.page.canvas.canvasController;
    // Links the distance sensor node to the user and maps the edge's connection key, so the tick
    // treats this edge as a distance edge.
    const NodeKey distanceNode = p.page.fixedNodes.nodeDistanceSensor->key;
    auto edge = p.addEdge(distanceNode, user->key);
    auto map = std::make_shared<CanvasValueMap>();
    (*map)[edge->connectionKey()] = 0;
    cc.setMapDistanceNeuron(map);
    auto inputs = DesignBrainPageStatics::instance().engineInputs();
    p.pretendPlaying();

    // 5 lies inside the default range, so this tick stamps the edge with the current clock.
    inputs->setDistance(5);
    p.tick("n:1;");
    const std::int64_t stamp = edge->flashStamp;
    EXPECT_EQ(stamp, p.h.clock.nowMs()) << "5 cm lies in the default 1..8";
    // Index 13 is the first past the 13 nuclei a page without user neurons has, so it belongs to
    // the added user.
    auto* nucleus = dynamic_cast<Nucleus*>((*cc.nuclei)[13].get());
    ASSERT_TRUE(nucleus);
    EXPECT_EQ(nucleus->spikeState, 1);
    // Read only if a notifier exists at index 13; -1 skips the later comparison.
    const std::int64_t repaints = p.page.engine.neuronSpikeNotifiers.size() > 13
                                      ? p.page.engine.neuronSpikeNotifiers[13]->value()
                                      : -1;

    // The next tick comes only 16 ms later, too soon to restamp; after 32 ms more and another tick
    // the nucleus is restamped.
    inputs->setDistance(9);
    p.tick("n:1;");
    EXPECT_EQ(edge->flashStamp, stamp) << "9 cm does not flash";
    EXPECT_EQ(nucleus->lastSpikeMs, stamp) << "restamped only after more than 33 ms";
    p.h.clock.advance(32);
    p.tick("n:1;");
    EXPECT_EQ(nucleus->lastSpikeMs, p.h.clock.nowMs());

    // With the edge's own limits, the unchanged distance of 9 now flashes.
    p.page.document.mapDistanceLimitNeuron[edge->connectionKey()] = "8_@_10";
    p.tick("n:0;");
    EXPECT_EQ(edge->flashStamp, p.h.clock.nowMs()) << "the edge's own limits";
    EXPECT_EQ(nucleus->spikeState, -1) << "set back once it stopped spiking";
    if (repaints >= 0) {
        EXPECT_NE(p.page.engine.neuronSpikeNotifiers[13]->value(), repaints);
    }

    // While the canvas animates, sensor flashes are skipped even though 96 ms have passed.
    cc.isAnimating = true;
    const std::int64_t before = edge->flashStamp;
    p.h.clock.advance(96);
    p.tick("n:1;");
    EXPECT_EQ(edge->flashStamp, before) << "no sensor flashes while the canvas animates";
    EXPECT_EQ(nucleus->spikeState, 1) << "the nucleus still takes its state";
}

