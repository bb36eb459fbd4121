#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"
#include "robot/robot_firmware_image.h"
#include "robot/robot_ota_capability.h"

#include <QNetworkAccessManager>

namespace lv {

// A failed exchange with the update receiver; `statusCode` when it answered.
class RobotOtaException : public std::runtime_error {
public:
    explicit RobotOtaException(QString message, std::optional<int> statusCode = std::nullopt);
    QString message;
    std::optional<int> statusCode;
    // "RobotOtaException: <message>" or "RobotOtaException (<status>): <message>".
    QString toString() const;
};

// The whole image went out and no answer came: the robot may be installing it.
class RobotOtaUnconfirmedRestartException : public RobotOtaException {
public:
    using RobotOtaException::RobotOtaException;
};

// The receiver stopped taking the image part-way: nothing it holds can be installed.
class RobotOtaUploadStalledException : public RobotOtaException {
public:
    using RobotOtaException::RobotOtaException;
};

struct RobotOtaResult {
    bool restarting = false;
};

// How long the client waits: the query as a whole, the image's bytes while
// they are being written (the longest stretch with none taken), and the answer
// after the last byte.
struct RobotOtaTiming {
    int capabilityTimeoutMs = 3000;
    int writeStallTimeoutMs = 15000;
    int answerTimeoutMs = 180000;
    // The upload's limits run on these: TimerFactory::system() when empty.
    TimerFactory* timers = nullptr;
};

// The update receiver at the robot's "/ota": the capability query and the
// streamed image upload, over one HTTP client owned here.
class RobotOtaClient {
public:
    static constexpr int kCapabilityTimeoutMs = 3000;
    static constexpr int kChunkBytes = 16384;
    static constexpr int kAnswerTimeoutMs = 180000;
    // The receiver's answers are a few hundred bytes of JSON; anything longer
    // is cut off rather than gathered.
    static constexpr int kMaxAnswerBytes = 8192;

    using Progress = std::function<void(qint64 sent, qint64 total)>;

    using Timing = RobotOtaTiming;

    explicit RobotOtaClient(QUrl endpoint, std::unique_ptr<QNetworkAccessManager> http = nullptr, Timing timing = {});
    virtual ~RobotOtaClient();

    const QUrl& endpoint() const { return endpoint_; }
    virtual UiFuture<RobotOtaCapability> capability();
    virtual UiFuture<RobotOtaResult> upload(const RobotFirmwareImage& image, Progress progress);
    // Closes the HTTP client; the client is not used afterwards.
    virtual void close();

private:
    QUrl endpoint_;
    std::unique_ptr<QNetworkAccessManager> http_;
    Timing timing_;
    bool closed_ = false;
    // The parent of the uploads under way, which end with it.
    std::unique_ptr<QObject> uploads_;
};

// The receiver's "error" text of an answer body, when it is a JSON object with one.
std::optional<QString> robotOtaReceiverMessage(const QByteArray& body);

}  // namespace lv
