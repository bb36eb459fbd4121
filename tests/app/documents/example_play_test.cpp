#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QThread>
#include <climits>
#include <iostream>
#include <map>
#include <set>

#include "app/components/mjpeg_view.h"
#include "app/controllers/image_preprocessor.h"
#include "app/features/live_panel/live_camera_preview_stack.h"
#include "app/features/live_panel/live_panel_body_widgets.h"
#include "app/features/live_panel/live_panel_builder.h"
#include "app/features/live_panel/live_panel_layers.h"
#include "core/foundation/assets.h"
#include "engine/engine_runtime.h"
#include "tests/app/documents/document_page.h"
#include "tests/robot/link_fixture.h"
#include "tests/support/screenshot.h"

// Each example brain played for a few seconds on the real engine against the
// simulated robot on loopback, its telemetry changed the way the example's
// description promises to answer: what reaches the robot must be that answer.

using namespace lv;

namespace {

// One command frame as the robot received it.
struct RobotFrame {
    int left = 0, right = 0, speaker = 0;
    std::array<int, 4> ledSum{};  // red + green + blue of each LED
    std::array<int, 4> green{};
    bool anyLed() const { return ledSum[0] + ledSum[1] + ledSum[2] + ledSum[3] > 0; }
    // Some LED shows green and none another colour.
    bool litGreenOnly() const {
        bool green = false;
        for (int i = 0; i < 4; ++i) {
            if (ledSum[i] != this->green[i]) return false;
            green = green || this->green[i] > 0;
        }
        return green;
    }
};

std::optional<RobotFrame> parseFrame(const QString& text) {
    static const QRegularExpression drive(QStringLiteral(R"(^l:(-?\d+);r:(-?\d+);s:(\d+);a:-?\d+;)"));
    static const QRegularExpression led(QStringLiteral(R"(d:(\d),(\d+),(\d+),(\d+);)"));
    const auto match = drive.match(text);
    if (!match.hasMatch()) return std::nullopt;
    RobotFrame frame;
    frame.left = match.captured(1).toInt();
    frame.right = match.captured(2).toInt();
    frame.speaker = match.captured(3).toInt();
    for (auto it = led.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int index = m.captured(1).toInt();
        if (index < 0 || index > 3) continue;
        frame.ledSum[index] = m.captured(2).toInt() + m.captured(3).toInt() + m.captured(4).toInt();
        frame.green[index] = m.captured(3).toInt();
    }
    return frame;
}

lvtest::PageHarness::Options linkedTo(const sim::SimulatedRobot& robot) {
    lvtest::PageHarness::Options options;
    options.realEngine = true;
    options.robotUrl = QUrl(robot.webSocketUrl());
    options.robotLinkSettings = lvtest::fastLinkSettings();
    return options;
}

// The time the engine has simulated: a window of the brain's play is measured
// in what the brain did, which a busy machine slows down along with everything
// else, rather than in time that passed.
std::int64_t engineMs() { return engine::EngineRuntime::instance().simulatedMs(); }

sim::RobotSettings telemetryAt50Hz() {
    sim::RobotSettings settings;
    settings.telemetryHz = 50;
    return settings;
}

struct ExamplePlayer {
    std::unique_ptr<sim::SimulatedRobot> robot = lvtest::startRobot(telemetryAt50Hz());
    lvtest::StaticsGuard guard;
    lvtest::PageHarness h{linkedTo(*robot)};
    DesignBrainPageState& page = h.start();

    ExamplePlayer() {
        page._layOutCanvas(QSizeF(1200, 800));
        h.frames.pump();
    }
    ~ExamplePlayer() {
        // The panel's views read the page: they go first.
        delete livePanel;
        page.dispose();
        QCoreApplication::processEvents();
    }
    sim::Telemetry& telemetry() { return robot->settings().telemetry; }
    std::string diagnosis() const {
        std::string text;
        const auto list = [&text](const char* name, const AnyMap& map) {
            text += std::string(name) + ":";
            for (const auto& [key, value] : map) text += " " + (key + "=" + value.toString()).toStdString();
            text += "\n";
        };
        list("leds", page.document.mapLedNeuron);
        list("positions", page.document.mapLedNeuronPosition);
        list("microphone types", page.document.mapMicrophoneTypeNeuron);
        list("microphone limits", page.document.mapMicrophoneLimitNeuron);
        text += "levels:";
        for (double level : page.robotLink.userNeuronLevels) text += " " + std::to_string(level);
        if (const EngineBuffers* buffers = lvtest::realEngineBuffers(page))
        {
            text += "\nmicrophone input: " + std::to_string(buffers->microphoneBufView().get(0)) + ", " +
                    std::to_string(buffers->microphoneBufView().get(1));
            const int n = DesignBrainPageStatics::instance().neuronSize;
            for (int m = 0; m < n; ++m)
                if (buffers->neuronMicrophoneBufView().get(m) >= 0)
                    text += "\nneuron " + std::to_string(m) + " hears: mode " +
                            std::to_string(buffers->microphoneTypeBufView().get(m)) + " from " +
                            std::to_string(buffers->microphoneMinLimitBufView().get(m)) + " to " +
                            std::to_string(buffers->microphoneMaxLimitBufView().get(m));
        }
        return text;
    }

    // Runs the page on its 16 ms tick, against the wall clock the engine runs on.
    void run(int ms) {
        QElapsedTimer wall;
        wall.start();
        qint64 ticked = 0;
        while (wall.elapsed() < ms) {
            for (; ticked + 16 <= wall.elapsed(); ticked += 16) {
                h.clock.advance(16);
                h.frames.pump();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }
    bool open(const QString& example) {
        const QString file = assetPath("assets/example brains/" + example + ".brain");
        auto loaded = page.selectSavedBrain(example, file);
        for (int k = 0; k < 200 && !loaded.isFinished(); ++k) run(10);
        run(300);
        return loaded.isFinished() && loaded.hasValue() && loaded.value();
    }
    bool play() {
        if (!lvtest::waitUntil([&] { return h.robot->transportState() == RobotConnectionState::ready; })) return false;
        page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
        run(1300);
        return (*page.services._simulationController)->isPlaying();
    }
    // Plays on until the robot receives a frame that `answer` holds for. The
    // bound only stops a test whose answer never comes.
    bool playUntil(bool (*answer)(const RobotFrame&)) {
        const QDeadlineTimer bound(lvtest::kLinkWaitMs);
        while (!bound.hasExpired())
            for (const auto& frame : framesDuring(100))
                if (answer(frame)) return true;
        return false;
    }
    // Plays on until `count` frames in a row hold `holds` while the engine
    // simulated at least `simulatedMs`: a pause of the engine on a busy
    // machine, or frames bunched between two of its steps, never pass for a
    // settled brain.
    bool settlesOn(bool (*holds)(const RobotFrame&), int count, int simulatedMs) {
        const QDeadlineTimer bound(lvtest::kLinkWaitMs);
        int inARow = 0;
        std::int64_t from = engineMs();
        while (!bound.hasExpired()) {
            for (const auto& frame : framesDuring(100)) {
                if (!holds(frame)) {
                    inARow = 0;
                    from = engineMs();
                } else if (++inARow >= count && engineMs() - from >= simulatedMs) {
                    return true;
                }
            }
        }
        return false;
    }
    // The frames the robot receives until it has `count` of them and the
    // engine simulated at least `simulatedMs` (or the bound passed).
    std::vector<RobotFrame> framesOver(int count, int simulatedMs) {
        const QDeadlineTimer bound(lvtest::kLinkWaitMs);
        const std::int64_t from = engineMs();
        std::vector<RobotFrame> frames;
        while (!bound.hasExpired() && (std::ssize(frames) < count || engineMs() - from < simulatedMs)) {
            const auto more = framesDuring(100);
            frames.insert(frames.end(), more.begin(), more.end());
        }
        return frames;
    }
    // The frames the robot receives while the page plays on for `ms`.
    std::vector<RobotFrame> framesDuring(int ms) {
        robot->clearLog();
        run(ms);
        std::vector<RobotFrame> frames;
        for (const auto& record : robot->frameLog())
            if (const auto frame = parseFrame(record.text)) frames.push_back(*frame);
        return frames;
    }
    void key(QEvent::Type type, Qt::Key key, const QString& text) {
        h.host->pressKey(QKeyEvent(type, key, Qt::NoModifier, text));
    }

    // The robot's camera wired as the application wires it: its stream at the
    // simulated robot, each frame through the page's own preprocessor (the
    // harness's is a recording stand-in) to the colour finder.
    void watchCamera() {
        page.robotLink.cameraStreamUrl = QStringLiteral("http://127.0.0.1:%1/stream").arg(robot->streamPort());
        page.services.processor = std::make_shared<ImagePreprocessor>();
        page.services.mjpegComponent = page._createMjpegComponent();
    }
    // The play screen's live panel, whose camera view opens the stream; true
    // once it shows frames.
    bool showLivePanel() {
        livePanel = page._buildLivePanel(QSizeF(1200, 800), [] {});
        const MjpegView* stream = page.livePanelBuilder().stream();
        for (int k = 0; k < 100 && stream && stream->framesShown() < 3; ++k) run(50);
        return stream && stream->framesShown() >= 3;
    }

    PersistentLivePanelSubtree* livePanel = nullptr;
};

// What the robot was told, for a failure message: each distinct command and how often.
std::string describe(const std::vector<RobotFrame>& frames) {
    std::map<std::string, int> seen;
    for (const auto& f : frames)
        ++seen["l:" + std::to_string(f.left) + " r:" + std::to_string(f.right) + " s:" + std::to_string(f.speaker) +
               (f.anyLed() ? " lit" : "")];
    std::string text = std::to_string(frames.size()) + " frames:";
    for (const auto& [command, count] : seen) text += " [" + command + "] x" + std::to_string(count);
    return text;
}

// The robot's right motor is mounted mirrored: "l:" carries the right side
// (backward minus forward), "r:" the left side (forward minus backward).
bool ahead(const RobotFrame& f) { return f.left < 0 && f.right > 0 && std::abs(f.left + f.right) <= 30; }
bool backwards(const RobotFrame& f) { return f.left > 0 && f.right < 0 && std::abs(f.left + f.right) <= 30; }
// One side slower than the other, or the two sides opposed.
bool turning(const RobotFrame& f) { return std::abs(f.left + f.right) > 30; }
// Forward on one side at least, and faster on the right (a turn to the left) or the left.
bool forwardTurningLeft(const RobotFrame& f) { return f.left <= 0 && f.right >= 0 && f.left + f.right < -30; }
bool forwardTurningRight(const RobotFrame& f) { return f.left <= 0 && f.right >= 0 && f.left + f.right > 30; }
bool moving(const RobotFrame& f) { return f.left != 0 || f.right != 0; }

bool stillAndDark(const RobotFrame& f) { return !moving(f) && !f.anyLed(); }
bool still(const RobotFrame& f) { return !moving(f); }

// A window of play long enough to judge an answer by: about two seconds of
// the page's 16 ms tick at the robot, and two seconds the engine simulated.
constexpr int kWindowFrames = 120;
constexpr int kWindowMs = 2000;

template <class Predicate>
int countOf(const std::vector<RobotFrame>& frames, Predicate predicate) {
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), predicate));
}

}  // namespace

TEST(ExamplePlay, ObstacleAvoiderDrivesAheadAndTurnsWhenSomethingComesClose) {
    ExamplePlayer p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.open("Obstacle Avoider"));
    p.telemetry().distanceCm = 150;
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(p.playUntil(ahead)) << "it drives ahead";
    const auto far = p.framesOver(kWindowFrames, kWindowMs);
    EXPECT_GT(countOf(far, ahead), countOf(far, moving) * 3 / 4) << "it drives ahead; " << describe(far);
    EXPECT_EQ(countOf(far, turning), 0) << describe(far);

    p.telemetry().distanceCm = 4;
    ASSERT_TRUE(p.playUntil(turning)) << "it turns away";
    const auto near = p.framesOver(kWindowFrames, kWindowMs);
    EXPECT_GT(countOf(near, turning), countOf(near, moving) / 4) << "it turns away; " << describe(near);
}

// The microphone link must survive the fresh run's upload for the clap to be
// heard; the failure message lists the engine's microphone cells.
TEST(ExamplePlay, ClapLightsFlashesAtALoudSoundOnly) {
    ExamplePlayer p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.open("Clap Lights"));
    p.telemetry().micVolume = 30;
    ASSERT_TRUE(p.play());
    const auto quiet = p.framesOver(kWindowFrames, kWindowMs);
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(countOf(quiet, [](const RobotFrame& f) { return f.anyLed(); }), 0) << "dark in a quiet room" << describe(quiet);

    p.telemetry().micVolume = 4000;  // a clap
    EXPECT_TRUE(p.playUntil([](const RobotFrame& f) { return f.anyLed(); })) << "the lights flash\n" << p.diagnosis();
}

TEST(ExamplePlay, RemoteDriverDrivesForwardOnWAndBackOnS) {
    ExamplePlayer p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.open("Remote Driver"));
    ASSERT_TRUE(p.play());
    const auto idle = p.framesDuring(1000);
    EXPECT_EQ(countOf(idle, [](const RobotFrame& f) { return f.left != 0 || f.right != 0; }), 0) << "still without a key" << describe(idle);

    // A loaded machine delays the first drive: the window is measured from
    // when the key took effect, and that must still come within a bound.
    p.key(QEvent::KeyPress, Qt::Key_W, "w");
    ASSERT_TRUE(p.playUntil(ahead)) << "W never drove forward";
    const auto forward = p.framesDuring(1500);
    p.key(QEvent::KeyRelease, Qt::Key_W, "w");
    EXPECT_GT(countOf(forward, ahead), static_cast<int>(forward.size()) / 2) << describe(forward);
    EXPECT_EQ(countOf(forward, backwards), 0) << describe(forward);

    p.framesDuring(1000);
    p.key(QEvent::KeyPress, Qt::Key_S, "s");
    ASSERT_TRUE(p.playUntil(backwards)) << "S never drove backwards";
    const auto back = p.framesDuring(1500);
    p.key(QEvent::KeyRelease, Qt::Key_S, "s");
    EXPECT_GT(countOf(back, backwards), static_cast<int>(back.size()) / 2) << describe(back);
    EXPECT_EQ(countOf(back, ahead), 0) << describe(back);
}

TEST(ExamplePlay, SingingRobotPlaysANoteAndAHigherOneAnswers) {
    ExamplePlayer p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.open("Singing Robot"));
    ASSERT_TRUE(p.play());
    // The busy neuron fires when its noise lets it: on a crowded machine the
    // song may take a few seconds longer to start.
    std::vector<RobotFrame> song;
    std::set<int> notes;
    for (int second = 0; second < 10 && notes.size() < 2; ++second) {
        for (const auto& f : p.framesDuring(1000)) {
            song.push_back(f);
            if (f.speaker > 0) notes.insert(f.speaker);
        }
    }
    ASSERT_GE(notes.size(), 2u) << "two notes; " << describe(song);
}

// The chaser watches for green through the robot's camera, the real stream,
// decoder and colour finder: a green card across the middle of the picture
// draws it straight on, one to a side turns it that way, it lights green
// while it sees one; a bare wall or a card of another colour leave it still
// and dark. On a loaded machine many frames carry stopped wheels between
// two drives, so the direction is judged on the frames that move.
TEST(ExamplePlay, ColourChaserTurnsTowardsAGreenCardAndDrivesAtIt) {
    using Place = sim::CameraCard::Place;
    ExamplePlayer p;
    ASSERT_TRUE(p.robot);
    auto& camera = p.robot->camera().settings();
    camera.framesPerSecond = 20;
    camera.wall = true;
    p.watchCamera();
    ASSERT_TRUE(p.open("Colour Chaser"));
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(p.showLivePanel()) << "the robot's camera streams";

    const QColor green(40, 190, 70), red(220, 40, 40);
    struct Case {
        const char* scene;
        std::optional<sim::CameraCard> card;
        bool (*answer)(const RobotFrame&);  // null: still and dark
    };
    const Case cases[] = {
        {"a bare wall", std::nullopt, nullptr},
        {"a green card on the left", sim::CameraCard::at(green, Place::left), forwardTurningLeft},
        {"a green card on the right", sim::CameraCard::at(green, Place::right), forwardTurningRight},
        {"a green card ahead", sim::CameraCard::at(green, Place::middle), ahead},
        {"a red card ahead", sim::CameraCard::at(red, Place::middle), nullptr},
    };
    for (const Case& c : cases) {
        camera.cards.clear();
        if (c.card) camera.cards.append(*c.card);
        // Until the brain has seen the new scene: the last one's drive and lights fade.
        EXPECT_TRUE(c.answer ? p.playUntil(c.answer) : p.settlesOn(stillAndDark, 30, kWindowMs / 4))
            << c.scene << ": never answered";
        auto seen = p.framesOver(kWindowFrames, kWindowMs);
        ASSERT_FALSE(seen.empty()) << c.scene;
        if (!c.answer) {
            EXPECT_EQ(countOf(seen, [](const RobotFrame& f) { return moving(f) || f.anyLed(); }), 0)
                << c.scene << ": still and dark; " << describe(seen);
            continue;
        }
        for (int more = 0; more < 3 && countOf(seen, moving) < 20; ++more) {
            const auto later = p.framesOver(kWindowFrames, kWindowMs);
            seen.insert(seen.end(), later.begin(), later.end());
        }
        const int moved = countOf(seen, moving);
        EXPECT_GE(moved, 10) << c.scene << "; " << describe(seen);
        EXPECT_GT(countOf(seen, c.answer), moved * 3 / 4) << c.scene << "; " << describe(seen);
        EXPECT_GT(countOf(seen, [](const RobotFrame& f) { return f.litGreenOnly(); }), moved / 2)
            << c.scene << ": lights up green; " << describe(seen);
    }
}

// The chaser drives at a green card ahead; then its camera dies, its stream
// silent (the robot hangs) or cut off. Once the page tells the camera is gone
// (its own silence timer, or the stream's error) the eyes' inputs are clear, the panel shows no target on a picture marked as
// not live, and the wheels stop: the brain no longer chases what it last saw.
// A silent camera that speaks again brings the chase back.
TEST(ExamplePlay, ColourChaserStopsChasingWhenItsCameraFallsSilentOrIsCut) {
    using Place = sim::CameraCard::Place;
    struct Case {
        const char* death;
        void (*kill)(sim::SimulatedRobot&);
        bool comesBack;
    };
    const Case cases[] = {
        {"the camera falls silent", [](sim::SimulatedRobot& r) { r.camera().settings().frozen = true; }, true},
        {"the camera is cut", [](sim::SimulatedRobot& r) { r.camera().dropViewers(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.death);
        ExamplePlayer p;
        ASSERT_TRUE(p.robot);
        auto& camera = p.robot->camera().settings();
        camera.framesPerSecond = 20;
        camera.wall = true;
        camera.cards = {sim::CameraCard::at(QColor(40, 190, 70), Place::middle)};
        p.watchCamera();
        ASSERT_TRUE(p.open("Colour Chaser"));
        ASSERT_TRUE(p.play());
        ASSERT_TRUE(p.showLivePanel()) << "the robot's camera streams";
        const EngineBuffers* buffers = lvtest::realEngineBuffers(p.page);
        ASSERT_TRUE(buffers);
        // Every eye input of every user neuron, and the colours' scores.
        std::string seenAt;
        const auto sight = [&] {
            double most = 0;
            const auto look = [&](const BufView<double>& view, int from, int to, const char* name) {
                for (int i = from; i < std::min(to, view.length()); ++i)
                    if (std::abs(view.get(i)) > most)
                        most = std::abs(view.get(i)), seenAt = name + std::to_string(i);
            };
            look(buffers->visualInputBufView(), 13 * 80, INT_MAX, "visual input ");
            look(buffers->visPrefsValsBufView(), 0, 6, "colour score ");
            return most;
        };
        // A crowded machine can hold the stream up past the page's silence
        // timer, which blinds the eyes until the next frame: the chase counts
        // once it drives ahead with the card in sight.
        const auto chases = [&] {
            const QDeadlineTimer bound(lvtest::kLinkWaitMs);
            while (!bound.hasExpired())
                if (p.playUntil(ahead) && sight() > 0.0) return true;
            return false;
        };
        ASSERT_TRUE(chases()) << "it chases the card";

        const MjpegView* stream = p.page.livePanelBuilder().stream();
        const LiveCameraPreviewStack* preview = p.page.livePanelBuilder().cameraColumn()->preview();
        c.kill(*p.robot);
        // Measured on the page's own clock from the last frame the view showed.
        int shown = stream->framesShown();
        std::int64_t lastFrameAt = p.h.clock.nowMs();
        std::optional<std::int64_t> blindAt;
        // Each step at least one 16 ms tick of the page's clock.
        for (int step = 0; step < 100 && !blindAt; ++step) {
            p.run(40);
            if (stream->framesShown() != shown) shown = stream->framesShown(), lastFrameAt = p.h.clock.nowMs();
            if (sight() == 0.0) blindAt = p.h.clock.nowMs();
            // The page tells a dead camera by its own silence timer or the
            // stream's error; from then on the eyes must see nothing.
            else EXPECT_FALSE(p.page._isCameraStreamDegraded()) << "the eyes still see " << sight() << " at " << seenAt;
        }
        ASSERT_TRUE(blindAt) << "the eyes still see " << sight() << " at " << seenAt;
        EXPECT_TRUE(p.page._isCameraStreamDegraded());
        std::cout << "[ measure ] " << c.death << ": eyes clear " << *blindAt - lastFrameAt
                  << " ms after the last frame shown\n";
        p.run(100);
        EXPECT_TRUE(stream->isStale() || stream->showsError()) << "the picture is not shown as live";
        EXPECT_TRUE(preview->inputs().dots.empty());
        EXPECT_TRUE(preview->inputs().markers.empty());
        lvtest::saveScreenshot(*p.page.livePanelBuilder().cameraColumn(),
                               QStringLiteral("colour_chaser_camera_%1").arg(c.comesBack ? "silent" : "cut"));

        // Stopped: a run of frames without one that moves while the engine
        // stepped on. A single stop frame, or a run while the engine stood
        // still, is not enough: on a crowded machine the page stops the robot
        // while the engine is held up, and the drive's last, fading steps
        // come after it.
        const auto stopped = [&p] { return p.settlesOn(still, 30, kWindowMs / 4); };
        // A part already on its way when the camera went quiet may still be
        // shown late, and a real frame is chased: the window counts only once
        // no frame came during it.
        decltype(p.framesDuring(0)) after;
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_TRUE(stopped()) << "the wheels stop";
            const int shownBefore = stream->framesShown();
            after = p.framesOver(kWindowFrames * 3 / 4, kWindowMs * 3 / 4);
            if (stream->framesShown() == shownBefore) break;
        }
        EXPECT_FALSE(after.empty());
        EXPECT_EQ(countOf(after, moving), 0) << "nothing drives the wheels now; " << describe(after);
        EXPECT_EQ(sight(), 0.0);

        if (!c.comesBack) continue;
        camera.frozen = false;
        EXPECT_TRUE(chases()) << "the next frames bring the chase back";
        EXPECT_FALSE(stream->isStale());
    }
}
