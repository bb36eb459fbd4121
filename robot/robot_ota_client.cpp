#include "robot/robot_ota_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <nlohmann/json.hpp>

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

RobotOtaResult parseConfirmation(const QByteArray& body, const RobotFirmwareImage& image) {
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

}  // namespace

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
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, [reply] { reply->abort(); });
    limit->start(timing_.capabilityTimeoutMs);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, limit, promise]() mutable {
        reply->deleteLater();
        const std::optional<int> status = statusOf(reply);
        const QByteArray body = reply->readAll();
        if (!status) {
            const QString why = limit->isActive() ? reply->errorString()
                                                  : QStringLiteral("no answer within %1 ms").arg(kCapabilityTimeoutMs);
            promise.setError(otaError(QStringLiteral("Receiver probe failed: ") + why));
            return;
        }
        if (*status != 200) {
            promise.setError(otaError(robotOtaReceiverMessage(body).value_or(QStringLiteral("Receiver did not advertise OTA")),
                                      status));
            return;
        }
        try {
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
    // The answer limit runs from the moment the last byte was handed over.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(limit, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    const int answerTimeoutMs = timing_.answerTimeoutMs;
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [body, limit, answerTimeoutMs](qint64 sent, qint64) {
        if (sent >= body->total() && body->allAppended() && !limit->isActive()) limit->start(answerTimeoutMs);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, timedOut, image, promise]() mutable {
        reply->deleteLater();
        const std::optional<int> status = statusOf(reply);
        const QByteArray answer = reply->readAll();
        if (!status) {
            const QString why = *timedOut ? QStringLiteral("no answer within %1 s").arg(kAnswerTimeoutMs / 1000)
                                          : reply->errorString();
            const QString message = QStringLiteral("Firmware upload failed: ") + why;
            // Every byte went out and then nothing: the robot may be installing the image.
            if (body->allAppended())
                promise.setError(std::make_exception_ptr(RobotOtaUnconfirmedRestartException(message)));
            else
                promise.setError(otaError(message));
            return;
        }
        if (*status != 200) {
            promise.setError(otaError(
                robotOtaReceiverMessage(answer).value_or(QStringLiteral("Robot rejected the firmware image")), status));
            return;
        }
        try {
            promise.setValue(parseConfirmation(answer, image));
        } catch (...) {
            promise.setError(std::current_exception());
        }
    });
    body->start();
    return promise.future();
}

}  // namespace lv
