/*
 * Checks, byte for byte, the SLIP framing and the ROM command layer. This covers slipEncode and
 * SlipDecoder, encodeEspCommand with packU32s and espFlashDataChecksum, espScaledTimeout,
 * EspRomResponse::tryParse and espRomErrorText. Decoder cases pass chunked input through one
 * decoder. This exercises the state kept between add calls (an open frame or a pending escape) and
 * recovery after bad bytes. Reply cases pin the exact byte layout the parser requires.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "robot/usb_flash/esp_rom_protocol.h"

using namespace lv;
using namespace std::chrono_literals;

namespace {

QByteArray hexBytes(const char* text) { return QByteArray::fromHex(text); }

// One decoder gets every chunk, so a frame or escape left open at the end of a chunk carries into
// the next.
std::vector<QByteArray> decodeChunks(const std::vector<const char*>& chunks) {
    SlipDecoder decoder;
    std::vector<QByteArray> frames;
    for (const char* chunk : chunks)
        for (auto& frame : decoder.add(hexBytes(chunk))) frames.push_back(frame);
    return frames;
}

}  // namespace

// 0xC0 becomes DB DC and 0xDB becomes DB DD, and C0 wraps both ends, so empty input encodes as
// c0c0.
TEST(SlipCodec, EncodesWithEscapesAndDelimiters) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"c0db01", "c0dbdcdbdd01c0"},
        {"", "c0c0"},
        {"0102", "c00102c0"},
        {"dbdc", "c0dbdddcc0"},  // an escape-looking pair stays data
    };
    for (const auto& c : cases) EXPECT_EQ(slipEncode(hexBytes(c.input)).toHex(), c.expected) << c.input;
}

// Trace of c0 01 db 05 02 c0 c0 03 c0: db 05 is no valid escape, so the bytes up to the next c0
// are discarded. The empty frame between the doubled c0 yields nothing, and only 03 comes out.
// When the byte after db is c0, it is used up as the failed escape byte and starts no frame.
TEST(SlipCodec, DecodesFramesOutOfAnyStream) {
    const struct {
        const char* name;
        std::vector<const char*> chunks;
        std::vector<QByteArray> frames;
    } cases[] = {
        {"doubled delimiter", {"c0c00102c0"}, {hexBytes("0102")}},
        {"text outside frames", {"4142c001c0"}, {hexBytes("01")}},
        {"both escapes", {"c001dbdc02c0", "c0dbddc0"}, {hexBytes("01c002"), hexBytes("db")}},
        {"bad escape drops the frame and its byte",
         {"c001db0502c0c003c0"},
         {hexBytes("03")}},
        {"a bad escape byte of c0 opens nothing", {"c001dbc002c003c0"}, {hexBytes("03")}},
        {"frame split over chunks", {"c001", "02c0"}, {hexBytes("0102")}},
        {"escape split over chunks", {"c001db", "dcc0"}, {hexBytes("01c0")}},
        {"two frames in one chunk", {"c001c0c002c0"}, {hexBytes("01"), hexBytes("02")}},
        {"unfinished frame", {"c00102"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeChunks(c.chunks), c.frames) << c.name;
}

// All 256 byte values, encoded twice in a row, must come back as two identical frames from one add
// call.
TEST(SlipCodec, DecodesWhatItEncodes) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    SlipDecoder decoder;
    EXPECT_EQ(decoder.add(slipEncode(all) + slipEncode(all)), (std::vector<QByteArray>{all, all}));
}

// A command frame is direction 00, command byte, 16-bit little-endian payload length, a 32-bit
// checksum word and then the payload. Only flash data fills the checksum word.
TEST(EspRomCommands, EncodeByteExactly) {
    // An even count of 0xFF bytes cancels, leaving the seed 0xEF. Only 24 bytes of that frame are
    // compared, and its length 0x0410 is 16 header bytes plus 1024 data bytes.
    const std::uint32_t blockChecksum = espFlashDataChecksum(QByteArray(1024, char(0xFF)));
    const struct {
        const char* name;
        QByteArray frame;
        QByteArray expected;
    } cases[] = {
        {"read register", encodeEspCommand(kEspReadReg, hexBytes("00100040")), hexBytes("000a04000000000000100040")},
        {"sync",
         encodeEspCommand(kEspSync, kEspSyncPayload()),
         hexBytes("0008240000000000" "07071220") + QByteArray(32, char(0x55))},
        {"write register with mask 1",
         encodeEspCommand(kEspWriteReg, packU32s({0x6000812C, 0, 1, 0})),
         hexBytes("0009100000000000" "2c810060" "00000000" "01000000" "00000000")},
        {"attach flash", encodeEspCommand(kEspSpiAttach, packU32s({0, 0})),
         hexBytes("000d080000000000" "00000000" "00000000")},
        {"flash parameters",
         encodeEspCommand(kEspSpiSetParams, packU32s({0, 0x2000000, 0x10000, 0x1000, 0x100, 0xFFFF})),
         hexBytes("000b180000000000" "00000000" "00000002" "00000100" "00100000" "00010000" "ffff0000")},
        {"flash begin",
         encodeEspCommand(kEspFlashBegin, packU32s({1028, 2, 1024, 0x10000, 0})),
         hexBytes("0002140000000000" "04040000" "02000000" "00040000" "00000100" "00000000")},
        {"flash md5",
         encodeEspCommand(kEspSpiFlashMd5, packU32s({0x10000, 1028, 0, 0})),
         hexBytes("0013100000000000" "00000100" "04040000" "00000000" "00000000")},
        {"flash data header",
         encodeEspCommand(kEspFlashData, packU32s({1024, 3, 0, 0}) + QByteArray(1024, char(0xFF)), blockChecksum)
             .left(24),
         hexBytes("00031004ef000000" "00040000" "03000000" "00000000" "00000000")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frame.toHex(), c.expected.toHex()) << c.name;
    // The sync payload is 36 bytes: the 4 bytes shown in the sync case, then 32 bytes of 0x55.
    EXPECT_EQ(kEspSyncPayload().size(), 36);
    EXPECT_EQ(kEspSyncPayload().count(char(0x55)), 32);
}

TEST(EspRomCommands, FlashDataChecksumCoversTheWholeBlock) {
    // One 00 among 1023 0xFF bytes leaves a single 0xFF uncancelled, so the checksum is 0xEF ^
    // 0xFF = 0x10.
    QByteArray oneZero(1024, char(0xFF));
    oneZero[700] = 0;
    QByteArray counting(1024, char(0));
    for (int i = 0; i < 4; ++i) counting[i] = char(1 << i);  // 0x01 ^ 0x02 ^ 0x04 ^ 0x08 = 0x0F
    const struct {
        QByteArray block;
        std::uint32_t checksum;
    } cases[] = {{QByteArray(1024, char(0xFF)), 0xEF}, {oneZero, 0x10}, {counting, 0xEF ^ 0x0F}};
    for (const auto& c : cases) EXPECT_EQ(espFlashDataChecksum(c.block), c.checksum);
}

TEST(EspRomCommands, PackU32sRefusesWordsOutOfRange) {
    EXPECT_EQ(packU32s({0x2000000}).toHex(), "00000002");
    EXPECT_EQ(packU32s({0xFFFFFFFF, 0}).toHex(), "ffffffff00000000");
    // The values just outside the uint32 range, -1 and 2^32, must throw, while 0 and 0xFFFFFFFF
    // pack.
    for (const std::int64_t bad : {std::int64_t(-1), std::int64_t(0x100000000)}) {
        try {
            packU32s({1, bad});
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(QByteArray(e.what()).startsWith("uint32")) << e.what();
        }
    }
}

// The timeout scales by size per 1,000,000 bytes, with a floor of 3 s. For example, 30 s x 65536 /
// 1e6 is about 1.97 s, so 3 s, and 30 s x 100,001 / 1e6 gives 3,000,030 us, kept exactly.
TEST(EspRomCommands, ScaledTimeoutsHaveAThreeSecondFloor) {
    EXPECT_EQ(espScaledTimeout(30s, 65536), 3s);
    EXPECT_EQ(espScaledTimeout(30s, 1'000'000), 30s);
    EXPECT_EQ(espScaledTimeout(8s, 4'718'592), 37'748'736us);
    EXPECT_EQ(espScaledTimeout(40s, 1024), 3s);
    EXPECT_EQ(espScaledTimeout(30s, 100'001), 3'000'030us);
}

// Reply layout: direction 01, command, 16-bit body length, 32-bit value, then the body, whose last
// 4 bytes hold status and error. Here the body is only those 4 bytes, so data is empty.
TEST(EspRomReplies, ParseOnlyWellFormedReplies) {
    const QByteArray readReg = hexBytes("010a04000900000000000000");
    const auto parsed = EspRomResponse::tryParse(readReg);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->command(), 0x0A);
    EXPECT_EQ(parsed->value(), 9u);
    EXPECT_TRUE(parsed->data().isEmpty());
    EXPECT_EQ(parsed->status(), 0);
    EXPECT_EQ(parsed->error(), 0);

    QByteArray request = readReg;
    request[0] = 0;
    QByteArray sizeThree = readReg;
    sizeThree[2] = 3;
    QByteArray sizeSix = readReg;
    sizeSix[2] = 6;
    // These are refused for different reasons. Direction 00 marks a request, a body of 3 has no
    // room for the 4 status bytes, 6 claims more than the 12-byte frame holds, and 7 bytes lack
    // the 8-byte header.
    for (const QByteArray& bad : {request, sizeThree, sizeSix, readReg.left(7), QByteArray()})
        EXPECT_FALSE(EspRomResponse::tryParse(bad)) << bad.toHex().constData();

    // Bytes past the body are ignored.
    EXPECT_TRUE(EspRomResponse::tryParse(readReg + "xyz"));
}

// A body of 0x24 = 36 bytes gives 32 bytes of data, then status 1 and error 7.
TEST(EspRomReplies, ReadStatusAfterTheData) {
    const QByteArray digest = "0123456789abcdef0123456789abcdef";
    const QByteArray frame = hexBytes("0113240000000000") + digest + hexBytes("01070000");
    const auto parsed = EspRomResponse::tryParse(frame);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->data(), digest);
    EXPECT_EQ(parsed->status(), 1);
    EXPECT_EQ(parsed->error(), 7);
}

// Codes 5 to 11 have texts. Any other code, 0 included, prints as lowercase unpadded hex.
TEST(EspRomReplies, ErrorTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{5, "received message is invalid"},  {6, "failed to act on received message"},
                 {7, "invalid CRC in message"},       {8, "flash write error"},
                 {9, "flash read error"},             {10, "flash read length error"},
                 {11, "deflate error"},               {0xC1, "error 0xc1"},
                 {0, "error 0x0"},                    {0x10, "error 0x10"}};
    for (const auto& c : cases) EXPECT_EQ(espRomErrorText(c.code), QString::fromLatin1(c.text));
}

// A frame that never ends is held only up to the longest frame there can be;
// the stream recovers at the next delimiter and the frame after it comes whole.
TEST(SlipCodec, AFrameThatNeverEndsIsBounded) {
    // A frame of exactly kEspMaxFrameBytes is still delivered, so the bound includes that size.
    SlipDecoder decoder;
    const QByteArray longest(kEspMaxFrameBytes, char(0x41));
    auto frames = decoder.add(QByteArray(1, char(0xC0)) + longest + QByteArray(1, char(0xC0)));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), kEspMaxFrameBytes);

    // This lone C0 opens a frame that the 0x42 bytes never close, and pendingBytes must stay
    // within the bound after every chunk.
    EXPECT_TRUE(decoder.add(QByteArray(1, char(0xC0))).empty());
    for (int chunk = 0; chunk < 64; ++chunk) {
        EXPECT_TRUE(decoder.add(QByteArray(4096, char(0x42))).empty());
        EXPECT_LE(decoder.pendingBytes(), kEspMaxFrameBytes);
    }
    // The first C0 ends the overlong frame, which yields nothing. The next C0 opens a fresh frame
    // whose 0102 comes out whole.
    frames = decoder.add(QByteArray::fromHex("c0c00102c0"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], QByteArray::fromHex("0102"));
}
