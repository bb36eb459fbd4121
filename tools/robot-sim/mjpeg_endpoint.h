#pragma once

#include <QByteArray>
#include <QColor>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QTcpServer>

namespace lv::sim {

// A coloured card held up before the camera; `rect` in the frame's pixels.
struct CameraCard {
    QColor colour;
    QRect rect;

    enum class Place { left, middle, right };
    // An 80-pixel card halfway up the frame: on the left, across the middle
    // column (so both halves see it) or on the right.
    static CameraCard at(QColor colour, Place place);
};

struct CameraSettings {
    int framesPerSecond = 10;
    // Every n-th part is a broken frame (alternately too short and with wrong
    // markers); 0 sends good frames only.
    int badFrameEvery = 0;
    // The stream is cut after this many parts; negative streams for ever.
    int dropAfterFrames = -1;
    // What the camera looks at: by default a field that cycles through the
    // hues; with `wall`, a plain grey wall with `cards` held up before it.
    bool wall = false;
    QList<CameraCard> cards;
    // A photo the camera streams instead, as one 320 x 240 JPEG; empty for none.
    QByteArray picture;
    // Streams stay open but send nothing (a robot that hangs).
    bool frozen = false;
};

// The robot's camera at "/stream": a multipart stream of 320 x 240 JPEG frames.
class MjpegEndpoint final : public QObject {
    Q_OBJECT
public:
    static constexpr auto kBoundary = "lumenvoleframe";

    explicit MjpegEndpoint(QObject* parent = nullptr);

    CameraSettings& settings() { return settings_; }
    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return port_; }
    int viewerCount() const;
    int partsSent() const { return partsSent_; }
    // Ends every running stream at once, without a final boundary.
    void dropViewers();

    // A good frame: 320 x 240, starting with FF D8 and ending with FF D9.
    static QByteArray makeFrame(int index);
    // A good frame of the grey wall with the cards on it.
    static QByteArray makeWallFrame(const QList<CameraCard>& cards);
    // The camera's frame of a photo: filled to 320 x 240, the overflow cut off
    // evenly, as a 4:3 camera would frame it. Empty when `image` is null.
    static QByteArray makePictureFrame(const QImage& image);

signals:
    void logLine(const QString& line);

private:
    void onConnection();
    void startStream(class QTcpSocket* socket);
    void sendPart(class QTcpSocket* socket, int index);

    CameraSettings settings_;
    QTcpServer server_;
    quint16 port_ = 0;
    int partsSent_ = 0;
};

}  // namespace lv::sim
