/*
 * Tests the multipart JPEG stream reader by feeding it hand-built streams split into many chunk
 * sizes, then runs MjpegView against the simulated robot's camera and checks what the page does
 * when the stream fails. The jpeg and part helpers build a real small JPEG and wrap it in a
 * "--frame" part with or without Content-Length, and cameraAt builds the view's configuration with
 * optional counters for stream errors and frame-hook calls. Parser tests compare the frames
 * returned and the count of dropped parts; view tests wait on the robot and then read frame
 * counts, paint counts and grabbed pixels.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "app/components/mjpeg_view.h"
#include "tests/app/page_fakes.h"
#include "tests/robot_sim/sim_fixture.h"
#include "tests/support/paint_counter.h"
#include "tests/support/screenshot.h"

// The camera view: the multipart reader on its own, the view against the
// simulated robot's camera, and the page's judgement of the stream's health.

using namespace lv;

namespace {

// Encodes a solid-colour 32x24 image as JPEG, so every test frame opens and closes with real JPEG
// markers and can be compared byte for byte with what the parser hands back.
QByteArray jpeg(QColor colour) {
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Builds one part: boundary line, content type, an optional Content-Length line, the blank line,
// the body and a closing CRLF; without the length the parser has only the body's JPEG markers to
// find where it ends.
QByteArray part(const QByteArray& body, bool withLength) {
    QByteArray head = "--frame\r\nContent-Type: image/jpeg\r\n";
    if (withLength) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return head + "\r\n" + body + "\r\n";
}

// Both callbacks accept null counters, so a test that counts nothing can leave them out; the frame
// hook returns its frame unchanged and only counts the call.
std::shared_ptr<CameraStreamView> cameraAt(quint16 port, int* errors = nullptr, int* hooked = nullptr) {
    auto config = std::make_shared<CameraStreamView>();
    config->url = QStringLiteral("http://127.0.0.1:%1/stream").arg(port);
    config->onStreamError = [errors] {
        if (errors) ++*errors;
    };
    config->frameHook = [hooked](const QByteArray& frame) {
        if (hooked) ++*hooked;
        return frame;
    };
    return config;
}

}  // namespace

TEST(MjpegStreamParser, SplitsPartsHoweverTheBytesArrive) {
    const QByteArray a = jpeg(Qt::red), b = jpeg(Qt::blue);
    // Three bytes that open a JPEG and never close it; sent as a part between two good ones, the
    // case expects it dropped and counted while both neighbours still come through.
    const QByteArray broken("\xFF\xD8\xFF", 3);
    struct Case {
        const char* name;
        QByteArray stream;
        int frames;
        int dropped;
    };
    const Case cases[] = {
        {"with lengths", part(a, true) + part(b, true), 2, 0},
        {"markers only", part(a, false) + part(b, false), 2, 0},
        {"a short part between", part(a, true) + part(broken, true) + part(b, true), 2, 1},
        {"a part that is no JPEG", part(a, true) + part(QByteArray(40, 'x'), true) + part(b, true), 2, 1},
    };
    for (const auto& c : cases) {
        // Chunk sizes run from a single byte to more than the whole stream, so boundaries, headers
        // and bodies are split at every kind of place; each split must give the same frames and
        // drop count.
        for (int chunk : {1, 7, 100, 1 << 20}) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
            MjpegStreamParser parser;
            QList<QByteArray> frames;
            // mid returns whatever is left when fewer than chunk bytes remain, so the last piece
            // may be short and nothing is fed twice.
            for (qsizetype at = 0; at < c.stream.size(); at += chunk) frames += parser.feed(c.stream.mid(at, chunk));
            ASSERT_EQ(frames.size(), c.frames);
            EXPECT_EQ(frames.first(), a);
            EXPECT_EQ(frames.last(), b);
            EXPECT_EQ(parser.droppedParts(), c.dropped);
        }
    }
    MjpegStreamParser endless;
    // A JPEG start followed by kMaxPartBytes of filler reaches neither an end marker nor a
    // boundary, so the parser has to give up on it at the limit rather than keep buffering.
    EXPECT_TRUE(endless.feed(QByteArray("\xFF\xD8", 2) + QByteArray(MjpegStreamParser::kMaxPartBytes, 'x')).isEmpty());
    EXPECT_EQ(endless.droppedParts(), 1) << "a part that never ends is dropped, not kept";
    EXPECT_EQ(endless.feed(part(a, true)), QList<QByteArray>{a}) << "and the stream goes on";
}

// What a device answering the stream port may send: lengths no frame has,
// and junk without any marker. Each is dropped and the stream goes on.
TEST(MjpegStreamParser, AbsurdLengthsAndEndlessJunkNeitherHangNorStopTheStream) {
    // A minimal body whose only JPEG content is the start and end markers around some filler; good
    // wraps it in a well-formed part with the correct length.
    const QByteArray jpeg = QByteArray("\xFF\xD8", 2) + "pixels" + QByteArray("\xFF\xD9", 2);
    const QByteArray good = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                            QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
    // The first length is the largest signed 64-bit value and every one of the three exceeds
    // kMaxPartBytes, so none can be trusted as a body size; the part is counted as dropped even
    // though its body is still recovered by markers.
    for (const QByteArray& length : {QByteArray("9223372036854775807"), QByteArray("4611686018427387904"),
                                    QByteArray::number(MjpegStreamParser::kMaxPartBytes + 1)}) {
        SCOPED_TRACE(length.toStdString());
        MjpegStreamParser parser;
        const QList<QByteArray> frames =
            parser.feed("--frame\r\nContent-Length: " + length + "\r\n\r\n" + jpeg + "\r\n" + good);
        // The absurd part's body still holds a whole JPEG, found by its markers.
        EXPECT_EQ(frames, (QList<QByteArray>{jpeg, jpeg}));
        EXPECT_EQ(parser.droppedParts(), 1);
    }

    // Junk in network-sized pieces is looked at once, not again with every
    // piece, then dropped when it passes the part limit.
    MjpegStreamParser junk;
    const QByteArray piece(1460, 'j');
    int frames = 0;
    // The loop stops once the total sent first passes kMaxPartBytes; with a limit of 4000, say, it
    // sends pieces at 0, 1460 and 2920, 4380 bytes in all, so the junk crosses the limit exactly
    // once and one drop is expected.
    for (qsizetype sent = 0; sent <= MjpegStreamParser::kMaxPartBytes; sent += piece.size())
        frames += static_cast<int>(junk.feed(piece).size());
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(junk.droppedParts(), 1);
    // After the drop no junk may stay buffered, so a good part fed next must yield just its one
    // JPEG.
    EXPECT_EQ(junk.feed(good), QList<QByteArray>{jpeg});
}

// A header is no camera's past a few KiB: such a part is dropped whole, its
// body too, whether a length or the markers would have found that body, and
// the parts after it are read. A header just inside the bound is still read.
TEST(MjpegStreamParser, APartWithAnOverlongHeaderIsDroppedWhole) {
    const QByteArray a = jpeg(Qt::red), b = jpeg(Qt::blue), c = jpeg(Qt::green);
    // Adds an X-Padding header line of the given length, so a part's header can be pushed past, or
    // kept just under, kMaxHeaderBytes while its body stays a valid JPEG.
    const auto padded = [](const QByteArray& body, qsizetype padding, bool withLength) {
        QByteArray head = "--frame\r\nX-Padding: " + QByteArray(padding, 'h') + "\r\n";
        if (withLength) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return head + "\r\n" + body + "\r\n";
    };
    // Twice the bound, so the header is over the limit whichever way the chunks cut it.
    const qsizetype tooLong = 2 * MjpegStreamParser::kMaxHeaderBytes;
    struct Case {
        const char* name;
        QByteArray stream;
        QList<QByteArray> frames;
        int dropped;
    };
    // The last case pads to 100 bytes under the bound, which leaves room for the boundary and the
    // other header lines, so both frames arrive and nothing is dropped.
    const Case cases[] = {
        {"too long, with a length", part(a, true) + padded(b, tooLong, true) + part(c, true), {a, c}, 1},
        {"too long, by markers", part(a, false) + padded(b, tooLong, false) + part(c, false), {a, c}, 1},
        {"too long, no JPEG body", padded(QByteArray(40, 'x'), tooLong, true) + part(c, true), {c}, 1},
        {"just inside the bound", padded(b, MjpegStreamParser::kMaxHeaderBytes - 100, true) + part(c, true), {b, c}, 0},
    };
    for (const auto& k : cases) {
        // Seven-byte chunks split the long header many times, 1460 mimics network segments, and
        // one large chunk delivers the whole stream at once.
        for (int chunk : {7, 1460, 1 << 20}) {
            SCOPED_TRACE(std::string(k.name) + " in chunks of " + std::to_string(chunk));
            MjpegStreamParser parser;
            QList<QByteArray> frames;
            for (qsizetype at = 0; at < k.stream.size(); at += chunk) frames += parser.feed(k.stream.mid(at, chunk));
            EXPECT_EQ(frames, k.frames);
            EXPECT_EQ(parser.droppedParts(), k.dropped);
        }
    }
}

TEST(MjpegView, ShowsTheRobotCameraThroughTheFrameHook) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    robot->camera().settings().framesPerSecond = 30;
    // With bad frames mixed into the simulated stream, the hook count matching the shown count and
    // the zero error count together show that bad frames were skipped without ending the stream.
    robot->camera().settings().badFrameEvery = 3;
    int errors = 0, hooked = 0;
    MjpegView view(cameraAt(robot->streamPort(), &errors, &hooked));
    view.start();
    ASSERT_TRUE(lvtest::waitUntil([&] { return view.framesShown() >= 4; }));
    // The view is expected to size itself from the frames it shows, and the image it holds to
    // match.
    EXPECT_EQ(view.size(), QSize(320, 240));
    EXPECT_EQ(view.currentImage().size(), QSize(320, 240));
    EXPECT_EQ(hooked, view.framesShown()) << "only whole JPEGs reach the hook";
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(view.showsError());
    const QImage shot = view.grab().toImage();
    // White is taken as the colour of a view with no picture, so any other colour at (5, 5) means
    // a frame was drawn.
    EXPECT_NE(shot.pixel(5, 5), QColor(Qt::white).rgb()) << "a camera picture, not the empty view";
    lvtest::saveScreenshot(view, "camera-view-stream");
}

// The panel and the canvas lie under the camera view; a frame is only the view's.
TEST(MjpegView, AFrameRepaintsTheViewAloneNotWhatLiesBeneath) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    robot->camera().settings().framesPerSecond = 30;
    QWidget beneath;
    beneath.resize(400, 300);
    // The view is a child of beneath, which owns and deletes it; a repaint that spread to the
    // parent would show up in the parent's paint count.
    auto* view = new MjpegView(cameraAt(robot->streamPort()), &beneath);
    lvtest::PaintCounter paints;
    beneath.show();
    view->start();
    ASSERT_TRUE(lvtest::waitUntil([&] { return view->framesShown() >= 2 && paints.of(view) >= 1; }));
    // Lets the first show's paints finish before the counters are reset, so only paints caused by
    // later frames are counted.
    lvtest::runFor(50);
    paints.reset();
    const int shownBefore = view->framesShown();
    // At least six new frames but only three view paints are required, since Qt may merge several
    // update requests into one paint.
    ASSERT_TRUE(lvtest::waitUntil([&] { return view->framesShown() >= shownBefore + 6 && paints.of(view) >= 3; }));
    EXPECT_EQ(paints.of(&beneath), 0) << paints.of(view) << " frames painted";
}

TEST(MjpegView, ALostStreamShowsTheErrorTextAndReportsOnce) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    // The simulated camera closes the stream after two frames, which is why exactly two frames are
    // expected before the error view.
    robot->camera().settings().dropAfterFrames = 2;
    int errors = 0;
    MjpegView view(cameraAt(robot->streamPort(), &errors));
    view.start();
    ASSERT_TRUE(lvtest::waitUntil([&] { return view.showsError(); }));
    EXPECT_EQ(view.framesShown(), 2);
    EXPECT_EQ(errors, 1);
    // Runs the event loop for another 100 ms so that any second report from the lost stream would
    // be counted; the count must stay at one.
    lvtest::runFor(100);
    EXPECT_EQ(errors, 1);
    const QImage shot = view.grab().toImage();
    // Counts pixels with strong red and little blue, the test's measure of the brown error text;
    // more than twenty of them means the text was drawn.
    int brown = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) brown += QColor(shot.pixel(x, y)).red() > 120 && QColor(shot.pixel(x, y)).blue() < 90;
    EXPECT_GT(brown, 20) << "the brown error text is drawn";
    lvtest::saveScreenshot(view, "camera-view-unavailable");

    // Nobody listening at all: the error view too.
    ASSERT_TRUE(robot->setAccepting(false));
    // With the robot no longer accepting connections, the refused connection alone must lead to
    // the error view and exactly one report.
    int refused = 0;
    MjpegView nothing(cameraAt(robot->streamPort(), &refused));
    nothing.start();
    ASSERT_TRUE(lvtest::waitUntil([&] { return nothing.showsError(); }));
    EXPECT_EQ(refused, 1);
}

// The page's camera component is checked for its fixed configuration, then its error callback is
// called repeatedly to show that health is recorded as degraded once, and healthy once after a
// fresh frame.
TEST(PageCameraStream, HealthIsMarkedDegradedOnceAndHealthyOnAGoodFrame) {
    lvtest::PageHarness h;
    auto& page = h.start();
    auto view = page._createMjpegComponent();
    EXPECT_EQ(view->size, QSizeF(320, 240));
    EXPECT_EQ(view->timeoutMs, 60000);
    EXPECT_EQ(view->errorText, "\r\nCamera stream\r\nunavailable");
    EXPECT_EQ(view->url, page.robotLink.cameraStreamUrl);
    ASSERT_TRUE(view->onStreamError);
    for (int k = 0; k < 3; ++k) view->onStreamError();  // the error view, built again and again
    EXPECT_EQ(h.capture->robot.count("stream_health degraded"), 1);
    EXPECT_EQ(h.robot->streamHealth(), RobotStreamHealth::degraded);
    EXPECT_TRUE(page.robotLink._mjpegUnhealthyPending);
    // One frame pump clears the pending flag that the error callback set.
    h.frames.pump();
    EXPECT_FALSE(page.robotLink._mjpegUnhealthyPending) << "one refresh after the next frame";
    // Two fresh frames in a row still produce only one healthy record, so repeated marks cause no
    // repeated reports.
    page._markLiveMjpegStreamFresh();
    page._markLiveMjpegStreamFresh();
    EXPECT_EQ(h.capture->robot.count("stream_health healthy"), 1);
    EXPECT_EQ(h.robot->streamHealth(), RobotStreamHealth::healthy);
    // Building a new camera component resets the robot's stream health to unknown.
    page._createMjpegComponent();
    EXPECT_EQ(h.robot->streamHealth(), RobotStreamHealth::unknown) << "a new viewer starts unjudged";
}
