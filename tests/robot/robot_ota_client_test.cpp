#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QNetworkProxy>
#include <QTcpSocket>
#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/foundation/app_log.h"
#include "core/foundation/assets.h"
#include "robot/robot_ota_client.h"
#include "robot/robot_ota_upload.h"
#include "tests/robot_sim/sim_fixture.h"
#include "tests/support/fake_clock.h"

// The update client against the simulated robot's receiver on loopback: the
// capability query, the streamed upload and every scripted failure.

using namespace lv;
using Json = nlohmann::json;

namespace {

struct Receiver {
    std::unique_ptr<sim::SimulatedRobot> robot = lvtest::startRobot();
    RobotOtaClient client;

    explicit Receiver(RobotOtaClient::Timing timing = {})
        : client(QUrl(QStringLiteral("http://127.0.0.1:%1/ota").arg(robot ? robot->webPort() : 1)), nullptr, timing) {}

    template <class T>
    static bool settle(const UiFuture<T>& future, int ms = lvtest::kLinkWaitMs) {
        return lvtest::waitUntil([&] { return future.isFinished(); }, ms);
    }
};

struct Failure {
    QString text;
    bool unconfirmed = false;
    bool stalled = false;
};

template <class T>
Failure failureOf(const UiFuture<T>& future) {
    try {
        std::rethrow_exception(future.error());
    } catch (const RobotOtaUploadStalledException& e) {
        return {e.toString(), false, true};
    } catch (const RobotOtaUnconfirmedRestartException& e) {
        return {e.toString(), true};
    } catch (const RobotOtaException& e) {
        return {e.toString(), false};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), false};
    }
}

// A receiver of the bare kind on 127.0.0.1: it accepts one connection and then
// reads nothing, or reads up to `readLimit` bytes and closes; or, once told to
// answer, reads and drops all it is sent while it answers with a head and then
// filler again and again, as fast as the client takes it, up to a bound; with
// no filler, it answers with the head alone and keeps the connection open.
class BareReceiver {
public:
    explicit BareReceiver(std::optional<qint64> readLimit = std::nullopt) : readLimit_(readLimit) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~BareReceiver() {
        for (int fd : {peer_, listener_})
            if (fd >= 0) ::close(fd);
    }
    int port() const { return port_; }
    qint64 read() const { return read_; }
    void answerWith(const QByteArray& head, const QByteArray& filler) {
        readLimit_ = std::numeric_limits<qint64>::max();
        answer_ = head;
        filler_ = filler;
    }
    // One step of its work, run between the client's: accept, then read what it
    // will, then send what it can of its answer.
    void step() {
        if (peer_ < 0 && listener_ >= 0) peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer_ < 0 || !readLimit_ || closed_) return;
        char buffer[16384];
        while (read_ < *readLimit_) {
            const ssize_t n = ::recv(peer_, buffer, std::min<qint64>(sizeof buffer, *readLimit_ - read_), 0);
            if (n <= 0) break;
            read_ += n;
        }
        if (read_ >= *readLimit_) {
            closed_ = true;
            ::close(std::exchange(peer_, -1));
            return;
        }
        while (!answer_.isEmpty() && sent_ < (filler_.isEmpty() ? answer_.size() : kMaxAnswerBytes)) {
            const QByteArray& next = sent_ < answer_.size() ? answer_ : filler_;
            const qint64 at = sent_ < answer_.size() ? sent_ : (sent_ - answer_.size()) % filler_.size();
            const ssize_t n = ::send(peer_, next.constData() + at, next.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent_ += n;
        }
    }

private:
    std::optional<qint64> readLimit_;
    int listener_ = -1;
    int peer_ = -1;
    int port_ = 0;
    qint64 read_ = 0;
    bool closed_ = false;
    // Far more than the loopback buffers on both sides hold.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024 * 1024;
    QByteArray answer_;
    QByteArray filler_;
    qint64 sent_ = 0;
};

// Every log record's message, of every level, while it lives.
struct LogListener {
    QStringList messages;
    const LogLevel level = Logger::level();
    const int id = Logger::addListener([this](const LogRecord& record) { messages << record.message; });
    LogListener() { Logger::setLevel(LogLevel::info); }
    ~LogListener() {
        Logger::removeListener(id);
        Logger::setLevel(level);
    }
};

// How an upload of a small image ends against a bare receiver that answers
// with `answer` and then `filler` again and again, and no answer limit to
// end it: the failure's text; a note instead when it does not end within the
// link wait or ends without failing.
QString failureAgainstBareAnswer(const QByteArray& answer, const QByteArray& filler) {
    BareReceiver receiver;
    if (receiver.port() <= 0) return QStringLiteral("(no receiver)");
    receiver.answerWith(answer, filler);
    // The client's limits on a clock that stands still: an upload that ends
    // was refused for what the answer says, never for the time it took.
    lvtest::FakeClock limits;
    RobotOtaClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/ota").arg(receiver.port())), nullptr,
                          {.timers = &limits});
    auto upload = client.upload(RobotFirmwareImage("V1.2.0", QByteArray(4096, '\x5a')), {});
    const bool ended = lvtest::waitUntil([&] {
        receiver.step();
        return upload.isFinished();
    });
    if (!ended) return QStringLiteral("(still running)");
    return upload.hasError() ? failureOf(upload).text : QStringLiteral("(confirmed)");
}

RobotFirmwareImage carriedImage() {
    return RobotFirmwareImage("V1.2.0", readAsset(QLatin1String(kRobotFirmwareImageAsset)).value_or(QByteArray()));
}

}  // namespace

TEST(RobotOtaCapability, KeepsOptionalMembersOnlyInTheirForm) {
    const auto capability = RobotOtaCapability::fromJson(
        Json{{"ota", true}, {"version", "V1.2.0"}, {"protocol", 2}, {"max_size", 4718592}});
    EXPECT_TRUE(capability.ota);
    EXPECT_EQ(capability.maxSize, 4718592);
    EXPECT_FALSE(capability.build || capability.imageSha256 || capability.receiptSchema || capability.installGeneration ||
                 capability.lastInstallSha256 || capability.lastInstallBuild);

    const auto full = RobotOtaCapability::fromJson(Json{{"ota", true},
                                                        {"version", "V1.2.0"},
                                                        {"protocol", 2.0},
                                                        {"max_size", 10},
                                                        {"build", "ABCD1234"},
                                                        {"image_sha256", std::string(64, 'F')},
                                                        {"receipt_schema", 0},
                                                        {"install_generation", -1},
                                                        {"confirmed_attempt", 3},
                                                        {"last_install_build", "abc1234"},
                                                        {"last_install_sha256", 5}});
    EXPECT_EQ(full.build, "abcd1234");
    EXPECT_EQ(full.imageSha256, QString(64, 'f'));
    EXPECT_FALSE(full.receiptSchema) << "0 is no schema";
    EXPECT_FALSE(full.installGeneration) << "-1 is no generation";
    EXPECT_FALSE(full.lastInstallBuild) << "seven digits";
    EXPECT_FALSE(full.lastInstallSha256) << "not a text";

    const Json bad[] = {
        Json{{"ota", "yes"}, {"version", "V1.2.0"}, {"protocol", 2}, {"max_size", 1}},
        Json{{"ota", true}, {"protocol", 2}, {"max_size", 1}},
        Json{{"ota", true}, {"version", "V1.2.0"}, {"protocol", 2.5}, {"max_size", 1}},
        Json{{"ota", true}, {"version", "V1.2.0"}, {"protocol", 2}, {"max_size", 0}},
    };
    for (const Json& json : bad) {
        try {
            RobotOtaCapability::fromJson(json);
            ADD_FAILURE() << json.dump();
        } catch (const RobotOtaFormatException& e) {
            EXPECT_EQ(e.message, "Malformed robot OTA capability response");
        }
    }
}

TEST(RobotOtaClient, TheCapabilityQueryAndItsFailures) {
    Receiver r({.capabilityTimeoutMs = 300});
    ASSERT_TRUE(r.robot);
    auto ok = r.client.capability();
    ASSERT_TRUE(Receiver::settle(ok));
    ASSERT_TRUE(ok.hasValue()) << failureOf(ok).text.toStdString();
    EXPECT_EQ(ok.value().version, "V1.2.0");
    EXPECT_EQ(ok.value().receiptSchema, 1);
    EXPECT_EQ(ok.value().installGeneration, 0);

    struct Case {
        sim::OtaCapabilityMode mode;
        const char* text;
    };
    const Case cases[] = {
        {sim::OtaCapabilityMode::endlessBody,
         "RobotOtaException: Invalid receiver advertisement: the answer is longer than 8192 bytes"},
        {sim::OtaCapabilityMode::errorWithJson, "RobotOtaException (503): Update receiver busy"},
        {sim::OtaCapabilityMode::errorWithoutJson, "RobotOtaException (503): Receiver did not advertise OTA"},
        {sim::OtaCapabilityMode::html404, "RobotOtaException (404): Receiver did not advertise OTA"},
        {sim::OtaCapabilityMode::badJson, "RobotOtaException: Invalid receiver advertisement: "},
        {sim::OtaCapabilityMode::silent, "RobotOtaException: Receiver probe failed: "},
        // A whole answer never came: the probe failed, it did not answer badly.
        {sim::OtaCapabilityMode::headThenSilence, "RobotOtaException: Receiver probe failed: no answer within 300 ms"},
    };
    for (const auto& c : cases) {
        r.robot->ota().settings().capability = c.mode;
        auto answer = r.client.capability();
        ASSERT_TRUE(Receiver::settle(answer)) << c.text;
        ASSERT_TRUE(answer.hasError()) << c.text;
        EXPECT_TRUE(failureOf(answer).text.startsWith(QLatin1String(c.text))) << failureOf(answer).text.toStdString();
    }
    r.robot->ota().settings().capability = sim::OtaCapabilityMode::advertise;
    r.robot->ota().settings().maxSize = 0;
    auto zero = r.client.capability();
    ASSERT_TRUE(Receiver::settle(zero));
    EXPECT_EQ(failureOf(zero).text.toStdString(),
              "RobotOtaException: Invalid receiver advertisement: Malformed robot OTA capability response");
}

TEST(RobotOtaClient, AnImageIsStreamedInChunksWithItsDigestAndVersion) {
    Receiver r;
    ASSERT_TRUE(r.robot);
    r.robot->ota().settings().restartRefuseMs = 50;
    QByteArray bytes(40000, '\0');
    for (int k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7);
    const RobotFirmwareImage image("V1.2.0", bytes);
    std::vector<std::pair<qint64, qint64>> progress;
    auto answer = r.client.upload(image, [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); });
    ASSERT_TRUE(Receiver::settle(answer));
    ASSERT_TRUE(answer.hasValue()) << failureOf(answer).text.toStdString();
    EXPECT_TRUE(answer.value().restarting);
    EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{0, 40000}, {16384, 40000}, {32768, 40000}, {40000, 40000}}));
    ASSERT_EQ(r.robot->ota().uploads().size(), 1);
    const auto& upload = r.robot->ota().uploads()[0];
    EXPECT_EQ(upload.received, 40000);
    EXPECT_EQ(upload.sha256, image.sha256());
    QList<QByteArray> names;
    for (const auto& [name, value] : upload.headers) names << name.toLower();
    for (const char* header : {"accept", "content-type", "x-lumenvole-sha256", "x-lumenvole-firmware-version"})
        EXPECT_TRUE(names.contains(header)) << header;
}

TEST(RobotOtaClient, EachBadUploadAnswerEndsInItsOwnFailure) {
    struct Case {
        sim::OtaUploadMode mode;
        const char* text;
        bool unconfirmed;
    };
    const Case cases[] = {
        {sim::OtaUploadMode::bytesOneShort,
         "RobotOtaException: Invalid upload confirmation: Receiver SHA/length/version handshake mismatch", false},
        {sim::OtaUploadMode::upperCaseSha,
         "RobotOtaException: Invalid upload confirmation: Receiver SHA/length/version handshake mismatch", false},
        {sim::OtaUploadMode::badJson, "RobotOtaException: Invalid upload confirmation: Malformed upload response", false},
        {sim::OtaUploadMode::errorWithJson, "RobotOtaException (503): Update receiver busy", false},
        {sim::OtaUploadMode::errorWithoutJson, "RobotOtaException (503): Robot rejected the firmware image", false},
        {sim::OtaUploadMode::silentAfterBody, "RobotOtaException: Firmware upload failed: ", true},
        {sim::OtaUploadMode::resetAfterBody, "RobotOtaException: Firmware upload failed: ", true},
        {sim::OtaUploadMode::headThenSilence, "RobotOtaException: Firmware upload failed: no answer within 500 ms", true},
        {sim::OtaUploadMode::endlessAnswer,
         "RobotOtaException: Invalid upload confirmation: the answer is longer than 8192 bytes", false},
    };
    Receiver r({.answerTimeoutMs = 500});
    ASSERT_TRUE(r.robot);
    const RobotFirmwareImage image = carriedImage();
    for (const auto& c : cases) {
        r.robot->ota().settings().upload = c.mode;
        auto answer = r.client.upload(image, {});
        ASSERT_TRUE(Receiver::settle(answer)) << c.text;
        ASSERT_TRUE(answer.hasError()) << c.text;
        const Failure failure = failureOf(answer);
        EXPECT_TRUE(failure.text.startsWith(QLatin1String(c.text))) << failure.text.toStdString();
        EXPECT_EQ(failure.unconfirmed, c.unconfirmed) << c.text;
    }
}

TEST(RobotOtaClient, AReceiverThatStopsTakingTheImageEndsTheUploadAsStalled) {
    Receiver r({.writeStallTimeoutMs = 300});
    ASSERT_TRUE(r.robot);
    r.robot->ota().settings().upload = sim::OtaUploadMode::stopReading;
    // Far more than the loopback buffers on both sides take in.
    const qint64 size = 64 * 1024 * 1024;
    r.robot->ota().settings().maxSize = size;
    const RobotFirmwareImage image("V1.2.0", QByteArray(size, '\x5a'));
    qint64 handedOver = 0;
    auto answer = r.client.upload(image, [&](qint64 sent, qint64) { handedOver = sent; });
    ASSERT_TRUE(Receiver::settle(answer, 30000)) << "handed over " << handedOver << " of " << size;
    ASSERT_TRUE(answer.hasError());
    const Failure failure = failureOf(answer);
    EXPECT_EQ(failure.text, "RobotOtaException: Firmware upload failed: the robot took no more of the image for 300 ms");
    EXPECT_TRUE(failure.stalled) << "not taken for a restart to wait for";
    EXPECT_LT(handedOver, size);
}

// What the receiver took, not what this computer's network stack took in,
// decides: an image far smaller than the loopback buffers still ends as
// stalled when the receiver reads nothing, well before the answer limit; and
// so it does by the measures that stand in for the acknowledged count.
TEST(RobotOtaClient, AnUploadToAReceiverThatReadsNothingEndsAsStalledWithinTheLimit) {
    const qint64 size = 1500016;
    const RobotFirmwareImage image("V1.2.0", QByteArray(size, '\x5a'));
    for (const RobotOtaTakenMeasure best : {RobotOtaTakenMeasure::acknowledged, RobotOtaTakenMeasure::handedOverLessQueued,
                                            RobotOtaTakenMeasure::handedOver}) {
        SCOPED_TRACE(int(best));
        BareReceiver receiver;
        ASSERT_GT(receiver.port(), 0);
        QObject owner;
        qint64 taken = 0;
        auto answer = uploadRobotFirmwareImage(QUrl(QStringLiteral("http://127.0.0.1:%1/ota").arg(receiver.port())), image,
                                               [&](qint64 sent, qint64) { taken = sent; }, {.writeStallTimeoutMs = 500},
                                               &owner, best);
        ASSERT_TRUE(lvtest::waitUntil([&] {
            receiver.step();
            return answer.isFinished();
        }, 20000)) << "still running after 20 s with " << taken << " of " << size << " reported taken";
        const Failure failure = failureOf(answer);
        EXPECT_EQ(failure.text, "RobotOtaException: Firmware upload failed: the robot took no more of the image for 500 ms");
        EXPECT_TRUE(failure.stalled);
        EXPECT_FALSE(failure.unconfirmed);
        EXPECT_LT(taken, size / 2) << "progress counts what the receiver took";
    }
}

TEST(RobotOtaClient, AReceiverThatClosesPartWaySaysSo) {
    BareReceiver receiver(200000);
    ASSERT_GT(receiver.port(), 0);
    RobotOtaClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/ota").arg(receiver.port())));
    const qint64 size = 1500016;
    const RobotFirmwareImage image("V1.2.0", QByteArray(size, '\x5a'));
    auto answer = client.upload(image, {});
    ASSERT_TRUE(lvtest::waitUntil([&] {
        receiver.step();
        return answer.isFinished();
    }, 20000));
    const Failure failure = failureOf(answer);
    EXPECT_TRUE(failure.text.startsWith("RobotOtaException: Firmware upload failed: the robot closed the connection after "
                                        "taking "))
        << failure.text.toStdString();
    EXPECT_TRUE(failure.text.endsWith(QStringLiteral(" of %1 bytes").arg(size))) << failure.text.toStdString();
    EXPECT_FALSE(failure.unconfirmed) << "a cut-off upload holds nothing to restart into";
    EXPECT_FALSE(failure.stalled);
}

// A receiver whose chunked answer names a chunk larger than any answer may be,
// or whose chunk-size line never ends, is refused as soon as the size or the
// line says so, not when the time for the answer runs out.
TEST(RobotOtaClient, AnEndlessChunkedAnswerIsRefusedAtOnce) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray data(64 * 1024, '{');
    const char* oversize = "RobotOtaException: Invalid upload confirmation: the answer is longer than 8192 bytes";
    const struct {
        const char* name;
        QByteArray answer;
        QByteArray filler;
        const char* text;
    } cases[] = {
        {"the largest size", head + "7fffffffffffffff\r\n", data, oversize},
        {"a size past 64 GB", head + "fffffffff\r\n", data, oversize},
        {"ten million", head + "989680\r\n", data, oversize},
        {"a size line without end", head + "10;name=", QByteArray(64 * 1024, 'v'),
         "RobotOtaException: Invalid upload confirmation: Malformed upload response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureAgainstBareAnswer(c.answer, c.filler), c.text);
    }
}

// An upload to a robot that takes the image steadily, half a second for it
// all, with the no-progress limit on a clock of the test's own: each time the
// upload has seen more of the image taken, all but the whole limit passes on
// it. Only a measure that follows what the robot takes keeps the upload going;
// one that missed it would end it stalled however fast the machine runs.
struct SteadyUpload {
    static constexpr qint64 kSize = 384 * 1024;
    static constexpr int kStallLimitMs = 200;
    std::unique_ptr<sim::SimulatedRobot> robot = lvtest::startRobot();
    lvtest::FakeClock limits;
    std::vector<qint64> progress;
    std::int64_t limitClockMs = 0;  // how long the limits' clock ran while the upload went on

    UiFuture<RobotOtaResult> run(RobotOtaTakenMeasure best, std::optional<int> tcpInfoBytes = {}) {
        robot->ota().settings().takeBytesPerSecond = 2 * kSize;
        QObject owner;
        auto answer = uploadRobotFirmwareImage(QUrl(QStringLiteral("http://127.0.0.1:%1/ota").arg(robot->webPort())),
                                               RobotFirmwareImage("V1.2.0", QByteArray(kSize, '\x5a')),
                                               [&](qint64 sent, qint64) { progress.push_back(sent); },
                                               {.writeStallTimeoutMs = kStallLimitMs, .timers = &limits}, &owner, best,
                                               tcpInfoBytes);
        std::size_t seen = progress.size();
        const std::int64_t started = limits.nowMs();
        EXPECT_TRUE(lvtest::waitUntil([&] {
            if (progress.size() > seen) {
                seen = progress.size();
                limits.advance(kStallLimitMs - 1);
            }
            return answer.isFinished();
        }));
        limitClockMs = limits.nowMs() - started;
        return answer;
    }
};

// The robot is on the local link: a proxy the system names for the internet
// cannot reach it, so the upload's socket never asks for one (loopback is
// always direct, so the socket's own setting is what shows it here).
TEST(RobotOtaClient, AnUploadGoesStraightToTheRobotWhateverProxyTheSystemNames) {
    QObject owner;
    auto answer = uploadRobotFirmwareImage(QUrl(QStringLiteral("http://127.0.0.1:1/ota")),
                                           RobotFirmwareImage("V1.2.0", QByteArray(1024, '\x5a')), {}, {}, &owner);
    const auto sockets = owner.findChildren<QTcpSocket*>();
    ASSERT_EQ(sockets.size(), 1);
    EXPECT_EQ(sockets.front()->proxy().type(), QNetworkProxy::NoProxy);
}

// Where the robot's acknowledged byte count cannot be read, the upload
// measures what was taken otherwise: an upload to a receiver that takes the
// image steadily, for longer than the no-progress limit, shows its progress
// as it goes, ends confirmed, not stalled, and the log names the measure.
TEST(RobotOtaClient, AnUploadShowsItsProgressByTheBestMeasureThatCanBeRead) {
    const struct {
        RobotOtaTakenMeasure best;
        const char* logged;
    } cases[] = {
        {RobotOtaTakenMeasure::acknowledged, "Firmware upload: progress counts the bytes the robot acknowledged."},
        {RobotOtaTakenMeasure::handedOverLessQueued,
         "Firmware upload: the robot's acknowledged byte count cannot be read; progress counts the bytes handed to the "
         "network stack less those it still holds unacknowledged."},
        {RobotOtaTakenMeasure::handedOver,
         "Firmware upload: the robot's acknowledged byte count cannot be read; progress counts the bytes handed to the "
         "network stack."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        const LogListener log;
        SteadyUpload upload;
        ASSERT_TRUE(upload.robot);
        const auto answer = upload.run(c.best);
        ASSERT_TRUE(answer.isFinished());
        EXPECT_TRUE(answer.hasValue()) << failureOf(answer).text.toStdString();
        EXPECT_GT(upload.limitClockMs, 2 * SteadyUpload::kStallLimitMs) << "the upload outlasts the no-progress limit";
        EXPECT_GE(upload.progress.size(), 6u) << "progress shown as the image goes";
        EXPECT_EQ(upload.progress.empty() ? 0 : upload.progress.back(), SteadyUpload::kSize);
        EXPECT_EQ(log.messages.count(QString::fromUtf8(c.logged)), 1) << log.messages.join('\n').toStdString();
    }
}

// Interim answers (1xx) may come before the receiver's answer, and HTTP asks
// a client to skip those it did not ask for: the upload ends as the final
// answer says. They count towards the answer's head, so an endless run of
// them is refused at once; and 101 ends HTTP on the connection, so it is an
// answer, not one to skip, and a refusal at once, whether or not the receiver
// keeps the connection open after it.
TEST(RobotOtaClient, InterimAnswersBeforeTheAnswerAreSkipped) {
    const RobotFirmwareImage image = carriedImage();
    const struct {
        const char* name;
        QByteArray interim;
    } confirmed[] = {
        {"100 Continue", "HTTP/1.1 100 Continue\r\n\r\n"},
        {"three of them, one with headers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"},
    };
    for (const auto& c : confirmed) {
        SCOPED_TRACE(c.name);
        Receiver r;
        ASSERT_TRUE(r.robot);
        r.robot->ota().settings().interimAnswers = c.interim;
        auto answer = r.client.upload(image, {});
        ASSERT_TRUE(Receiver::settle(answer));
        ASSERT_TRUE(answer.hasValue()) << failureOf(answer).text.toStdString();
        EXPECT_TRUE(answer.value().restarting);
        ASSERT_EQ(r.robot->ota().uploads().size(), 1);
        EXPECT_EQ(r.robot->ota().uploads()[0].received, image.bytes().size());
    }

    const struct {
        const char* name;
        QByteArray answer;
        QByteArray filler;
        const char* text;
    } refused[] = {
        {"interim answers without end", "", "HTTP/1.1 100 Continue\r\n\r\n",
         "RobotOtaException: Invalid upload confirmation: the answer is longer than 8192 bytes"},
        {"101 Switching Protocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n\r\n",
         QByteArray(64 * 1024, 'x'),
         "RobotOtaException (101): Robot rejected the firmware image"},
        {"101 with the connection left open", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n\r\n", {},
         "RobotOtaException (101): Robot rejected the firmware image"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureAgainstBareAnswer(c.answer + c.filler, c.filler), c.text);
    }
}

// A kernel older than the acknowledged count fills a shorter TCP_INFO record
// and says so in its length: the upload then counts by the next measure, and
// completes, rather than reading a count of nothing and calling it stalled.
TEST(RobotOtaClient, ATcpInfoRecordTooShortForTheAcknowledgedCountIsNotRead) {
    const LogListener log;
    SteadyUpload upload;
    ASSERT_TRUE(upload.robot);
    // The record up to the count, without it, as kernels before the count fill it.
    const int olderRecord = int(offsetof(tcp_info, tcpi_bytes_acked));
    const auto answer = upload.run(RobotOtaTakenMeasure::acknowledged, olderRecord);
    ASSERT_TRUE(answer.isFinished());
    EXPECT_TRUE(answer.hasValue()) << failureOf(answer).text.toStdString();
    EXPECT_EQ(upload.progress.empty() ? 0 : upload.progress.back(), SteadyUpload::kSize);
    EXPECT_EQ(log.messages.count(QStringLiteral(
                  "Firmware upload: the robot's acknowledged byte count cannot be read; progress counts the bytes handed "
                  "to the network stack less those it still holds unacknowledged.")),
              1)
        << log.messages.join('\n').toStdString();
}
