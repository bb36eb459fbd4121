/*
 * Shows a camera's MJPEG stream. start() opens an HTTP GET, and each readyRead feeds the reply's
 * bytes to the parser. Each JPEG the parser yields passes through the config's frame hook and, if
 * it decodes, becomes the picture painted stretched over the view. When the reply finishes,
 * whether with an error or a normal end, fail() switches the view to its error text, runs the
 * config's error callback and emits streamFailed. reply_ is cleared before the reply is released,
 * so slots that fire later return at once.
 */
#include "app/components/mjpeg_view.h"

#include <QFont>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>

namespace lv {

MjpegView::MjpegView(std::shared_ptr<const CameraStreamView> config, QWidget* parent, QNetworkAccessManager* network)
    : QWidget(parent), config_(std::move(config)), network_(network) {
    if (!network_) {
        ownNetwork_ = std::make_unique<QNetworkAccessManager>();
        // The camera is on the robot's own access point: no proxy reaches it.
        ownNetwork_->setProxy(QNetworkProxy::NoProxy);
        network_ = ownNetwork_.get();
    }
    setFixedSize(sizeHint());
    // Every paint covers the whole view, so a new frame need not repaint the
    // panel and the canvas beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MjpegView::~MjpegView() { stop(); }

QSize MjpegView::sizeHint() const { return config_->size.toSize(); }

void MjpegView::start() {
    // A restart aborts any earlier reply first, and the parser is replaced so that bytes left from
    // the old stream cannot join a frame of the new one.
    stop();
    showsError_ = false;
    parser_ = MjpegStreamParser();
    QNetworkRequest request{QUrl(config_->url)};
    request.setTransferTimeout(config_->timeoutMs);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &MjpegView::onBytes);
    connect(reply_, &QNetworkReply::finished, this, &MjpegView::onFinished);
    update();
}

void MjpegView::stop() {
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // Disconnecting before the abort keeps the abort's own signals from reaching onBytes or
    // onFinished.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void MjpegView::onBytes() {
    if (!reply_) return;
    for (const QByteArray& jpeg : parser_.feed(reply_->readAll())) {
        const QByteArray shown = config_->frameHook ? config_->frameHook(jpeg) : jpeg;
        QImage image;
        // A frame that the hook or the decoder cannot turn into an image is skipped; the last good
        // picture stays.
        if (!image.loadFromData(shown, "JPG")) continue;
        image_ = image;
        showsError_ = false;
        stale_ = false;
        ++framesShown_;
        update();
        emit frameShown();
    }
}

void MjpegView::onFinished() {
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    // Even a clean end counts as a failure, with "the stream ended" as its reason.
    const QString why = reply->error() == QNetworkReply::NoError ? QStringLiteral("the stream ended")
                                                                  : reply->errorString();
    reply_ = nullptr;
    reply->deleteLater();
    fail(why);
}

void MjpegView::fail(const QString& why) {
    showsError_ = true;
    update();
    if (config_->onStreamError) config_->onStreamError();
    emit streamFailed(why);
}

void MjpegView::setStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    update();
}

void MjpegView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = rect();
    // With no picture yet and no stale flag, the view is plain white. An error or stale state
    // draws the text over white, or over the faded last picture.
    if (showsError_ || image_.isNull()) {
        painter.fillRect(box, Qt::white);
        if (!showsError_ && !stale_) return;
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, image_);
        if (!stale_) return;
        // Still there, so the user sees what was last seen, but plainly not live.
        painter.fillRect(box, QColor(255, 255, 255, 190));
    }
    QFont font = painter.font();
    font.setPointSizeF(config_->errorFontSize);
    painter.setFont(font);
    painter.setPen(config_->errorColor);
    // The text's own line breaks place it; "\r" is not one.
    painter.drawText(box, Qt::AlignCenter, QString(config_->errorText).remove(QLatin1Char('\r')));
}

}  // namespace lv
