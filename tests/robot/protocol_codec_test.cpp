#include "robot/protocol_codec.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace lv;

namespace {

struct Expected {
    std::optional<MicrophoneReading> mic = std::nullopt;
    std::optional<DistanceReading> dist = std::nullopt;
    std::optional<BatteryReading> battery = std::nullopt;
    std::optional<ImuReading> imu = std::nullopt;
};

struct DecodeCase {
    const char* frame;
    std::optional<int> protocol;
    Expected expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '"' << c.frame << "\" v" << (c.protocol ? std::to_string(*c.protocol) : std::string("-"));
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

constexpr std::optional<int> kAnyVersion = std::nullopt;

TEST_P(DecodeTable, ReadsOnlyTheReadingsTheFrameCarries) {
    const DecodeCase& c = GetParam();
    const TelemetryEvent event = RobotProtocolCodec::decode(QString::fromLatin1(c.frame), c.protocol);
    EXPECT_EQ(event.raw, QString::fromLatin1(c.frame));
    EXPECT_FALSE(event.version.has_value());
    EXPECT_EQ(event.mic, c.expected.mic);
    EXPECT_EQ(event.dist, c.expected.dist);
    EXPECT_EQ(event.battery, c.expected.battery);
    EXPECT_EQ(event.imu, c.expected.imu);
}

INSTANTIATE_TEST_SUITE_P(
    VersionTwoItems, DecodeTable,
    ::testing::Values(
        DecodeCase{"M:440;", 2, {MicrophoneReading{440, 440}}}, DecodeCase{"M:;", 2, {MicrophoneReading{0, 0}}},
        DecodeCase{"M:440,30,7;", 2, {MicrophoneReading{440, 30}}},
        DecodeCase{"M:abc,30;", 2, {MicrophoneReading{0, 30}}},
        DecodeCase{"M:-1.5e2, +30 ;", 2, {MicrophoneReading{-150, 30}}},
        DecodeCase{"D: 12 ;", 2, {std::nullopt, DistanceReading{12}}},
        DecodeCase{"D:x;", 2, {std::nullopt, DistanceReading{0}}},
        DecodeCase{"D:inf;", 2, {std::nullopt, DistanceReading{0}}},
        DecodeCase{"B:800;", 2, {std::nullopt, std::nullopt, BatteryReading{800, 66}}},
        DecodeCase{"B:;", 2, {std::nullopt, std::nullopt, BatteryReading{0, 0}}},
        DecodeCase{"B:abc;", 2, {std::nullopt, std::nullopt, BatteryReading{0, 0}}},
        DecodeCase{"B:12.5;", 2, {std::nullopt, std::nullopt, BatteryReading{0, 0}}},
        // Without a negotiated version the items are still understood.
        DecodeCase{"D:40;", kAnyVersion, {std::nullopt, DistanceReading{40}}},
        // A motion-flag suffix ends at the item's ";" and does not spoil the value.
        DecodeCase{"D:25; i:101", 2, {std::nullopt, DistanceReading{25}, std::nullopt, ImuReading{true, false, true}}},
        DecodeCase{"M:440,30; i:010",
                   2,
                   {MicrophoneReading{440, 30}, std::nullopt, std::nullopt, ImuReading{false, true, false}}}));

INSTANTIATE_TEST_SUITE_P(
    VersionOneFrames, DecodeTable,
    ::testing::Values(
        DecodeCase{"440,30,25,800", 1, {MicrophoneReading{440, 30}, DistanceReading{25}, BatteryReading{800, 66}}},
        DecodeCase{"440,30,25,800", 2, {MicrophoneReading{440, 30}, DistanceReading{25}, BatteryReading{800, 66}}},
        DecodeCase{
            "440,30,25,800", kAnyVersion, {MicrophoneReading{440, 30}, DistanceReading{25}, BatteryReading{800, 66}}},
        DecodeCase{"440,x,25,800", 1, {std::nullopt, std::nullopt, BatteryReading{800, 66}}},
        DecodeCase{"440,30,25", 1, {}},
        // The trailing ";" ends the fourth value instead of making it unreadable.
        DecodeCase{"440,30,25,800;", 1, {MicrophoneReading{440, 30}, DistanceReading{25}, BatteryReading{800, 66}}},
        DecodeCase{"440,30,25,800,9,9", 1, {MicrophoneReading{440, 30}, DistanceReading{25}, BatteryReading{800, 66}}},
        DecodeCase{"440,30,25,abc", 1, {MicrophoneReading{440, 30}, DistanceReading{25}, BatteryReading{0, 0}}},
        // Version 1 knows no items: a two-part microphone item is a short comma form.
        DecodeCase{"M:440,30;", 1, {}}, DecodeCase{"D:25;", 1, {}}));

INSTANTIATE_TEST_SUITE_P(
    MotionFlagsAndNoise, DecodeTable,
    ::testing::Values(
        DecodeCase{" i:101", 2, {std::nullopt, std::nullopt, std::nullopt, ImuReading{true, false, true}}},
        DecodeCase{"x i:1x0", 2, {std::nullopt, std::nullopt, std::nullopt, ImuReading{true, false, false}}},
        DecodeCase{"x i:1110", 2, {std::nullopt, std::nullopt, std::nullopt, ImuReading{true, true, true}}},
        DecodeCase{"D:25; i:1", 2, {std::nullopt, DistanceReading{25}}}, DecodeCase{"i:111", 2, {}},
        DecodeCase{"", 2, {}}, DecodeCase{"\x01\x02garbage;;,", 2, {}}, DecodeCase{"CONNECTED", 2, {}}));

TEST(RobotProtocolCodec, AnyFrameWithACapitalVIsTheFirmwareVersionAndNothingElse) {
    for (const char* frame : {"V1.2.0", "fw V9 i:111", "M:440; V"}) {
        const TelemetryEvent event = RobotProtocolCodec::decode(QString::fromLatin1(frame), 2);
        EXPECT_EQ(event.version, QString::fromLatin1(frame));
        EXPECT_EQ(event.raw, QString::fromLatin1(frame));
        EXPECT_FALSE(event.mic || event.dist || event.battery || event.imu) << frame;
    }
}

TEST(RobotProtocolCodec, BatteryPercentFollowsTheCellCurveAndClamps) {
    const std::vector<std::pair<std::int64_t, int>> table{{0, 0},    {607, 0},   {608, 1},    {700, 32}, {800, 66},
                                                          {898, 99}, {899, 100}, {1023, 100}, {-5, 0}};
    for (const auto& [adc, percent] : table) {
        const BatteryReading reading = BatteryReading::fromAdc(adc);
        EXPECT_EQ(reading.percent, percent) << adc;
        EXPECT_EQ(reading.rawAdc, adc);
    }
}

TEST(RobotProtocolCodec, HelloReplyGivesTheAnnouncedVersion) {
    const std::vector<std::pair<const char*, std::optional<int>>> table{{"P:2;", 2},
                                                                        {"P: 1 ;", 1},
                                                                        {"P:0;", 0},
                                                                        {"P:x;", std::nullopt},
                                                                        {"p:2;", std::nullopt},
                                                                        {"P:;", std::nullopt},
                                                                        {"M:2;", std::nullopt},
                                                                        {"P:99999999999;", std::nullopt}};
    for (const auto& [frame, version] : table)
        EXPECT_EQ(RobotProtocolCodec::protocolHelloReplyVersion(QString::fromLatin1(frame)), version) << frame;
}

TEST(RobotProtocolCodec, KnownGoodVersionsMatchExactly) {
    for (const char* good : {"V1.0.0", "V1.1.0", "V1.2.0"})
        EXPECT_TRUE(RobotProtocolCodec::isKnownGoodFirmwareVersion(QString::fromLatin1(good)));
    for (const char* bad : {"V1.2.0;", "v1.2.0", " V1.2.0", "V1.3.0", ""})
        EXPECT_FALSE(RobotProtocolCodec::isKnownGoodFirmwareVersion(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(RobotProtocolCodec::kKnownGoodFirmwareText, "V1.0.0, V1.1.0, or V1.2.0");
}

TEST(RobotProtocolCodec, OutboundFramesHaveTheirExactTexts) {
    const QStringList handshake = RobotProtocolCodec::connectHandshakeFrames();
    ASSERT_EQ(handshake.size(), 2);
    EXPECT_EQ(handshake[0], "p:2;");
    EXPECT_EQ(handshake[1], RobotProtocolCodec::padForFlush());

    const QString padded = RobotProtocolCodec::padForFlush();
    const QString idle = "l:0;r:0;s:0;d:0,0,89,0;d:1,0,89,0;d:2,0,89,0;d:3,0,89,0;";
    EXPECT_EQ(idle.size(), 56);
    EXPECT_EQ(padded.size(), 1450);
    EXPECT_TRUE(padded.startsWith(idle));
    EXPECT_EQ(padded.mid(56), QString(1394, ' '));

    EXPECT_EQ(RobotProtocolCodec::motorCommand(-120, 35, 0, 90), "l:-120;r:35;s:0;a:90;");
    EXPECT_EQ(RobotProtocolCodec::ledCommand(3, 0, 255, 10), "d:3,0,255,10;");
    EXPECT_EQ(RobotProtocolCodec::kFirmwareVersionRequest, "v:1;");
}

TEST(RobotProtocolCodec, PaddingFillsToTheFlushLengthAndLeavesLongFramesAlone) {
    const QString motor = RobotProtocolCodec::motorCommand(1, 2, 3, 4);
    EXPECT_EQ(RobotProtocolCodec::padToFlushLength(motor).size(), 1450);
    EXPECT_EQ(RobotProtocolCodec::padToFlushLength(motor).trimmed(), motor);
    const QString exact(1450, 'x');
    const QString longer(1500, 'x');
    EXPECT_EQ(RobotProtocolCodec::padToFlushLength(exact), exact);
    EXPECT_EQ(RobotProtocolCodec::padToFlushLength(longer), longer);
}

TEST(TelemetryRecords, PrintInTheirFixedTextForms) {
    EXPECT_EQ((MicrophoneReading{440, 30.5}).toString(), "MicrophoneReading(freq: 440.0, vol: 30.5)");
    EXPECT_EQ(DistanceReading{0.1}.toString(), "DistanceReading(distance: 0.1)");
    EXPECT_EQ((BatteryReading{812, 67}).toString(), "BatteryReading(rawAdc: 812, percent: 67)");
    EXPECT_EQ((BatteryReading{812, 67}).displayString(), "812 (67%)");
    EXPECT_EQ((ImuReading{true, false, true}).toString(), "ImuReading(tap: true, motion: false, tilt: true)");
    EXPECT_EQ(formatTelemetryNumber(-2.0), "-2.0");
    EXPECT_EQ(formatTelemetryNumber(1e21), "1e+21");
    EXPECT_EQ(formatTelemetryNumber(1.5e-7), "1.5e-7");

    EXPECT_EQ(RobotProtocolCodec::decode("440,30,25,800", 1).toString(),
              "TelemetryEvent(raw: \"440,30,25,800\", version: null, "
              "mic: MicrophoneReading(freq: 440.0, vol: 30.0), dist: DistanceReading(distance: 25.0), "
              "battery: BatteryReading(rawAdc: 800, percent: 66), imu: null)");
    EXPECT_EQ(RobotProtocolCodec::decode("V1.2.0").toString(),
              "TelemetryEvent(raw: \"V1.2.0\", version: V1.2.0, mic: null, dist: null, battery: null, imu: null)");
}

TEST(TelemetryRecords, BatteryReadingsHashByBothFields) {
    std::unordered_set<BatteryReading> seen{{800, 66}, {800, 66}, {800, 67}, {801, 66}};
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
