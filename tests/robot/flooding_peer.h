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
class FloodingPeer final : public QThread {
public:
    FloodingPeer(int perSecond, int floodMs) : perSecond_(perSecond), floodMs_(floodMs) {}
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
                    pump.start(1);
                });
            }
        });
        QObject::connect(&pump, &QTimer::timeout, [&] {
            if (!link) return;
            const qint64 elapsed = std::min<qint64>(since.elapsed(), floodMs_);
            // Catch up with the rate however late the timer runs, in bounded bursts.
            const int owed = std::min<qint64>(elapsed * perSecond_ / 1000 - sent_.load(), perSecond_ / 10);
            for (int i = 0; i < owed; ++i) {
                lastDistance_ = QStringLiteral("D:%1;").arg(lv::Clock::system().nowMs());
                link->sendTextMessage(lastDistance_);
                ++sent_;
            }
            if (since.elapsed() >= floodMs_) {
                pump.stop();
                link->sendTextMessage(QStringLiteral("B:900;"));
                link->flush();
                done_ = true;
            }
        });
        exec();
    }

private:
    const int perSecond_, floodMs_;
    std::atomic<bool> ready_{false}, done_{false};
    std::atomic<quint16> port_{0};
    std::atomic<int> sent_{0};
    QString lastDistance_;  // written on the peer's thread before done_ says it is final
};

}  // namespace lvtest
