/*
 * Serves the simulated robot's camera: a TCP server that answers one GET /stream per connection
 * with an endless multipart stream of JPEG parts. Each connection's socket is parented to the
 * endpoint, so viewerCount and dropViewers can find it, and it is deleted when it disconnects.
 * Until a head is complete the bytes are gathered and parsed. After that, a "streaming" property
 * marks the socket and a timer owned by it sends one part per tick. The shared settings are read
 * afresh for every part, so changing them alters running streams at once.
 */
#include "tools/robot-sim/mjpeg_endpoint.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "tools/robot-sim/http_head.h"

namespace lv::sim {

MjpegEndpoint::MjpegEndpoint(QObject* parent) : QObject(parent) {
    // Without NoProxy, a system proxy setting could make listening on a local address fail.
    server_.setProxy(QNetworkProxy::NoProxy);
    connect(&server_, &QTcpServer::newConnection, this, &MjpegEndpoint::onConnection);
}

bool MjpegEndpoint::listen(const QHostAddress& address, quint16 port) {
    if (!server_.listen(address, port)) return false;
    // Records the port actually bound, which differs from `port` when 0 asks the system to choose
    // one.
    port_ = server_.serverPort();
    return true;
}

void MjpegEndpoint::close() { server_.close(); }

int MjpegEndpoint::viewerCount() const {
    int count = 0;
    // Sockets still sending their head, or already closing, are not counted.
    for (const auto* socket : findChildren<QTcpSocket*>())
        if (socket->property("streaming").toBool() && socket->state() == QAbstractSocket::ConnectedState) ++count;
    return count;
}

void MjpegEndpoint::dropViewers() {
    // Aborts every child socket, including connections that have not asked for the stream yet.
    for (auto* socket : findChildren<QTcpSocket*>()) socket->abort();
}

namespace {

QByteArray encodeJpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 70 of 100; the bytes stay empty if encoding fails.
    image.save(&buffer, "JPG", 70);
    return bytes;
}

}  // namespace

CameraCard CameraCard::at(QColor colour, Place place) {
    constexpr int kSide = 80, kTop = 80;
    // Left edges 20, 120 and 220 with an 80-pixel side. The middle card covers x 120 to 199 and so
    // straddles x 160, the frame's centre.
    const int left = place == Place::left ? 20 : place == Place::middle ? 120 : 220;
    return {colour, QRect(left, kTop, kSide, kSide)};
}

QByteArray MjpegEndpoint::makeWallFrame(const QList<CameraCard>& cards) {
    QImage image(320, 240, QImage::Format_RGB32);
    // Grey is no colour a colour finder looks for.
    image.fill(QColor(128, 128, 128));
    for (const CameraCard& card : cards) {
        // Cards reaching past the 320 x 240 frame are clipped rather than drawn out of range.
        const QRect inside = card.rect.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) image.setPixel(x, y, card.colour.rgb());
    }
    return encodeJpeg(image);
}

QByteArray MjpegEndpoint::makePictureFrame(const QImage& image) {
    if (image.isNull()) return {};
    // Scaled to cover the frame and then cropped at the centre. A 400 x 400 photo becomes 320 x
    // 320, and rows 40 to 279 are kept.
    const QImage filled = image.scaled(320, 240, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return encodeJpeg(filled.copy((filled.width() - 320) / 2, (filled.height() - 240) / 2, 320, 240));
}

QByteArray MjpegEndpoint::makeFrame(int index) {
    QImage image(320, 240, QImage::Format_RGB32);
    // The hue steps 37 degrees per frame, wrapping at 360: frame 10 has hue 370 % 360 = 10.
    image.fill(QColor::fromHsv((index * 37) % 360, 200, 220));
    // A darker band that moves, so a viewer can see the frames change.
    const int band = (index * 8) % 320;
    for (int y = 0; y < 240; ++y)
        for (int x = band; x < std::min(320, band + 24); ++x) image.setPixel(x, y, qRgb(30, 30, 30));
    return encodeJpeg(image);
}

void MjpegEndpoint::onConnection() {
    // Loops because one newConnection signal can stand for several queued connections.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Each connection's buffer is shared by its lambda, so bytes gathered across readyRead
        // calls accumulate until a head is complete.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            if (socket->property("streaming").toBool()) {
                // Once streaming, anything the viewer sends is read and discarded so it cannot
                // pile up.
                socket->readAll();
                return;
            }
            *buffer += socket->readAll();
            HttpRequestHead head;
            switch (takeRequestHead(*buffer, head)) {
            case HeadStatus::incomplete: return;
            case HeadStatus::malformed:
                socket->write(httpResponse(400, "text/plain", "Bad request"));
                socket->disconnectFromHost();
                return;
            case HeadStatus::complete: break;
            }
            // Only GET /stream is served; the query string is ignored, so "/stream?x" also
            // streams.
            if (head.method != "GET" || head.path() != "/stream") {
                socket->write(httpResponse(404, "text/plain", "Not found"));
                socket->disconnectFromHost();
                return;
            }
            startStream(socket);
        });
    }
}

void MjpegEndpoint::startStream(QTcpSocket* socket) {
    socket->setProperty("streaming", true);
    emit logLine(QStringLiteral("camera: stream started"));
    socket->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=") + kBoundary +
                  "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
    // The timer is parented to the socket, so it stops and is freed with the socket.
    auto* timer = new QTimer(socket);
    // The part index is shared by every tick of this one stream.
    auto index = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [this, socket, index] { sendPart(socket, (*index)++); });
    // 10 frames per second gives a 100 ms interval; 0 or a negative rate is treated as 1, giving
    // 1000 ms.
    timer->start(1000 / std::max(1, settings_.framesPerSecond));
    // The first part goes out at once rather than one interval later.
    sendPart(socket, (*index)++);
}

void MjpegEndpoint::sendPart(QTcpSocket* socket, int index) {
    // The caller has already advanced the index, so a frozen stream skips indexes and is never cut
    // while frozen.
    if (settings_.frozen) return;
    // With dropAfterFrames 3, parts 0 to 2 are sent and the call for index 3 aborts the socket.
    if (settings_.dropAfterFrames >= 0 && index >= settings_.dropAfterFrames) {
        emit logLine(QStringLiteral("camera: stream cut after %1 parts").arg(index));
        socket->abort();
        return;
    }
    // A photo takes precedence over the wall, and the wall over the moving hue field.
    QByteArray frame = !settings_.picture.isEmpty() ? settings_.picture
                       : settings_.wall              ? makeWallFrame(settings_.cards)
                                                     : makeFrame(index);
    // With badFrameEvery 3, indexes 2, 5, 8 and 11 are bad. Dividing by 3 gives 0, 1, 2 and 3, so
    // those frames are short, then wrongly marked, then short, then wrongly marked.
    const bool bad = settings_.badFrameEvery > 0 && (index + 1) % settings_.badFrameEvery == 0;
    if (bad) {
        // Alternate the two ways a frame arrives broken: cut short, or not a JPEG at all.
        if ((index / settings_.badFrameEvery) % 2 == 0)
            frame = QByteArray("\xFF\xD8\xFF", 3);
        else
            frame[0] = '\x00', frame[frame.size() - 1] = '\x00';
    }
    // Each part declares its exact length, so a reader can skip a broken frame and find the next
    // boundary.
    socket->write(QByteArray("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                  QByteArray::number(frame.size()) + "\r\n\r\n" + frame + "\r\n");
    // Counts parts over all streams, not per viewer.
    ++partsSent_;
}

}  // namespace lv::sim
