#include <gtest/gtest.h>

#include <QWebSocket>

#include "tests/robot/link_fixture.h"

using namespace lv;

namespace {

// A plain WebSocket client standing in for the application.
struct App {
    QWebSocket socket;
    QStringList frames;
    bool closeFrameSeen = false;
    bool ended = false;

    App() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& f) { frames << f; });
        QObject::connect(&socket, &QWebSocket::aboutToClose, [this] { closeFrameSeen = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { ended = true; });
    }
    bool open(const QString& url) {
        socket.open(QUrl(url));
        return lvtest::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
};

}  // namespace

TEST(SimulatedRobotWebSocket, ClosesWithTheCodeItIsGiven) {
    for (int code : {1000, 1001, 1011}) {
        auto robot = lvtest::startRobot();
        ASSERT_TRUE(robot);
        App app;
        ASSERT_TRUE(app.open(robot->webSocketUrl()));
        ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 1; }));
        robot->closeSessions(code, "bye");
        ASSERT_TRUE(lvtest::waitUntil([&] { return app.ended; }));
        EXPECT_TRUE(app.closeFrameSeen) << code;
        EXPECT_EQ(app.socket.closeCode(), code);
    }
}
