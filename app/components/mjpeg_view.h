#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/components/mjpeg_stream_parser.h"
#include "app/state/designbrain_fixed_nodes.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace lv {

// The robot camera view as the page describes it; the screen builds an
// MjpegView from it.
struct CameraStreamView {
    // Sees the bytes of every received JPEG and answers the bytes to show.
    using FrameHook = std::function<QByteArray(const QByteArray& jpeg)>;

    QString url;
    QSizeF size{320, 240};
    // No bytes for this long ends the stream.
    int timeoutMs = 60000;
    FrameHook frameHook;
    // Called once each time the view falls back to its error text.
    std::function<void()> onStreamError;
    QString errorText = QStringLiteral("\r\nCamera stream\r\nunavailable");
    QColor errorColor = QColor(0xA5, 0x2A, 0x2A);  // brown
    int errorFontSize = 10;
    UniqueKey key;
};

// A live MJPEG stream over HTTP: reads the multipart body as it arrives,
// passes each whole JPEG through the frame hook and shows what it answers,
// stretched to fill the view. A failed, ended or silent stream shows the
// error text instead.
class MjpegView final : public QWidget {
    Q_OBJECT
public:
    explicit MjpegView(std::shared_ptr<const CameraStreamView> config, QWidget* parent = nullptr,
                       QNetworkAccessManager* network = nullptr);
    ~MjpegView() override;

    // Starts (or restarts) reading the stream.
    void start();
    void stop();
    bool showsError() const { return showsError_; }
    // A stale stream (open, but silent for too long) shows its last picture
    // faded under the error text; the next frame shown ends it.
    void setStale(bool stale);
    bool isStale() const { return stale_; }
    int framesShown() const { return framesShown_; }
    const QImage& currentImage() const { return image_; }
    QSize sizeHint() const override;

signals:
    void frameShown();
    void streamFailed(const QString& why);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onBytes();
    void onFinished();
    void fail(const QString& why);

    std::shared_ptr<const CameraStreamView> config_;
    QNetworkAccessManager* network_;
    std::unique_ptr<QNetworkAccessManager> ownNetwork_;
    QPointer<QNetworkReply> reply_;
    MjpegStreamParser parser_;
    QImage image_;
    bool showsError_ = false;
    bool stale_ = false;
    int framesShown_ = 0;
};

}  // namespace lv
