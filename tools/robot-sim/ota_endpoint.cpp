/*
 * Simulates the robot's firmware update receiver on the web port. handle takes one request whose
 * head has already been read. A GET gets a capability advertisement, a POST streams an image in,
 * and any other method gets a 405. The settings choose either correct behaviour or a scripted
 * misbehaviour at each step. state_ holds the install figures that the advertisement reports, and
 * accepted uploads change them. Every upload is added to uploads_, whether it finished or was cut
 * off. The installed signal is emitted only after the confirmation's connection has closed.
 */
#include "tools/robot-sim/ota_endpoint.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

namespace lv::sim {
namespace {

using Json = nlohmann::ordered_json;

// imageBuildId reads up to byte 179 (bytes 176 to 179), so an upload needs its first 180 bytes
// kept.
constexpr int kBuildIdEnd = 180;

QByteArray jsonBody(const Json& json) { return QByteArray::fromStdString(json.dump()); }

QByteArray jsonResponse(int status, const Json& json) {
    return httpResponse(status, "application/json", jsonBody(json));
}

// An empty optional leaves the key out instead of writing null.
void putOptional(Json& json, const char* key, const std::optional<QString>& value) {
    if (value) json[key] = value->toStdString();
}

}  // namespace

// Reads bytes 32 to 35 as a little-endian 32-bit value and requires the fixed constant there. It
// then returns bytes 176 to 179 as 8 lower-case hex digits; bytes 01 02 0a ff give "01020aff".
std::optional<QString> imageBuildId(const QByteArray& image) {
    if (image.size() < kBuildIdEnd) return std::nullopt;
    const auto byte = [&](int at) { return static_cast<quint32>(static_cast<quint8>(image[at])); };
    const quint32 magic = byte(32) | byte(33) << 8 | byte(34) << 16 | byte(35) << 24;
    if (magic != 0xABCD5432u) return std::nullopt;
    return QString::fromLatin1(image.mid(176, 4).toHex());
}

OtaEndpoint::OtaEndpoint(QObject* parent) : QObject(parent) {}

// The endpoint takes the socket as its child, and the socket is freed after it disconnects. `rest`
// holds any body bytes read together with the head.
void OtaEndpoint::handle(QTcpSocket* socket, const HttpRequestHead& head, const QByteArray& rest) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Every GET handed here counts as a capability query; no path is checked.
    if (head.method == "GET") {
        ++capabilityQueries_;
        emit logLine(QStringLiteral("update receiver: capability query"));
        answerCapability(socket);
    } else if (head.method == "POST") {
        receiveUpload(socket, head, rest);
    } else {
        reply(socket, jsonResponse(405, Json{{"error", "Only GET and POST"}}));
    }
}

QByteArray OtaEndpoint::advertisement(bool withReceiptSchema) const {
    Json json;
    json["ota"] = true;
    // Without a currentVersion callback the advertisement reports V1.2.0.
    json["version"] = (currentVersion ? currentVersion() : QStringLiteral("V1.2.0")).toStdString();
    json["protocol"] = settings_.protocol;
    json["max_size"] = settings_.maxSize;
    putOptional(json, "build", state_.build);
    putOptional(json, "image_sha256", state_.imageSha256);
    // Omitting receipt_schema lets a client be tried against a receiver that does not send it.
    if (withReceiptSchema) json["receipt_schema"] = state_.receiptSchema;
    json["install_generation"] = state_.installGeneration;
    json["confirmed_attempt"] = state_.confirmedAttempt;
    putOptional(json, "last_install_sha256", state_.lastInstallSha256);
    putOptional(json, "last_install_build", state_.lastInstallBuild);
    return jsonBody(json);
}

void OtaEndpoint::answerCapability(QTcpSocket* socket) {
    switch (settings_.capability) {
    case OtaCapabilityMode::advertise:
    case OtaCapabilityMode::noReceiptSchema:
        reply(socket, httpResponse(200, "application/json",
                                   advertisement(settings_.capability == OtaCapabilityMode::advertise)));
        return;
    case OtaCapabilityMode::errorWithJson: reply(socket, scriptedError(true)); return;
    case OtaCapabilityMode::errorWithoutJson: reply(socket, scriptedError(false)); return;
    case OtaCapabilityMode::html404:
        reply(socket, httpResponse(404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>"));
        return;
    case OtaCapabilityMode::badJson:
        reply(socket, httpResponse(200, "application/json", "{\"ota\": true, \"version\":"));
        return;
    // Nothing is written and the connection stays open, so the client must time out on its own.
    case OtaCapabilityMode::silent: return;
    case OtaCapabilityMode::headThenSilence: replyHeadThenSilence(socket); return;
    case OtaCapabilityMode::endlessBody: replyEndlessly(socket); return;
    }
}

void OtaEndpoint::receiveUpload(QTcpSocket* socket, const HttpRequestHead& head, const QByteArray& rest) {
    bool lengthOk = false;
    // A missing header gives empty text, which fails to parse and so also gets a 411.
    const qint64 length = head.header("Content-Length").toLongLong(&lengthOk);
    if (!lengthOk || length < 0) {
        reply(socket, jsonResponse(411, Json{{"error", "Content-Length required"}}));
        return;
    }
    // An image exactly maxSize bytes long is still accepted.
    if (length > settings_.maxSize) {
        reply(socket, jsonResponse(413, Json{{"error", "Image too large"}}));
        return;
    }
    // Shared between the byte taker and the disconnect handler, so both see the same count and the
    // same done flag.
    struct Progress {
        OtaUploadRecord record;
        QCryptographicHash hash{QCryptographicHash::Sha256};
        QByteArray imageHead;
        bool done = false;
    };
    auto progress = std::make_shared<Progress>();
    progress->record.headers = head.headers;
    progress->record.contentLength = length;
    emit logLine(QStringLiteral("update receiver: upload of %1 bytes started").arg(length));
    if (settings_.upload == OtaUploadMode::stopReading) {
        // What the socket holds stays unread, so the sender's side fills up and stalls.
        socket->setReadBufferSize(1);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        connect(socket, &QTcpSocket::disconnected, this, [this, progress] { uploads_.append(progress->record); });
        return;
    }

    // Written before any body byte is read, so the client meets these bytes while it is still
    // uploading.
    if (!settings_.interimAnswers.isEmpty()) socket->write(settings_.interimAnswers);

    auto take = [this, socket, head, progress](const QByteArray& bytes) {
        if (progress->done) return;
        // Bytes past the declared length are ignored. With 1000 declared and 990 received, a
        // 50-byte chunk contributes only 10.
        const QByteArray part = bytes.left(progress->record.contentLength - progress->record.received);
        progress->record.received += part.size();
        progress->hash.addData(part);
        if (progress->imageHead.size() < kBuildIdEnd)
            progress->imageHead += part.left(kBuildIdEnd - progress->imageHead.size());
        // readCount counts only reads that brought body bytes.
        if (!part.isEmpty()) ++progress->record.readCount;
        // A zero-length upload passes here on the first call and finishes at once.
        if (progress->record.received < progress->record.contentLength) return;
        progress->done = true;
        progress->record.sha256 = QString::fromLatin1(progress->hash.result().toHex());
        finishUpload(socket, head, progress->record, progress->imageHead);
    };
    if (settings_.takeBytesPerSecond > 0) {
        // The socket's buffer holds one tick's bytes: once the system's own
        // buffers for the connection are full, the sender sees its bytes taken
        // at this pace.
        constexpr int kPaceMs = 10;
        // At 50000 bytes per second each 10 ms tick takes 500 bytes. Below 100 bytes per second
        // the product is 0 and the floor of 1 byte applies.
        const qint64 perTick = std::max<qint64>(1, settings_.takeBytesPerSecond * kPaceMs / 1000);
        socket->setReadBufferSize(perTick);
        auto* pace = new QTimer(socket);
        connect(pace, &QTimer::timeout, socket, [socket, take, perTick] { take(socket->read(perTick)); });
        pace->start(kPaceMs);
    } else {
        connect(socket, &QTcpSocket::readyRead, this, [socket, take] { take(socket->readAll()); });
    }
    // Records an upload that ends early. The done flag keeps a finished upload, which finishUpload
    // has already recorded, from being added twice.
    connect(socket, &QTcpSocket::disconnected, this, [this, progress] {
        if (progress->done) return;
        progress->done = true;
        emit logLine(QStringLiteral("update receiver: upload cut off after %1 of %2 bytes")
                         .arg(progress->record.received)
                         .arg(progress->record.contentLength));
        uploads_.append(progress->record);
    });
    // Feeds the body bytes that came with the head; these alone may complete a small upload.
    take(rest);
}

void OtaEndpoint::finishUpload(QTcpSocket* socket, const HttpRequestHead& head, OtaUploadRecord record,
                               const QByteArray& imageHead) {
    // The build id comes from the first 180 bytes and is empty when they do not carry one.
    record.build = imageBuildId(imageHead).value_or(QString());
    // Recorded before the checksum check, so uploads that are rejected still appear in uploads_.
    uploads_.append(record);
    const QString declaredSha = QString::fromLatin1(head.header("X-LumenVole-SHA256"));
    const QString version = QString::fromLatin1(head.header("X-LumenVole-Firmware-Version"));
    emit logLine(
        QStringLiteral("update receiver: %1 bytes received, sha256 %2").arg(record.received).arg(record.sha256));
    // A missing checksum header compares as empty text and is rejected like a wrong one.
    if (declaredSha.compare(record.sha256, Qt::CaseInsensitive) != 0) {
        reply(socket, jsonResponse(400, Json{{"error", "SHA-256 does not match the image"}}));
        return;
    }

    Json confirmation{{"ok", true},
                      {"bytes", record.received},
                      {"sha256", record.sha256.toStdString()},
                      {"version", version.toStdString()},
                      {"restarting", true}};
    // Only accept and unchangedGeneration install. bytesOneShort and upperCaseSha send an altered
    // confirmation and leave state_ as it was.
    bool install = false;
    switch (settings_.upload) {
    case OtaUploadMode::accept:
    case OtaUploadMode::unchangedGeneration: install = true; break;
    case OtaUploadMode::bytesOneShort: confirmation["bytes"] = record.received - 1; break;
    case OtaUploadMode::upperCaseSha: confirmation["sha256"] = record.sha256.toUpper().toStdString(); break;
    case OtaUploadMode::errorWithJson: reply(socket, scriptedError(true)); return;
    case OtaUploadMode::errorWithoutJson: reply(socket, scriptedError(false)); return;
    case OtaUploadMode::badJson: reply(socket, httpResponse(200, "application/json", "{\"ok\": tr")); return;
    case OtaUploadMode::silentAfterBody: return;
    case OtaUploadMode::resetAfterBody: socket->abort(); return;
    case OtaUploadMode::headThenSilence: replyHeadThenSilence(socket); return;
    case OtaUploadMode::endlessAnswer: replyEndlessly(socket); return;
    case OtaUploadMode::stopReading: return;
    }
    if (install) {
        ++state_.confirmedAttempt;
        // After two accepted uploads and one unchangedGeneration upload, confirmedAttempt is 3 and
        // installGeneration is 2.
        if (settings_.upload == OtaUploadMode::accept) ++state_.installGeneration;
        const std::optional<QString> build =
            record.build.isEmpty() ? std::nullopt : std::optional<QString>(record.build);
        state_.imageSha256 = record.sha256;
        state_.build = build;
        state_.lastInstallSha256 = record.sha256;
        state_.lastInstallBuild = build;
        // Restart only once the confirmation has left, as the robot's receiver does.
        connect(
            socket, &QTcpSocket::disconnected, this, [this, version] { emit installed(version); },
            Qt::SingleShotConnection);
    }
    reply(socket, jsonResponse(200, confirmation));
}

QByteArray OtaEndpoint::scriptedError(bool asJson) const {
    // The status code and error text come from the settings and are shared by the capability and
    // upload error modes.
    if (asJson) return jsonResponse(settings_.errorStatus, Json{{"error", settings_.errorText.toStdString()}});
    return httpResponse(settings_.errorStatus, "text/plain", settings_.errorText.toUtf8());
}

void OtaEndpoint::replyHeadThenSilence(QTcpSocket* socket) {
    // Declares a 400-byte body but sends only its first few bytes and keeps the connection open,
    // so the client must time out.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{\"ok\": true, ");
}

void OtaEndpoint::replyEndlessly(QTcpSocket* socket) {
    // The body never closes its JSON string and has no Content-Length, so it ends only when the
    // connection does.
    static const QByteArray kChunk(64 * 1024, ' ');
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"ok\": true, \"pad\": \"");
    // Topped up as the bytes leave, so the robot's own memory stays small.
    const auto topUp = [socket] {
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kChunk.size())
            socket->write(kChunk);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

void OtaEndpoint::reply(QTcpSocket* socket, const QByteArray& response) {
    socket->write(response);
    // disconnectFromHost closes only after the response has been written. The disconnected signal,
    // and with it installed, therefore comes after the client could receive the reply.
    socket->disconnectFromHost();
}

}  // namespace lv::sim
