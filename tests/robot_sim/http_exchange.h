#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include "tests/robot_sim/sim_fixture.h"

namespace lvtest {

// One HTTP request written as raw bytes, and everything the server sent back
// until it closed the connection (or the wait ran out).
struct HttpAnswer {
    bool answered = false;  // any bytes came back
    bool closed = false;    // the server ended the connection
    int status = 0;
    QByteArray head;
    QByteArray body;
};

inline HttpAnswer httpExchange(quint16 port, const QByteArray& request, int waitMs = kLinkWaitMs) {
    QTcpSocket socket;
    QByteArray received;
    HttpAnswer answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { answer.closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    waitUntil([&] { return answer.closed; }, waitMs);
    received += socket.readAll();
    // Closing our end below is not the server closing.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    answer.answered = !received.isEmpty();
    const auto split = received.indexOf("\r\n\r\n");
    answer.head = split < 0 ? received : received.left(split);
    answer.body = split < 0 ? QByteArray() : received.mid(split + 4);
    const QList<QByteArray> statusLine = answer.head.split('\r').first().split(' ');
    if (statusLine.size() > 1) answer.status = statusLine[1].toInt();
    return answer;
}

}  // namespace lvtest
