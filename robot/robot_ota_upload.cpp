#include "robot/robot_ota_upload.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if __has_include(<linux/tcp.h>)
// The kernel's own tcp_info, whose count of the bytes the peer acknowledged
// the C library's declaration lacks.
#include <linux/tcp.h>
#define LV_HAVE_TCP_BYTES_ACKED 1
#endif
#include <cstddef>

#include <QNetworkProxy>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "core/foundation/app_log.h"
#include "robot/robot_ota_answer.h"
#include "robot/robot_ota_confirmation.h"

namespace lv {
namespace {

// Kept small so that little of the image waits in this computer's network
// stack: what is handed over is then close to what the robot has taken.
constexpr int kSendBufferBytes = 64 * 1024;
// How often the robot's acknowledgements are looked at while the image goes out.
constexpr int kTakenPollMs = 10;

enum class Outcome { failed, stalled, unconfirmed };

class Upload final : public QObject {
public:
    Upload(const QUrl& endpoint, const RobotFirmwareImage& image, RobotOtaClient::Progress progress,
           const RobotOtaTiming& timing, QObject* owner, RobotOtaTakenMeasure best, std::optional<int> tcpInfoBytes)
        : QObject(owner),
          endpoint_(endpoint),
          image_(image),
          progress_(std::move(progress)),
          timing_(timing),
          best_(best),
          tcpInfoBytes_(tcpInfoBytes) {}

    // The client went away with the upload still running.
    ~Upload() override {
        closeWatch();
        if (!ended_) {
            ended_ = true;
            promise_.setError(std::make_exception_ptr(
                RobotOtaException(QStringLiteral("Firmware upload failed: the update client is closed"))));
        }
    }

    UiFuture<RobotOtaResult> start() {
        if (endpoint_.scheme() != QLatin1String("http") || endpoint_.host().isEmpty()) {
            fail(Outcome::failed, QStringLiteral("the update address %1 is not plain HTTP").arg(endpoint_.toString()));
            return promise_.future();
        }
        // The robot is on the local link: a proxy the system names for the
        // internet cannot reach it, as for the robot's other sockets.
        socket_.setProxy(QNetworkProxy::NoProxy);
        socket_.setReadBufferSize(64 * 1024);
        connect(&socket_, &QTcpSocket::connected, this, &Upload::onConnected);
        connect(&socket_, &QTcpSocket::bytesWritten, this, [this](qint64 written) {
            kernelBytes_ += written;
            feed();
            sample();
        });
        connect(&socket_, &QTcpSocket::readyRead, this, &Upload::onReadyRead);
        connect(&socket_, &QTcpSocket::errorOccurred, this, &Upload::onEnded);
        connect(&socket_, &QTcpSocket::disconnected, this, &Upload::onEnded);
        connect(&poll_, &QTimer::timeout, this, &Upload::sample);
        if (progress_) progress_(0, total());
        restartStallLimit();
        socket_.connectToHost(endpoint_.host(), quint16(endpoint_.port(80)));
        return promise_.future();
    }

private:
    qint64 total() const { return image_.bytes().size(); }

    void onConnected() {
        const int fd = int(socket_.socketDescriptor());
        // A second descriptor of the same socket: its counters stay readable after
        // the socket object has let go of its own on a reset.
        watchFd_ = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (watchFd_ >= 0) {
            const int size = kSendBufferBytes;
            ::setsockopt(watchFd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        chooseMeasure();
        QByteArray path = endpoint_.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty()) path = "/";
        if (endpoint_.hasQuery()) path += '?' + endpoint_.query(QUrl::FullyEncoded).toLatin1();
        QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: " + endpoint_.authority(QUrl::FullyEncoded).toLatin1() +
                          "\r\nAccept: application/json\r\nContent-Type: application/octet-stream\r\n"
                          "X-LumenVole-SHA256: " + image_.sha256().toLatin1() +
                          "\r\nX-LumenVole-Firmware-Version: " + image_.version().toLatin1() +
                          "\r\nContent-Length: " + QByteArray::number(total()) + "\r\nConnection: close\r\n\r\n";
        headBytes_ = head.size();
        socket_.write(head);
        poll_.start(kTakenPollMs);
        feed();
    }

    // The image goes to the socket a chunk at a time, only as its own buffer empties.
    void feed() {
        if (ended_ || answer_.complete()) return;
        while (handedOver_ < total() && socket_.bytesToWrite() < RobotOtaClient::kChunkBytes) {
            const qint64 n = std::min<qint64>(RobotOtaClient::kChunkBytes, total() - handedOver_);
            socket_.write(image_.bytes().constData() + handedOver_, n);
            handedOver_ += n;
        }
    }

    // The best measure from `best_` on that this connection gives, said in the log.
    void chooseMeasure() {
        measure_ = best_;
        if (measure_ == RobotOtaTakenMeasure::acknowledged) {
            if (const std::optional<qint64> acked = ackedBytes()) baseline_ = *acked;
            else measure_ = RobotOtaTakenMeasure::handedOverLessQueued;
        }
        if (measure_ == RobotOtaTakenMeasure::handedOverLessQueued && !unacknowledgedBytes())
            measure_ = RobotOtaTakenMeasure::handedOver;
        Logger& log = Logger::named(QStringLiteral("lumenvole.robot"));
        const QString unreadable = QStringLiteral("Firmware upload: the robot's acknowledged byte count cannot be read; ");
        switch (measure_) {
        case RobotOtaTakenMeasure::acknowledged:
            log.info(QStringLiteral("Firmware upload: progress counts the bytes the robot acknowledged."));
            return;
        case RobotOtaTakenMeasure::handedOverLessQueued:
            log.warning(unreadable + QStringLiteral("progress counts the bytes handed to the network stack less those it "
                                                    "still holds unacknowledged."));
            return;
        case RobotOtaTakenMeasure::handedOver:
            log.warning(unreadable + QStringLiteral("progress counts the bytes handed to the network stack."));
            return;
        }
    }

    // What the robot has taken of the request (its head included), by the
    // chosen measure; nothing when that cannot be read now.
    std::optional<qint64> requestTaken() const {
        switch (measure_) {
        case RobotOtaTakenMeasure::acknowledged:
            if (const std::optional<qint64> acked = ackedBytes()) return *acked - baseline_;
            return std::nullopt;
        case RobotOtaTakenMeasure::handedOverLessQueued:
            if (const std::optional<qint64> queued = unacknowledgedBytes()) return kernelBytes_ - *queued;
            return std::nullopt;
        case RobotOtaTakenMeasure::handedOver: return kernelBytes_;
        }
        return std::nullopt;
    }

    std::optional<qint64> ackedBytes() const {
#ifdef LV_HAVE_TCP_BYTES_ACKED
        tcp_info info{};
        socklen_t size = sizeof info;
        if (tcpInfoBytes_) size = socklen_t(std::clamp<int>(*tcpInfoBytes_, 0, int(sizeof info)));
        // An older kernel fills a shorter record, without the count: its zero
        // is no count, and the next measure stands in.
        constexpr socklen_t kCovered = offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked;
        if (watchFd_ >= 0 && ::getsockopt(watchFd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && size >= kCovered)
            return qint64(info.tcpi_bytes_acked);
#endif
        return std::nullopt;
    }

    // The bytes the kernel holds for the connection that the robot has not
    // acknowledged, sent or not.
    std::optional<qint64> unacknowledgedBytes() const {
#ifdef TIOCOUTQ
        int queued = 0;
        if (watchFd_ >= 0 && ::ioctl(watchFd_, TIOCOUTQ, &queued) == 0) return qint64(queued);
#endif
        return std::nullopt;
    }

    // Takes in what the robot has taken since the last look.
    void sample() {
        if (ended_ || allTaken_) return;
        const std::optional<qint64> request = requestTaken();
        if (!request) return;
        const qint64 taken = std::clamp<qint64>(*request - headBytes_, 0, total());
        if (taken <= taken_) return;
        taken_ = taken;
        restartStallLimit();
        if (progress_) {
            // One report per chunk, as the bytes of each are taken.
            while ((reportedChunks_ + 1) * RobotOtaClient::kChunkBytes <= taken_ &&
                   (reportedChunks_ + 1) * RobotOtaClient::kChunkBytes < total())
                progress_(++reportedChunks_ * RobotOtaClient::kChunkBytes, total());
            if (taken_ == total()) progress_(total(), total());
        }
        if (taken_ == total()) {
            allTaken_ = true;
            stall_.reset();
            poll_.stop();
            answerLimit_ = timers_.singleShot(timing_.answerTimeoutMs, [this] {
                fail(Outcome::unconfirmed, QStringLiteral("no answer within ") + robotOtaDurationText(timing_.answerTimeoutMs));
            });
        }
    }

    void onReadyRead() {
        if (ended_) return;
        answer_.add(socket_.readAll());
        if (answer_.finished()) finishWithAnswer();
    }

    void onEnded() {
        if (ended_) return;
        sample();
        if (socket_.bytesAvailable() > 0) answer_.add(socket_.readAll());
        answer_.closed();
        if (answer_.finished()) return finishWithAnswer();
        if (headBytes_ == 0)
            return fail(Outcome::failed, QStringLiteral("could not reach the robot: ") + socket_.errorString());
        // Every byte was taken: the robot may be installing the image.
        if (allTaken_)
            return fail(Outcome::unconfirmed, QStringLiteral("the robot closed the connection without answering"));
        fail(Outcome::failed, QStringLiteral("the robot closed the connection after taking %1 of %2 bytes")
                                  .arg(taken_)
                                  .arg(total()));
    }

    void restartStallLimit() { stall_ = timers_.singleShot(timing_.writeStallTimeoutMs, [this] { onStalled(); }); }

    void onStalled() {
        if (ended_) return;
        sample();
        if (allTaken_) return;
        if (headBytes_ == 0)
            return fail(Outcome::failed,
                        QStringLiteral("the robot did not accept a connection within ") +
                            robotOtaDurationText(timing_.writeStallTimeoutMs));
        fail(Outcome::stalled,
             QStringLiteral("the robot took no more of the image for ") + robotOtaDurationText(timing_.writeStallTimeoutMs));
    }

    void finishWithAnswer() {
        const RobotOtaAnswerReader answer = answer_;
        end();
        if (answer.malformed()) {
            promise_.setError(std::make_exception_ptr(
                RobotOtaException(QStringLiteral("Invalid upload confirmation: Malformed upload response"))));
            return;
        }
        if (!answer.headDone()) {
            promise_.setError(std::make_exception_ptr(
                RobotOtaException(QStringLiteral("Invalid upload confirmation: ") + robotOtaOversizeText())));
            return;
        }
        if (answer.status() != 200) {
            promise_.setError(std::make_exception_ptr(RobotOtaException(
                robotOtaReceiverMessage(answer.body()).value_or(QStringLiteral("Robot rejected the firmware image")),
                answer.status())));
            return;
        }
        if (answer.oversize()) {
            promise_.setError(std::make_exception_ptr(
                RobotOtaException(QStringLiteral("Invalid upload confirmation: ") + robotOtaOversizeText())));
            return;
        }
        try {
            promise_.setValue(parseRobotOtaConfirmation(answer.body(), image_));
        } catch (...) {
            promise_.setError(std::current_exception());
        }
    }

    void fail(Outcome outcome, const QString& why) {
        if (ended_) return;
        end();
        const QString message = QStringLiteral("Firmware upload failed: ") + why;
        switch (outcome) {
            case Outcome::stalled:
                promise_.setError(std::make_exception_ptr(RobotOtaUploadStalledException(message)));
                return;
            case Outcome::unconfirmed:
                promise_.setError(std::make_exception_ptr(RobotOtaUnconfirmedRestartException(message)));
                return;
            case Outcome::failed: break;
        }
        promise_.setError(std::make_exception_ptr(RobotOtaException(message)));
    }

    void end() {
        ended_ = true;
        stall_.reset();
        answerLimit_.reset();
        poll_.stop();
        socket_.disconnect(this);
        socket_.abort();
        closeWatch();
        deleteLater();
    }

    void closeWatch() {
        if (watchFd_ >= 0) ::close(watchFd_);
        watchFd_ = -1;
    }

    QUrl endpoint_;
    RobotFirmwareImage image_;
    RobotOtaClient::Progress progress_;
    RobotOtaTiming timing_;
    TimerFactory& timers_ = timing_.timers ? *timing_.timers : TimerFactory::system();
    RobotOtaTakenMeasure best_;
    std::optional<int> tcpInfoBytes_;
    RobotOtaTakenMeasure measure_ = RobotOtaTakenMeasure::handedOver;
    UiPromise<RobotOtaResult> promise_;
    QTcpSocket socket_{this};
    std::unique_ptr<TimerHandle> stall_;
    std::unique_ptr<TimerHandle> answerLimit_;
    QTimer poll_{this};
    int watchFd_ = -1;
    qint64 baseline_ = 0;
    qint64 headBytes_ = 0;
    qint64 handedOver_ = 0;  // to the socket
    qint64 kernelBytes_ = 0;  // by the socket to the kernel, the request's head included
    qint64 taken_ = 0;
    qint64 reportedChunks_ = 0;
    bool allTaken_ = false;
    bool ended_ = false;
    RobotOtaAnswerReader answer_;
};

}  // namespace

UiFuture<RobotOtaResult> uploadRobotFirmwareImage(const QUrl& endpoint, const RobotFirmwareImage& image,
                                                  RobotOtaClient::Progress progress, const RobotOtaTiming& timing,
                                                  QObject* owner, RobotOtaTakenMeasure best,
                                                  std::optional<int> tcpInfoBytes) {
    // Deletes itself once it has ended, or goes with its owner.
    auto* upload = new Upload(endpoint, image, std::move(progress), timing, owner, best, tcpInfoBytes);
    return upload->start();
}

}  // namespace lv
