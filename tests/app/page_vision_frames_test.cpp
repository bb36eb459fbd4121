/*
 * Checks camera frames and detections through the page into the real engine's visual inputs.
 * ImagePreprocessor shows each JPEG unchanged and checks colour in the background, one check at a
 * time, signalled by isColorCheckBusy. A finished check writes clamped area values into visual
 * slots. Detector results reach the same slots through the page's result handler. VisionPage
 * builds the page with two user neurons and resets the shared statics when it is destroyed; the
 * tests cover quiescing the hook and a simulated robot's live stream.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "app/components/mjpeg_view.h"
#include "app/controllers/image_preprocessor.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/app/page_fakes.h"
#include "tests/robot_sim/sim_fixture.h"
#include "tests/support/wait_for.h"

// Camera frames through the page's frame hook and detections through its
// result handler, into the real engine's visual inputs.

using namespace lv;

namespace {

// Visual target indices shared with the engine: 4 is the red colour slot, 7 the object label.
constexpr int kRed = 4;
constexpr int kCat = 7;  // the test package's one object label

// A 320×240 grey JPEG at quality 90 with a 40×40 red square whose left edge is at the given
// column, 90 px from the top.
QByteArray frameWithRedAt(int left) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(100, 100, 100));
    QPainter(&image).fillRect(QRect(left, 90, 40, 40), QColor(225, 20, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// A page on the real engine with two user neurons, each seen by the left eye.
struct VisionPage {
    // Declared first, so it is destroyed last, after the harness and page. It puts back the neuron
    // count and clears the maps, busy flags and last frame held in the statics.
    struct Restore {
        DesignBrainPageStatics& s = DesignBrainPageStatics::instance();
        int neuronSize = s.neuronSize;
        ~Restore() {
            s.neuronSize = neuronSize;
            s.mapSensoryNeuron->clear();
            s.mapAreaSize->clear();
            s.isColorCheckBusy = s.isDetectorBusy = false;
            s.prevFrame.clear();
        }
    } restore;
    lvtest::PageHarness h{{.realEngine = true}};
    DesignBrainPageState& page = h.start();
    std::vector<NodePtr> neurons;

    VisionPage() {
        page._layOutCanvas(QSizeF(870, 600));
        auto& cc = *page.canvas.canvasController;
        for (int k = 0; k < 2; ++k) {
            auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                             QPointF(300, 300 + 40 * k), QSizeF(20, 20));
            cc.nodes.push_back(node);
            page.document.neuronTypes->insert_or_assign(node->id(), "Quiet");
            neurons.push_back(node);
        }
        // Two canvas nodes are left out of the count, so the two new neurons take engine indices
        // 13 and 14.
        DesignBrainPageStatics::instance().neuronSize = static_cast<int>(cc.nodes.size()) - 2;
        page.initNativeC(false);
    }
    QString eyeEdge(int k) const {
        // The left eye sensor's key, an underscore, then the neuron id: the key the sensory and
        // area maps use.
        return DesignBrainPageStatics::instance().nodeLeftEyeSensor()->key.text() + "_" + neurons[k]->id();
    }
    void see(int k, int target, const QString& area) {
        auto& s = DesignBrainPageStatics::instance();
        s.mapSensoryNeuron->insert_or_assign(eyeEdge(k), target);
        s.mapAreaSize->insert_or_assign(eyeEdge(k), area);
    }
    double visual(int k, int target) const {
        // Each neuron has 80 visual slots; neuron k is engine index 13 + k.
        return lvtest::realEngineBuffers(page)->visualInputBufView()[(13 + k) * 80 + target];
    }
};

}  // namespace

TEST(PageVisionFrames, ARedPatchDrivesTheNeuronWhoseEyeAreaHoldsIt) {
    VisionPage v;
    v.see(0, kRed, "Left_@_1_@_160");
    v.see(1, kRed, "Right_@_161_@_320");
    auto& statics = DesignBrainPageStatics::instance();
    ImagePreprocessor hook;

    const QByteArray frame = frameWithRedAt(40);
    // The first frame starts a check and is returned unchanged.
    EXPECT_EQ(hook.process(frame), frame) << "the view shows the frame as it came";
    EXPECT_TRUE(statics.isColorCheckBusy);
    const QByteArray second = frameWithRedAt(200);
    // A frame arriving while a check runs is shown and stored as prevFrame, but not checked.
    EXPECT_EQ(hook.process(second), second) << "shown, not checked, while a check runs";
    EXPECT_EQ(statics.prevFrame, second);
    ASSERT_TRUE(lvtest::waitFor([&] { return !statics.isColorCheckBusy; }));

    // Only the left area holds the patch; its value is clamped to 50.
    EXPECT_EQ(v.visual(0, kRed), 50.0) << "the left area sees the patch: its area clamped to 50";
    EXPECT_EQ(v.visual(1, kRed), 0.0);
    EXPECT_EQ(statics.lastActiveColors, 4);
    // Per the test's own note, slot 50 is red's first blob centre column; for the square at
    // columns 40 to 80 it reads 59.
    EXPECT_EQ(ImagePreprocessor::centroids()[50], 59) << "red's first blob, centre column";
    ASSERT_TRUE(statics.colorDebugImage);
    EXPECT_TRUE(statics.colorDebugImage->startsWith("BM"));

    // The next frame moves the patch into the right area.
    hook.process(second);
    // Checking the second frame moves the drive to the right-area neuron and clears the left.
    ASSERT_TRUE(lvtest::waitFor([&] { return !statics.isColorCheckBusy; }));
    EXPECT_EQ(v.visual(0, kRed), 0.0);
    EXPECT_EQ(v.visual(1, kRed), 50.0);
}

TEST(PageVisionFrames, AnInvalidFrameShowsThePreviousOneAndIsNeverChecked) {
    VisionPage v;
    auto& statics = DesignBrainPageStatics::instance();
    ImagePreprocessor hook;
    const QByteArray shortFrame("\xFF\xD8\xD9", 3);
    // An invalid frame with no valid one before it returns an empty array and starts no check.
    EXPECT_EQ(hook.process(shortFrame), QByteArray()) << "nothing valid came before";
    EXPECT_FALSE(statics.isColorCheckBusy);
    EXPECT_TRUE(ImagePreprocessor::isValidJpeg(QByteArray("\xFF\xD8\xFF\xD9", 4)));

    const QByteArray good = frameWithRedAt(40);
    hook.process(good);
    ASSERT_TRUE(lvtest::waitFor([&] { return !statics.isColorCheckBusy; }));
    // Once a valid frame has been seen, an invalid one returns that frame instead.
    EXPECT_EQ(hook.process(shortFrame), good);
}

TEST(PageVisionFrames, AfterQuiesceNothingIsProcessedAndALateResultChangesNothing) {
    VisionPage v;
    v.see(0, kRed, "Any");
    auto& statics = DesignBrainPageStatics::instance();
    UiPromise<QVariantMap> late;
    // The injected checker hands out a future the test settles by hand, so a check can stay in
    // flight.
    ImagePreprocessor hook([&](const QByteArray&, int) { return late.future(); });
    hook.process(frameWithRedAt(40));
    bool quiesced = false;
    hook.quiesce().onSettled([&] { quiesced = true; });
    // The quiesce does not settle while a check is still pending.
    EXPECT_FALSE(quiesced) << "the check in flight holds the quiesce";
    // After quiesce the hook returns no frame at all.
    EXPECT_EQ(hook.process(frameWithRedAt(40)), std::nullopt);

    QVariantList centroids;
    for (int i = 0; i < 75; ++i) centroids << (i == 52 ? 900 : i == 50 ? 60 : 0);
    // Once the late result arrives the quiesce settles and the busy flag clears, but no visual
    // input is written.
    late.setValue({{"result", 1}, {"centroids", centroids}, {"debugImage", QByteArray("BM")}});
    EXPECT_TRUE(quiesced);
    EXPECT_FALSE(statics.isColorCheckBusy);
    EXPECT_EQ(v.visual(0, kRed), 0.0) << "a disabled hook drives nothing";

    ImagePreprocessor idle;
    bool idleQuiesced = false;
    // With nothing in flight the quiesce settles at once, and clearing memory twice leaves no
    // frame buffer.
    idle.quiesce().onSettled([&] { idleQuiesced = true; });
    EXPECT_TRUE(idleQuiesced);
    idle.clearMemory();
    idle.clearMemory();
    EXPECT_FALSE(idle.hasFrameBuffer());
}

TEST(PageVisionFrames, ACannedDetectionDrivesItsLeftEyeTarget) {
    VisionPage v;
    v.see(0, kCat, "Left_@_1_@_160");
    v.see(1, kCat, "Right_@_161_@_320");
    auto detector = DesignBrainPageStatics::instance().visionSession()->detectorService;
    ASSERT_TRUE(detector);
    ASSERT_TRUE(DesignBrainPageStatics::instance().visionSession()->resultSubscription) << "subscribed once started";

    DetectionResult result;
    Recognition cat;
    cat.label = QStringLiteral("cat");
    cat.score = 0.9;
    cat.location = QRectF(QPointF(60, 50), QPointF(120, 150));
    result.recognitions = {cat};
    result.stats = {{"Inference Time", "12"}};
    // Busy is set first so the check below shows that handling a result clears it.
    DesignBrainPageStatics::instance().isDetectorBusy = true;
    emit detector->results(result);

    // The cat box spans columns 60 to 120, so only the left-area neuron is driven.
    EXPECT_EQ(v.visual(0, kCat), 50.0);
    EXPECT_EQ(v.visual(1, kCat), 0.0);
    EXPECT_FALSE(DesignBrainPageStatics::instance().isDetectorBusy);
    auto session = DesignBrainPageStatics::instance().visionSession();
    EXPECT_EQ(session->aiStats->at("Confidence Score"), "cat - 0.9");
    EXPECT_EQ(session->aiObjectsInfo.size(), 1u);

    // An empty result clears the object inputs and the object list.
    emit detector->results(DetectionResult{});
    EXPECT_EQ(v.visual(0, kCat), 0.0) << "an empty result clears the object inputs";
    EXPECT_TRUE(session->aiObjectsInfo.empty());
}

// The simulated robot's camera cycles its picture through the hues: its red
// frames, through the camera view and the page's hook, drive a neuron whose
// left eye looks for red anywhere.
TEST(PageVisionFrames, TheRobotsCameraStreamReachesTheHookAndItsRedFramesDriveTheEye) {
    VisionPage v;
    v.see(0, kRed, "Any");
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    // The simulated robot streams at 30 frames per second.
    robot->camera().settings().framesPerSecond = 30;
    ImagePreprocessor hook;
    int hooked = 0;
    auto config = std::make_shared<CameraStreamView>();
    config->url = QStringLiteral("http://127.0.0.1:%1/stream").arg(robot->streamPort());
    // Counts every frame the view hands over, then passes it on to the hook.
    config->frameHook = [&](const QByteArray& jpeg) {
        ++hooked;
        return hook.processFrame(jpeg);
    };
    MjpegView view(config);
    view.start();
    // Waits up to 15 s for a red frame; on failure the message shows how many frames were hooked.
    EXPECT_TRUE(lvtest::waitFor([&] { return v.visual(0, kRed) == 50.0; }, 15000)) << hooked << " frames hooked";
    EXPECT_GT(hooked, 0);
    EXPECT_FALSE(DesignBrainPageStatics::instance().prevFrame.isEmpty());
    EXPECT_EQ(DesignBrainPageStatics::instance().lastActiveColors, 4);
    // Waits out any running check so none is still in progress when Restore resets the statics.
    lvtest::waitFor([&] { return !DesignBrainPageStatics::instance().isColorCheckBusy; });
}
