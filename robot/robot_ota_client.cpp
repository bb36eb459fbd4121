/*
 * Talks HTTP to the robot's update receiver. capability() fetches and parses its advertisement,
 * upload() passes an image to the upload routine, and the helpers turn answers into results and
 * errors. Each reply's body is gathered by an Exchange fed from readyRead, which caps it at
 * kMaxAnswerBytes and records why the client cut a request short. After close(), requests fail at
 * once with a closed-client error.
 */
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
#include "robot/robot_ota_upload.h"

namespace lv {
namespace {

using Json = nlohmann::json;

// The status is attached when a request got one, so the error can carry it.
std::exception_ptr otaError(const QString& message, std::optional<int> status = std::nullopt) {
    return std::make_exception_ptr(RobotOtaException(message, status));
}

std::optional<int> statusOf(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
}

// One request's answer as it arrives, and why the client ended the request
// early when it did. The body is gathered here, never in the reply's own
// buffer, so an answer that does not end cannot fill memory.
struct Exchange {
    QByteArray body;
    bool oversize = false;
    std::optional<QString> cutOff;  // the client ended it: no time left

    // The first reason is kept, so a later cut does not replace the message shown.
    void cut(QNetworkReply* reply, const QString& why) {
        if (!cutOff) cutOff = why;
        reply->abort();
    }
    // Reads at most one byte beyond the limit. With a limit of N, a body that reaches N+1 bytes
    // proves the answer too long without holding more than that.
    void take(QNetworkReply* reply) {
        if (oversize || !reply->isOpen()) return;
        body += reply->read(RobotOtaClient::kMaxAnswerBytes + 1 - body.size());
        if (body.size() <= RobotOtaClient::kMaxAnswerBytes) return;
        oversize = true;
        // The partial body is dropped; from here on only the flag matters.
        body.clear();
        // Left from inside the reply's own signal: its connection is torn down
        // once that has returned, so the client's later requests are not held up.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    // The request did not end in a whole answer: the connection failed, or the client cut it off.
    bool unanswered(QNetworkReply* reply, const std::optional<int>& status) const {
        // An oversize answer still counts as an answer; its caller reports it as too long.
        if (oversize) return false;
        if (cutOff || !status) return true;
        const int error = reply->error();
        // Errors below 200 are the connection's, from 300 to 399 the protocol's;
        // the others stand for an HTTP status, which is an answer.
        return error != QNetworkReply::NoError && (error < 200 || (error >= 300 && error < 400));
    }
    // The client's own reason wins over the reply's error text.
    QString failureText(QNetworkReply* reply) const { return cutOff.value_or(reply->errorString()); }
};

std::shared_ptr<Exchange> watchAnswer(QNetworkReply* reply) {
    auto exchange = std::make_shared<Exchange>();
    // Beyond this the reply takes no more from the connection until it is read.
    reply->setReadBufferSize(RobotOtaClient::kMaxAnswerBytes + 1);
    // Using the reply as the context means this connection ends when the reply is deleted.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, exchange] { exchange->take(reply); });
    return exchange;
}

}  // namespace

QString robotOtaOversizeText() {
    return QStringLiteral("the answer is longer than %1 bytes").arg(RobotOtaClient::kMaxAnswerBytes);
}

// 5000 gives "5 s", and 1500 gives "1500 ms".
QString robotOtaDurationText(int ms) {
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

// The receiver must echo the image's exact length and SHA-256 along with the carried version, and
// "ok" must be true. Only the restarting flag is passed on.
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
    // The version is compared with kCarriedFirmwareVersion, not with image.version().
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

// A malformed or non-JSON body gives none instead of throwing, so the caller can fall back to its
// own text.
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
    : endpoint_(std::move(endpoint)), http_(std::move(http)), timing_(timing), uploads_(std::make_unique<QObject>()) {
    // With no manager given, a default one is made.
    if (!http_) http_ = std::make_unique<QNetworkAccessManager>();
    // The receiver is on the robot's own access point: no proxy reaches it.
    http_->setProxy(QNetworkProxy::NoProxy);
}

RobotOtaClient::~RobotOtaClient() = default;

// The object passed to uploads is destroyed before the network manager. Afterwards, capability()
// and upload() fail at once.
void RobotOtaClient::close() {
    closed_ = true;
    uploads_.reset();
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
    // Parented to the reply, so the timer is deleted with it.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    const int limitMs = timing_.capabilityTimeoutMs;
    QObject::connect(limit, &QTimer::timeout, reply, [reply, exchange, limitMs] {
        exchange->cut(reply, QStringLiteral("no answer within ") + robotOtaDurationText(limitMs));
    });
    limit->start(limitMs);
    // Runs once the reply ends, whether it completed, failed, or was aborted by the timer or by
    // take.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, exchange, promise]() mutable {
        // The deletion is deferred, so the reply can still be read for the rest of this handler.
        reply->deleteLater();
        // Takes any bytes that arrived after the last readyRead.
        exchange->take(reply);
        const std::optional<int> status = statusOf(reply);
        if (exchange->unanswered(reply, status)) {
            promise.setError(otaError(QStringLiteral("Receiver probe failed: ") + exchange->failureText(reply)));
            return;
        }
        const QByteArray& body = exchange->body;
        // A non-200 status uses the receiver's own error text when its body carries one, and keeps
        // the status.
        if (*status != 200) {
            promise.setError(otaError(robotOtaReceiverMessage(body).value_or(QStringLiteral("Receiver did not advertise OTA")),
                                      status));
            return;
        }
        try {
            // Oversize is checked only after the status, so a non-200 answer is still reported by
            // its status.
            if (exchange->oversize) throw RobotOtaFormatException(robotOtaOversizeText());
            Json answer;
            try {
                answer = Json::parse(body.toStdString());
            } catch (const Json::exception& e) {
                throw RobotOtaFormatException(QString::fromUtf8(e.what()));
            }
            if (!answer.is_object()) throw RobotOtaFormatException(QStringLiteral("Expected an object"));
            // fromJson throws the same exception type, so its failure also gets the advertisement
            // prefix.
            promise.setValue(RobotOtaCapability::fromJson(answer));
        } catch (const RobotOtaFormatException& e) {
            promise.setError(otaError(QStringLiteral("Invalid receiver advertisement: ") + e.message));
        }
    });
    return promise.future();
}

UiFuture<RobotOtaResult> RobotOtaClient::upload(const RobotFirmwareImage& image, Progress progress) {
    if (closed_ || !http_)
        return failedFuture<RobotOtaResult>(otaError(QStringLiteral("Firmware upload failed: the update client is closed")));
    return uploadRobotFirmwareImage(endpoint_, image, std::move(progress), timing_, uploads_.get());
}

}  // namespace lv
