#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QWebSocket>
#include <nlohmann/json.hpp>

#include "tests/robot_sim/http_exchange.h"
#include "tools/robot-sim/ota_endpoint.h"

using namespace lv;
using Json = nlohmann::ordered_json;

namespace {

// An application image with the description's magic word at 32 and the build
// identity DE AD BE EF at 176.
QByteArray firmwareImage(int size) {
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7) & 0xff);
    const char magic[] = {'\x32', '\x54', '\xcd', '\xab'};
    const char build[] = {'\xde', '\xad', '\xbe', '\xef'};
    for (int i = 0; i < 4; ++i) image[32 + i] = magic[i], image[176 + i] = build[i];
    return image;
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray uploadRequest(const QByteArray& image, const QString& declaredSha, const char* version = "V1.2.0") {
    return "POST /ota HTTP/1.1\r\nHost: robot\r\nAccept: application/json\r\n"
           "Content-Type: application/octet-stream\r\nX-LumenVole-SHA256: " +
           declaredSha.toLatin1() + "\r\nX-LumenVole-Firmware-Version: " + version +
           "\r\nContent-Length: " + QByteArray::number(image.size()) + "\r\n\r\n" + image;
}

const QByteArray kCapabilityQuery = "GET /ota HTTP/1.1\r\nHost: robot\r\nAccept: application/json\r\n\r\n";

Json parse(const QByteArray& body) { return Json::parse(body.toStdString(), nullptr, false); }

class SimOtaTest : public ::testing::Test {
protected:
    void SetUp() override {
        robot = lvtest::startRobot();
        ASSERT_TRUE(robot);
        robot->ota().settings().restartRefuseMs = 100;
    }
    Json capability() {
        const auto answer = lvtest::httpExchange(robot->webPort(), kCapabilityQuery);
        EXPECT_EQ(answer.status, 200);
        return parse(answer.body);
    }
    std::unique_ptr<sim::SimulatedRobot> robot;
};

TEST_F(SimOtaTest, AdvertisesWhatItRunsAndWhatItAccepts) {
    const Json json = capability();
    EXPECT_EQ(json.dump(), R"({"ota":true,"version":"V1.2.0","protocol":2,"max_size":4718592,)"
                           R"("receipt_schema":1,"install_generation":0,"confirmed_attempt":0})");
}

TEST_F(SimOtaTest, CapabilityFailureModesAnswerAsScripted) {
    struct Case {
        sim::OtaCapabilityMode mode;
        int status;
        std::function<void(const QByteArray&)> checkBody;
    };
    const std::vector<Case> table{
        {sim::OtaCapabilityMode::noReceiptSchema, 200,
         [](const QByteArray& b) { EXPECT_FALSE(parse(b).contains("receipt_schema")); }},
        {sim::OtaCapabilityMode::errorWithJson, 503,
         [](const QByteArray& b) { EXPECT_EQ(parse(b)["error"], "Update receiver busy"); }},
        {sim::OtaCapabilityMode::errorWithoutJson, 503,
         [](const QByteArray& b) { EXPECT_TRUE(parse(b).is_discarded()); }},
        {sim::OtaCapabilityMode::html404, 404, [](const QByteArray& b) { EXPECT_TRUE(b.startsWith("<html>")); }},
        {sim::OtaCapabilityMode::badJson, 200, [](const QByteArray& b) { EXPECT_TRUE(parse(b).is_discarded()); }},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        robot->ota().settings().capability = c.mode;
        const auto answer = lvtest::httpExchange(robot->webPort(), kCapabilityQuery);
        EXPECT_EQ(answer.status, c.status);
        c.checkBody(answer.body);
    }
    robot->ota().settings().capability = sim::OtaCapabilityMode::silent;
    const auto silent = lvtest::httpExchange(robot->webPort(), kCapabilityQuery, lvtest::kQuietMs);
    EXPECT_FALSE(silent.answered);
    EXPECT_FALSE(silent.closed);
}

TEST_F(SimOtaTest, AnAcceptedImageRestartsTheRobotAndLeavesAReceipt) {
    QWebSocket app;
    bool appEnded = false;
    QObject::connect(&app, &QWebSocket::disconnected, [&] { appEnded = true; });
    app.open(QUrl(robot->webSocketUrl()));
    ASSERT_TRUE(lvtest::waitUntil([&] { return app.state() == QAbstractSocket::ConnectedState; }));

    const QByteArray image = firmwareImage(40000);
    const QString digest = sha256(image);
    const auto answer = lvtest::httpExchange(robot->webPort(), uploadRequest(image, digest, "V1.3.0"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(parse(answer.body).dump(), QStringLiteral(R"({"ok":true,"bytes":40000,"sha256":"%1",)"
                                                        R"("version":"V1.3.0","restarting":true})")
                                             .arg(digest)
                                             .toStdString());

    // The robot goes away, comes back, and runs what it was given.
    ASSERT_TRUE(lvtest::waitUntil([&] { return appEnded; }));
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->isAccepting(); }));
    EXPECT_EQ(robot->settings().firmwareVersion, "V1.3.0");
    const Json receipt = capability();
    EXPECT_EQ(receipt["version"], "V1.3.0");
    EXPECT_EQ(receipt["install_generation"], 1);
    EXPECT_EQ(receipt["image_sha256"], digest.toStdString());
    EXPECT_EQ(receipt["build"], "deadbeef");
    EXPECT_EQ(receipt["last_install_sha256"], digest.toStdString());
    EXPECT_EQ(receipt["last_install_build"], "deadbeef");

    ASSERT_EQ(robot->ota().uploads().size(), 1);
    const sim::OtaUploadRecord& upload = robot->ota().uploads()[0];
    QList<QByteArray> names;
    for (const auto& header : upload.headers) names << header.first;
    EXPECT_EQ(names, (QList<QByteArray>{"Host", "Accept", "Content-Type", "X-LumenVole-SHA256",
                                        "X-LumenVole-Firmware-Version", "Content-Length"}));
    EXPECT_EQ(upload.received, 40000);
    EXPECT_EQ(upload.sha256, digest);
}

TEST_F(SimOtaTest, UploadFailureModesAnswerAsScripted) {
    const QByteArray image = firmwareImage(2048);
    const QString digest = sha256(image);
    struct Case {
        sim::OtaUploadMode mode;
        int status;  // 0: no answer at all
        bool closed;
        std::function<void(const Json&)> check;
    };
    const std::vector<Case> table{
        {sim::OtaUploadMode::bytesOneShort, 200, true, [](const Json& j) { EXPECT_EQ(j["bytes"], 2047); }},
        {sim::OtaUploadMode::upperCaseSha, 200, true,
         [&](const Json& j) { EXPECT_EQ(j["sha256"], digest.toUpper().toStdString()); }},
        {sim::OtaUploadMode::errorWithJson, 503, true,
         [](const Json& j) { EXPECT_EQ(j["error"], "Update receiver busy"); }},
        {sim::OtaUploadMode::errorWithoutJson, 503, true, [](const Json& j) { EXPECT_TRUE(j.is_discarded()); }},
        {sim::OtaUploadMode::badJson, 200, true, [](const Json& j) { EXPECT_TRUE(j.is_discarded()); }},
        {sim::OtaUploadMode::resetAfterBody, 0, true, nullptr},
        {sim::OtaUploadMode::silentAfterBody, 0, false, nullptr},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        robot->ota().settings().upload = c.mode;
        const auto answer = lvtest::httpExchange(robot->webPort(), uploadRequest(image, digest),
                                                 c.closed ? lvtest::kLinkWaitMs : lvtest::kQuietMs);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.closed, c.closed);
        if (c.check) c.check(parse(answer.body));
        // None of these installs anything: the robot stays up and unchanged.
        EXPECT_TRUE(robot->isAccepting());
        EXPECT_EQ(robot->ota().installState().installGeneration, 0);
    }
    EXPECT_EQ(robot->ota().uploads().size(), static_cast<qsizetype>(table.size()));

    robot->ota().settings().upload = sim::OtaUploadMode::accept;
    const auto mismatch = lvtest::httpExchange(robot->webPort(), uploadRequest(image, QString(64, 'a')));
    EXPECT_EQ(mismatch.status, 400);
    EXPECT_TRUE(parse(mismatch.body).contains("error"));
}

TEST_F(SimOtaTest, AnUnchangedGenerationLeavesTheOldCountAfterTheRestart) {
    robot->ota().settings().upload = sim::OtaUploadMode::unchangedGeneration;
    const QByteArray image = firmwareImage(500);
    const auto answer = lvtest::httpExchange(robot->webPort(), uploadRequest(image, sha256(image)));
    ASSERT_EQ(answer.status, 200);
    ASSERT_TRUE(lvtest::waitUntil([&] { return !robot->isAccepting(); }));
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->isAccepting(); }));
    const Json receipt = capability();
    EXPECT_EQ(receipt["install_generation"], 0);
    EXPECT_EQ(receipt["image_sha256"], sha256(image).toStdString());
}

TEST_F(SimOtaTest, RefusesImagesWithoutALengthOrAboveTheLimit) {
    robot->ota().settings().maxSize = 1000;
    const QByteArray image = firmwareImage(1001);
    EXPECT_EQ(lvtest::httpExchange(robot->webPort(), uploadRequest(image, sha256(image))).status, 413);
    EXPECT_EQ(lvtest::httpExchange(robot->webPort(), "POST /ota HTTP/1.1\r\nHost: robot\r\n\r\n").status, 411);
}

TEST(ImageBuildId, ReadsTheIdentityOnlyBehindTheLittleEndianMagicWord) {
    QByteArray image(180, '\x11');
    image[176] = '\x0a', image[177] = '\x0b', image[178] = '\x0c', image[179] = '\x0d';
    EXPECT_EQ(sim::imageBuildId(image), std::nullopt);
    image[32] = '\x32', image[33] = '\x54', image[34] = '\xcd', image[35] = '\xab';
    EXPECT_EQ(sim::imageBuildId(image), "0a0b0c0d");
    EXPECT_EQ(sim::imageBuildId(image.left(179)), std::nullopt);
    image[32] = '\xab', image[33] = '\xcd', image[34] = '\x54', image[35] = '\x32';
    EXPECT_EQ(sim::imageBuildId(image), std::nullopt);
}

}  // namespace
