#include "robot/robot_ota_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "robot/robot_ota_confirmation.h"

namespace lv {
namespace {

using Json = nlohmann::json;

std::exception_ptr otaError(const QString& message, std::optional<int> status = std::nullopt) {
    return std::make_exception_ptr(RobotOtaException(message, status));
}

std::optional<int> statusOf(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
}

// The image handed to the HTTP client a chunk at a time: a chunk is appended
// only once the previous one has been taken, progress is reported per chunk,
// and the UI thread runs between chunks. The image is never copied whole.
class ChunkedImageBody final : public QIODevice {
public:
    ChunkedImageBody(QByteArray image, RobotOtaClient::Progress progress)
        : image_(std::move(image)), progress_(std::move(progress)) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return buffer_.size() + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return appended_ >= image_.size() && buffer_.isEmpty(); }
    bool allAppended() const { return appended_ >= image_.size(); }
    qint64 total() const { return image_.size(); }

    // Step 2 of the upload: the first report, then the first chunk.
    void start() {
        if (progress_) progress_(0, image_.size());
        appendNext();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>(maxSize, buffer_.size());
        std::memcpy(data, buffer_.constData(), static_cast<std::size_t>(n));
        buffer_.remove(0, n);
        if (buffer_.isEmpty() && !allAppended() && !scheduled_) {
            scheduled_ = true;
            // A zero wait lets other work run between chunks.
            QTimer::singleShot(0, this, [this] {
                scheduled_ = false;
                appendNext();
            });
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void appendNext() {
        if (allAppended()) return;
        const qint64 n = std::min<qint64>(RobotOtaClient::kChunkBytes, image_.size() - appended_);
        buffer_ = image_.mid(appended_, n);
        appended_ += n;
        if (progress_) progress_(appended_, image_.size());
        emit readyRead();
        if (allAppended()) emit readChannelFinished();
    }

    QByteArray image_;
    RobotOtaClient::Progress progress_;
    QByteArray buffer_;
    qint64 appended_ = 0;
    bool scheduled_ = false;
};

// One request's answer as it arrives, and why the client ended the request
// early when it did. The body is gathered here, never in the reply's own
// buffer, so an answer that does not end cannot fill memory.
struct Exchange {
    QByteArray body;
    bool oversize = false;
    std::optional<QString> cutOff;  // the client ended it: no time left, or no progress
    bool stalled = false;
    bool sentAll = false;

    void cut(QNetworkReply* reply, const QString& why) {
        if (!cutOff) cutOff = why;
        reply->abort();
    }
    void take(QNetworkReply* reply) {
        if (oversize || !reply->isOpen()) return;
        body += reply->read(RobotOtaClient::kMaxAnswerBytes + 1 - body.size());
        if (body.size() <= RobotOtaClient::kMaxAnswerBytes) return;
        oversize = true;
        body.clear();
        // Left from inside the reply's own signal: its connection is torn down
        // once that has returned, so the client's later requests are not held up.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    // The request did not end in a whole answer: the connection failed, or the client cut it off.
    bool unanswered(QNetworkReply* reply, const std::optional<int>& status) const {
        if (oversize) return false;
        if (cutOff || !status) return true;
        const int error = reply->error();
        // Errors below 200 are the connection's, from 300 to 399 the protocol's;
        // the others stand for an HTTP status, which is an answer.
        return error != QNetworkReply::NoError && (error < 200 || (error >= 300 && error < 400));
    }
    QString failureText(QNetworkReply* reply) const { return cutOff.value_or(reply->errorString()); }
};

std::shared_ptr<Exchange> watchAnswer(QNetworkReply* reply) {
    auto exchange = std::make_shared<Exchange>();
    // Beyond this the reply takes no more from the connection until it is read.
    reply->setReadBufferSize(RobotOtaClient::kMaxAnswerBytes + 1);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, exchange] { exchange->take(reply); });
    return exchange;
}

QString oversizeText() {
    return QStringLiteral("the answer is longer than %1 bytes").arg(RobotOtaClient::kMaxAnswerBytes);
}

QString durationText(int ms) {
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

}  // namespace

RobotOtaResult parseRobotOtaConfirmation(const QByteArray& body, const RobotFirmwareImage& image) {
    const auto invalid = [](const QString& why) {
        return RobotOtaException(QStringLiteral("Invalid upload confirmation: ") + why);
    };
    Json answer;
    try {
        answer = Json::parse(body.toStdString());
    } catch (const Json::exception&) {
        throw invalid(QStringLiteral("Malformed upload response"));
    }
    const auto has = [&](const char* name, auto test) { return answer.contains(name) && test(answer.at(name)); };
    const bool wellFormed = answer.is_object() && has("ok", [](const Json& v) { return v.is_boolean() && v.get<bool>(); }) &&
                            has("bytes", [](const Json& v) { return jsonInteger(v).has_value(); }) &&
                            has("sha256", [](const Json& v) { return v.is_string(); }) &&
                            has("version", [](const Json& v) { return v.is_string(); }) &&
                            has("restarting", [](const Json& v) { return v.is_boolean(); });
    if (!wellFormed) throw invalid(QStringLiteral("Malformed upload response"));
    if (jsonInteger(answer.at("bytes")) != image.bytes().size() ||
        QString::fromStdString(answer.at("sha256").get<std::string>()) != image.sha256() ||
        QString::fromStdString(answer.at("version").get<std::string>()) != kCarriedFirmwareVersion)
        throw invalid(QStringLiteral("Receiver SHA/length/version handshake mismatch"));
    return RobotOtaResult{answer.at("restarting").get<bool>()};
}

RobotOtaException::RobotOtaException(QString message, std::optional<int> statusCode)
    : std::runtime_error(message.toStdString()), message(std::move(message)), statusCode(statusCode) {}

QString RobotOtaException::toString() const {
    if (!statusCode) return QStringLiteral("RobotOtaException: ") + message;
    return QStringLiteral("RobotOtaException (%1): %2").arg(*statusCode).arg(message);
}

std::optional<QString> robotOtaReceiverMessage(const QByteArray& body) {
    try {
        const Json answer = Json::parse(body.toStdString());
        if (answer.is_object() && answer.contains("error") && answer.at("error").is_string())
            return QString::fromStdString(answer.at("error").get<std::string>());
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

RobotOtaClient::RobotOtaClient(QUrl endpoint, std::unique_ptr<QNetworkAccessManager> http, Timing timing)
    : endpoint_(std::move(endpoint)), http_(std::move(http)), timing_(timing) {
    if (!http_) http_ = std::make_unique<QNetworkAccessManager>();
    // The receiver is on the robot's own access point: no proxy reaches it.
    http_->setProxy(QNetworkProxy::NoProxy);
}

RobotOtaClient::~RobotOtaClient() = default;

void RobotOtaClient::close() {
    closed_ = true;
    http_.reset();
}

UiFuture<RobotOtaCapability> RobotOtaClient::capability() {
    UiPromise<RobotOtaCapability> promise;
    if (closed_ || !http_) {
        promise.setError(otaError(QStringLiteral("Receiver probe failed: the update client is closed")));
        return promise.future();
    }
    QNetworkRequest request(endpoint_);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = http_->get(request);
    auto exchange = watchAnswer(reply);
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    const int limitMs = timing_.capabilityTimeoutMs;
    QObject::connect(limit, &QTimer::timeout, reply, [reply, exchange, limitMs] {
        exchange->cut(reply, QStringLiteral("no answer within ") + durationText(limitMs));
    });
    limit->start(limitMs);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, exchange, promise]() mutable {
        reply->deleteLater();
        exchange->take(reply);
        const std::optional<int> status = statusOf(reply);
        if (exchange->unanswered(reply, status)) {
            promise.setError(otaError(QStringLiteral("Receiver probe failed: ") + exchange->failureText(reply)));
            return;
        }
        const QByteArray& body = exchange->body;
        if (*status != 200) {
            promise.setError(otaError(robotOtaReceiverMessage(body).value_or(QStringLiteral("Receiver did not advertise OTA")),
                                      status));
            return;
        }
        try {
            if (exchange->oversize) throw RobotOtaFormatException(oversizeText());
            Json answer;
            try {
                answer = Json::parse(body.toStdString());
            } catch (const Json::exception& e) {
                throw RobotOtaFormatException(QString::fromUtf8(e.what()));
            }
            if (!answer.is_object()) throw RobotOtaFormatException(QStringLiteral("Expected an object"));
            promise.setValue(RobotOtaCapability::fromJson(answer));
        } catch (const RobotOtaFormatException& e) {
            promise.setError(otaError(QStringLiteral("Invalid receiver advertisement: ") + e.message));
        }
    });
    return promise.future();
}

UiFuture<RobotOtaResult> RobotOtaClient::upload(const RobotFirmwareImage& image, Progress progress) {
    UiPromise<RobotOtaResult> promise;
    if (closed_ || !http_) {
        promise.setError(otaError(QStringLiteral("Firmware upload failed: the update client is closed")));
        return promise.future();
    }
    QNetworkRequest request(endpoint_);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/octet-stream");
    request.setRawHeader("X-LumenVole-SHA256", image.sha256().toLatin1());
    request.setRawHeader("X-LumenVole-Firmware-Version", image.version().toLatin1());
    request.setHeader(QNetworkRequest::ContentLengthHeader, image.bytes().size());
    // Streamed as it is appended, never gathered into one request body first.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* body = new ChunkedImageBody(image.bytes(), std::move(progress));
    QNetworkReply* reply = http_->post(request, body);
    body->setParent(reply);
    auto exchange = watchAnswer(reply);
    // While the image is being written, a stretch without a byte taken ends
    // the upload; once the last byte is out, the answer limit runs instead.
    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    const int stallMs = timing_.writeStallTimeoutMs;
    QObject::connect(stall, &QTimer::timeout, reply, [reply, exchange, stallMs] {
        exchange->stalled = true;
        exchange->cut(reply, QStringLiteral("the robot took no more of the image for ") + durationText(stallMs));
    });
    stall->start(stallMs);
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    const int answerTimeoutMs = timing_.answerTimeoutMs;
    QObject::connect(limit, &QTimer::timeout, reply, [reply, exchange, answerTimeoutMs] {
        exchange->cut(reply, QStringLiteral("no answer within ") + durationText(answerTimeoutMs));
    });
    auto lastSent = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [body, stall, limit, exchange, lastSent, answerTimeoutMs](qint64 sent, qint64) {
                         if (exchange->sentAll) return;
                         if (sent >= body->total() && body->allAppended()) {
                             exchange->sentAll = true;
                             stall->stop();
                             limit->start(answerTimeoutMs);
                         } else if (sent > *lastSent) {
                             stall->start();
                         }
                         *lastSent = std::max(*lastSent, sent);
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, exchange, stall, limit, image, promise]() mutable {
        reply->deleteLater();
        stall->stop();
        limit->stop();
        exchange->take(reply);
        const std::optional<int> status = statusOf(reply);
        if (exchange->unanswered(reply, status)) {
            const QString message = QStringLiteral("Firmware upload failed: ") + exchange->failureText(reply);
            if (exchange->stalled)
                promise.setError(std::make_exception_ptr(RobotOtaUploadStalledException(message)));
            // Every byte went out and then no whole answer: the robot may be installing the image.
            else if (exchange->sentAll)
                promise.setError(std::make_exception_ptr(RobotOtaUnconfirmedRestartException(message)));
            else
                promise.setError(otaError(message));
            return;
        }
        const QByteArray& answer = exchange->body;
        if (*status != 200) {
            promise.setError(otaError(
                robotOtaReceiverMessage(answer).value_or(QStringLiteral("Robot rejected the firmware image")), status));
            return;
        }
        if (exchange->oversize) {
            promise.setError(otaError(QStringLiteral("Invalid upload confirmation: ") + oversizeText()));
            return;
        }
        try {
            promise.setValue(parseRobotOtaConfirmation(answer, image));
        } catch (...) {
            promise.setError(std::current_exception());
        }
    });
    body->start();
    return promise.future();
}

}  // namespace lv
