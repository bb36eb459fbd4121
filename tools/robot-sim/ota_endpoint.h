#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "tools/robot-sim/http_head.h"

class QTcpSocket;

namespace lv::sim {

// How the update receiver answers a capability query.
enum class OtaCapabilityMode {
    advertise,         // 200 with the full advertisement and the install receipt
    noReceiptSchema,   // 200 without "receipt_schema"
    errorWithJson,     // errorStatus with {"error": errorText}
    errorWithoutJson,  // errorStatus with a plain-text body
    html404,           // 404 with an HTML page
    badJson,           // 200 with a body that is not JSON
    silent,            // never answers
    headThenSilence,   // 200 with its head and part of the body, then nothing
    endlessBody,       // 200 whose body never ends
};

// How it answers an upload once the whole body has arrived.
enum class OtaUploadMode {
    accept,         // confirms, then restarts into the new image
    bytesOneShort,  // confirms with "bytes" one less than received
    upperCaseSha,   // confirms with the digest in upper case
    errorWithJson,
    errorWithoutJson,
    badJson,
    silentAfterBody,      // never answers
    resetAfterBody,       // cuts the connection
    unchangedGeneration,  // confirms and restarts, but the receipt keeps its old generation
    headThenSilence,      // 200 with its head and part of the confirmation, then nothing
    endlessAnswer,        // 200 whose body never ends
    stopReading,          // stops taking the body after the request head, and never answers
};

struct OtaSettings {
    OtaCapabilityMode capability = OtaCapabilityMode::advertise;
    OtaUploadMode upload = OtaUploadMode::accept;
    int errorStatus = 503;
    QString errorText = QStringLiteral("Update receiver busy");
    int protocol = 2;
    qint64 maxSize = 4718592;
    int restartRefuseMs = 1500;  // how long the robot is unreachable while it restarts
    qint64 takeBytesPerSecond = 0;  // how fast an image's bytes are taken, as over a slow link; 0: as they come
    // Interim answers ("HTTP/1.1 100 Continue\r\n\r\n" and the like) sent as
    // soon as an upload's head is read, before its answer.
    QByteArray interimAnswers;
};

// What the receiver remembers across restarts.
struct OtaInstallState {
    int receiptSchema = 1;
    int installGeneration = 0;
    int confirmedAttempt = 0;
    std::optional<QString> imageSha256;
    std::optional<QString> build;
    std::optional<QString> lastInstallSha256;
    std::optional<QString> lastInstallBuild;
};

struct OtaUploadRecord {
    QList<QPair<QByteArray, QByteArray>> headers;  // as received, in order
    qint64 contentLength = 0;
    qint64 received = 0;
    QString sha256;     // of the bytes received, lower-case hex
    QString build;      // build identity read from the image, empty when it has none
    int readCount = 0;  // how many reads the body took to arrive
};

// The build identity inside an ESP32 application image: bytes 176..179 as hex,
// present when the application description's magic word sits at offset 32.
std::optional<QString> imageBuildId(const QByteArray& image);

// The robot's update receiver at "/ota" (capability query and streamed upload).
class OtaEndpoint final : public QObject {
    Q_OBJECT
public:
    explicit OtaEndpoint(QObject* parent = nullptr);

    OtaSettings& settings() { return settings_; }
    OtaInstallState& installState() { return state_; }
    const QList<OtaUploadRecord>& uploads() const { return uploads_; }
    int capabilityQueries() const { return capabilityQueries_; }

    // The firmware version the robot runs, as the advertisement reports it.
    std::function<QString()> currentVersion;

    // Takes over a connection whose request head has been read.
    void handle(QTcpSocket* socket, const HttpRequestHead& head, const QByteArray& rest);

signals:
    // An accepted image asks for a restart into `version`.
    void installed(const QString& version);
    void logLine(const QString& line);

private:
    void answerCapability(QTcpSocket* socket);
    void receiveUpload(QTcpSocket* socket, const HttpRequestHead& head, const QByteArray& rest);
    void finishUpload(QTcpSocket* socket, const HttpRequestHead& head, OtaUploadRecord record,
                      const QByteArray& imageHead);
    QByteArray advertisement(bool withReceiptSchema) const;
    void reply(QTcpSocket* socket, const QByteArray& response);
    // A 200 head and the start of a body that promises more than is ever sent.
    void replyHeadThenSilence(QTcpSocket* socket);
    // A 200 head and a body written for as long as the other side keeps reading.
    void replyEndlessly(QTcpSocket* socket);
    // The error answer of the scripted status, with an {"error": ...} body or a plain one.
    QByteArray scriptedError(bool asJson) const;

    OtaSettings settings_;
    OtaInstallState state_;
    QList<OtaUploadRecord> uploads_;
    int capabilityQueries_ = 0;
};

}  // namespace lv::sim
