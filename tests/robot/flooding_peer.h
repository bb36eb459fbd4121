#pragma once

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <atomic>

#include "core/foundation/clock.h"

namespace lvtest {

// A robot gone wild on 127.0.0.1, on a thread of its own: once the link has
// said hello it sends distance frames at `perSecond` for `floodMs`, each
// carrying the steady clock's time it left, then one battery frame, and stops.
//
// Made with a number of frames instead, it sends one distance frame on the
// hello and the flood only when released: all `frames` in a row, then the
// battery frame. What the application is doing when the flood comes is then
// the test's to choose, however the machine schedules the two.
class FloodingPeer final : public QThread {
public:
    FloodingPeer(int perSecond, int floodMs) : perSecond_(perSecond), floodMs_(floodMs) {}
    explicit FloodingPeer(int frames) : perSecond_(0), floodMs_(0), frames_(frames) {}
    ~FloodingPeer() override {
        // A quit before the loop has started would be lost: asked again until it ends.
        do quit();
        while (!wait(50));
    }
    // The port, once listening; 0 when it could not listen.
    quint16 startListening() {
        start();
        while (!ready_.load()) QThread::msleep(1);
        return port_.load();
    }
    int sent() const { return sent_.load(); }
    // The last distance frame sent, once the flood has finished.
    QString lastDistanceFrame() const { return finished() ? lastDistance_ : QString(); }
    bool finished() const { return done_.load(); }
    // Lets a counted flood go.
    void release() { released_ = true; }

protected:
    void run() override {
        QWebSocketServer server(QStringLiteral("flood"), QWebSocketServer::NonSecureMode);
        const bool listening = server.listen(QHostAddress::LocalHost);
        port_ = listening ? server.serverPort() : 0;
        ready_ = true;
        if (!listening) return;
        QTimer pump;
        QElapsedTimer since;
        QWebSocket* link = nullptr;
        QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                // The probe says nothing; the link's opening frames say hello.
                QObject::connect(socket, &QWebSocket::textMessageReceived, [&, socket] {
                    if (link) return;
                    link = socket;
                    since.start();
                    if (frames_ > 0) sendDistance(*link);
                    pump.start(1);
                });
            }
        });
        QObject::connect(&pump, &QTimer::timeout, [&] {
            if (!link) return;
            if (frames_ > 0) {
                if (!released_.load()) return;
                for (int i = 0; i < frames_; ++i) sendDistance(*link);
                finish(pump, *link);
                return;
            }
            const qint64 elapsed = std::min<qint64>(since.elapsed(), floodMs_);
            // Catch up with the rate however late the timer runs, in bounded bursts.
            const int owed = std::min<qint64>(elapsed * perSecond_ / 1000 - sent_.load(), perSecond_ / 10);
            for (int i = 0; i < owed; ++i) sendDistance(*link);
            if (since.elapsed() >= floodMs_) finish(pump, *link);
        });
        exec();
    }

private:
    // A counted flood numbers its frames, so that each is told from the others.
    void sendDistance(QWebSocket& link) {
        lastDistance_ = QStringLiteral("D:%1;").arg(frames_ > 0 ? sent_.load() : lv::Clock::system().nowMs());
        link.sendTextMessage(lastDistance_);
        ++sent_;
    }
    void finish(QTimer& pump, QWebSocket& link) {
        pump.stop();
        link.sendTextMessage(QStringLiteral("B:900;"));
        link.flush();
        done_ = true;
    }

    const int perSecond_, floodMs_, frames_ = 0;
    std::atomic<bool> ready_{false}, done_{false}, released_{false};
    std::atomic<quint16> port_{0};
    std::atomic<int> sent_{0};
    QString lastDistance_;  // written on the peer's thread before done_ says it is final
};

}  // namespace lvtest
