#include <gtest/gtest.h>

#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "tests/robot_sim/http_exchange.h"
#include "tools/robot-sim/sim_console.h"

using namespace lv;

namespace {

// Reads the camera stream as a viewer would: the response head, then parts
// delimited by the boundary, each with its own Content-Length.
struct StreamReader {
    QTcpSocket socket;
    QByteArray buffer;
    QByteArray head;
    QList<QByteArray> parts;
    QList<QByteArray> partHeads;
    bool closed = false;

    explicit StreamReader(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { read(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write("GET /stream HTTP/1.1\r\nHost: robot\r\n\r\n");
    }

    void read() {
        buffer += socket.readAll();
        if (head.isEmpty()) {
            const auto end = buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            head = buffer.left(end);
            buffer.remove(0, end + 4);
        }
        for (;;) {
            const auto end = buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray partHead = buffer.left(end);
            const auto at = partHead.indexOf("Content-Length: ");
            if (at < 0) return;
            const int length = partHead.mid(at + 16).split('\r').first().toInt();
            if (buffer.size() < end + 4 + length + 2) return;
            partHeads << partHead;
            parts << buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length + 2);
        }
    }
};

bool isWholeJpeg(const QByteArray& frame) {
    return frame.size() >= 4 && frame.startsWith("\xFF\xD8") && frame.endsWith("\xFF\xD9");
}

}  // namespace

TEST(SimCamera, StreamsWholeJpegFramesOfTheCamerasSize) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    robot->camera().settings().framesPerSecond = 50;
    StreamReader viewer(robot->streamPort());
    ASSERT_TRUE(lvtest::waitUntil([&] { return viewer.parts.size() >= 3; }));

    EXPECT_TRUE(viewer.head.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(viewer.head.contains("Content-Type: multipart/x-mixed-replace; boundary=lumenvoleframe"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(viewer.partHeads[i].startsWith("--lumenvoleframe\r\nContent-Type: image/jpeg\r\n"));
        ASSERT_TRUE(isWholeJpeg(viewer.parts[i]));
        const QImage image = QImage::fromData(viewer.parts[i], "JPG");
        EXPECT_EQ(image.size(), QSize(320, 240));
    }
    EXPECT_NE(viewer.parts[0], viewer.parts[1]);
    EXPECT_EQ(robot->camera().viewerCount(), 1);
}

TEST(SimCamera, SendsBrokenFramesAndCutsTheStreamOnCue) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    auto& camera = robot->camera().settings();
    camera.framesPerSecond = 100;
    camera.badFrameEvery = 2;
    camera.dropAfterFrames = 4;
    StreamReader viewer(robot->streamPort());
    ASSERT_TRUE(lvtest::waitUntil([&] { return viewer.closed; }));
    viewer.read();

    ASSERT_EQ(viewer.parts.size(), 4);
    EXPECT_TRUE(isWholeJpeg(viewer.parts[0]));
    EXPECT_EQ(viewer.parts[1], QByteArray("\xFF\xD8\xFF", 3));  // cut short
    EXPECT_TRUE(isWholeJpeg(viewer.parts[2]));
    EXPECT_GT(viewer.parts[3].size(), 4);  // long enough, but with the wrong markers
    EXPECT_FALSE(viewer.parts[3].startsWith("\xFF\xD8"));
    EXPECT_FALSE(viewer.parts[3].endsWith("\xFF\xD9"));
}

// A card held up before the grey wall arrives where it was placed, in its
// colour, and the wall around it stays grey; the hues come back on cue.
TEST(SimCamera, ShowsAHeldCardOnAPlainWall) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    auto& camera = robot->camera().settings();
    camera.framesPerSecond = 50;
    camera.wall = true;
    camera.cards = {sim::CameraCard::at(QColor(40, 190, 70), sim::CameraCard::Place::left)};
    StreamReader viewer(robot->streamPort());
    ASSERT_TRUE(lvtest::waitUntil([&] { return viewer.parts.size() >= 2; }));

    const QImage image = QImage::fromData(viewer.parts[1], "JPG");
    ASSERT_EQ(image.size(), QSize(320, 240));
    const QRect card = camera.cards[0].rect;
    EXPECT_LT(card.right(), 160) << "on the left half";
    const QColor inside = image.pixelColor(card.center());
    EXPECT_GT(inside.green(), 150);
    EXPECT_LT(inside.red(), 90);
    for (const QPoint& p : {QPoint(5, 5), QPoint(card.right() + 20, card.center().y()), QPoint(300, 230)}) {
        const QColor wall = image.pixelColor(p);
        EXPECT_LT(std::abs(wall.red() - wall.green()) + std::abs(wall.green() - wall.blue()), 20) << "grey at " << p.x();
    }
    EXPECT_EQ(viewer.parts[0], viewer.parts[1]) << "a still picture";

    camera.wall = false;
    // Parts already sent may still be on their way; the next ones are hues.
    const int sent = robot->camera().partsSent();
    ASSERT_TRUE(lvtest::waitUntil([&] { return viewer.parts.size() >= sent + 2; }));
    EXPECT_NE(viewer.parts[sent], viewer.parts[sent + 1]) << "the hues move again";
}

// A photo given on the console is what the camera streams, framed to its
// 320 x 240; a file that is no image changes nothing, and the hues end it.
TEST(SimCamera, StreamsAPhotoGivenOnTheConsole) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    sim::SimConsole console(*robot);
    auto& camera = robot->camera().settings();
    camera.framesPerSecond = 50;
    // Wider than 4:3: the overflow at the sides is cut off evenly.
    QTemporaryDir dir;
    QImage photo(800, 480, QImage::Format_RGB32);
    photo.fill(QColor(20, 160, 40));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 400; ++x) photo.setPixel(x, y, qRgb(200, 30, 30));
    const QString path = dir.filePath("a photo.png");
    ASSERT_TRUE(photo.save(path));
    EXPECT_TRUE(console.execute("camera image /no/such/photo.png").startsWith('?'));
    EXPECT_TRUE(camera.picture.isEmpty());
    EXPECT_FALSE(console.execute("camera image " + path).startsWith('?'));

    StreamReader viewer(robot->streamPort());
    ASSERT_TRUE(lvtest::waitUntil([&] { return viewer.parts.size() >= 2; }));
    const QImage frame = QImage::fromData(viewer.parts[1], "JPG");
    ASSERT_EQ(frame.size(), QSize(320, 240));
    EXPECT_GT(frame.pixelColor(100, 120).red(), 150) << "the left half";
    EXPECT_GT(frame.pixelColor(220, 120).green(), 120) << "the right half";
    EXPECT_EQ(viewer.parts[0], viewer.parts[1]) << "a still picture";

    EXPECT_FALSE(console.execute("camera hues").startsWith('?'));
    EXPECT_TRUE(camera.picture.isEmpty());
}

TEST(SimCamera, AnswersOtherPathsWithNotFound) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    const auto answer = lvtest::httpExchange(robot->streamPort(), "GET /capture HTTP/1.1\r\nHost: robot\r\n\r\n");
    EXPECT_EQ(answer.status, 404);
}
