/*
 * Checks parseEsp32S3Image and tryParsePartitionTable against byte images built in the test
 * itself. Well-formed inputs must parse to the expected length and descriptor flag, or to the
 * expected entry list. Broken inputs must be refused. Each broken image case starts from
 * buildEspImage output and changes one byte or one 32-bit word with patched or withU32, so each
 * case isolates a single problem. The exception must carry that problem, its exact message and its
 * toString form. Partition tables are joined from 32-byte rows made by entryRow, md5Row and
 * kEndRow.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <functional>

#include "robot/usb_flash/esp_image.h"
#include "tests/robot/usb_flash/esp_image_builder.h"

using namespace lv;
using lvtest::buildEspImage;
using lvtest::EspImageRecipe;

namespace {

// The default recipe gives 24 header bytes, an 8-byte segment header and 4 data bytes of 0x11,
// which makes 36 bytes. Then 15 - 36 % 16 = 11 filler bytes bring it to 47, and the checksum byte
// makes 48.
QByteArray minimalImage() { return buildEspImage({}); }

// Takes the array by value, so each case corrupts its own copy and the base image stays unchanged.
QByteArray patched(QByteArray bytes, int at, char value) {
    bytes[at] = value;
    return bytes;
}

// Overwrites four existing bytes in little-endian order, the same order the builder uses for
// segment lengths.
QByteArray withU32(QByteArray bytes, int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

}  // namespace

TEST(EspImage, AcceptsWellFormedImagesAndMeasuresThem) {
    // 64 data bytes keep the segment length a multiple of 4, and the first 4 bytes become the
    // descriptor magic.
    const QByteArray app = lvtest::buildEspAppImage(64);
    const QByteArray twoSegments = buildEspImage({{QByteArray(8, 'a'), QByteArray(12, 'b')}, true});
    // Trailing 0xFF bytes must not count: the parser reports where the image ends, 48, not the
    // array size.
    const QByteArray padded = minimalImage() + QByteArray(100, char(0xFF));
    // The image starts after 0x10000 filler bytes, so the parser must read from start, and the
    // length it reports is measured from there.
    const QByteArray atAppOffset = QByteArray(0x10000, char(0xFF)) + app;
    // Expected values are {length, hasAppDescriptor}: 48 for the bare image and 80 with the
    // 32-byte SHA-256 appended. Only buildEspAppImage output carries the descriptor magic.
    const struct {
        const char* name;
        QByteArray bytes;
        std::int64_t start;
        EspImageInfo expected;
    } cases[] = {
        {"smallest image", minimalImage(), 0, {48, false}},
        {"smallest image with digest", buildEspImage({.digest = true}), 0, {80, false}},
        {"application with descriptor", app, 0, {app.size(), true}},
        {"two segments", twoSegments, 0, {twoSegments.size(), false}},
        {"bytes after the image are allowed", padded, 0, {48, false}},
        {"image at 0x10000", atAppOffset, 0x10000, {app.size(), true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseEsp32S3Image(c.bytes, c.start), c.expected);
    }
    ASSERT_EQ(minimalImage().size(), 48);
    // The four 0x11 data bytes cancel in pairs, so the stored checksum equals the XOR seed 0xEF.
    EXPECT_EQ(minimalImage()[47], char(0xEF ^ 0x11 ^ 0x11 ^ 0x11 ^ 0x11));
}

TEST(EspImage, RefusesBrokenImagesWithTheFirstProblem) {
    using P = EspImageProblem;
    // Offsets in the minimal image: 0 magic, 1 segment count, 12-13 chip id, 23 digest flag, 28-31
    // first segment length, 32-35 its data, 36-46 filler, 47 checksum. With a digest, bytes 48-79
    // hold the SHA-256.
    const QByteArray image = minimalImage();
    const QByteArray withDigest = buildEspImage({.digest = true});
    // A one-byte input with the wrong first byte reports badMagic, not truncated, so the magic is
    // checked as soon as one byte exists. Byte 40 is filler and lies outside the XOR checksum, so
    // only the SHA-256 over the image catches a change there.
    const struct {
        const char* name;
        QByteArray bytes;
        std::int64_t start;
        std::optional<std::int64_t> end;
        P problem;
        const char* message;
    } cases[] = {
        {"empty range", QByteArray(), 0, {}, P::truncated, "the file is too short to be a firmware image"},
        {"empty range inside bytes", image, 8, 8, P::truncated, "the file is too short to be a firmware image"},
        {"23 bytes", image.left(23), 0, {}, P::truncated, "the file is too short to be a firmware image"},
        {"magic E8", patched(image, 0, char(0xE8)), 0, {}, P::badMagic,
         "the file is not an ESP firmware image (it does not start with 0xE9)"},
        {"magic E8 short", QByteArray(1, char(0xE8)), 0, {}, P::badMagic,
         "the file is not an ESP firmware image (it does not start with 0xE9)"},
        {"chip id 2", patched(image, 12, 2), 0, {}, P::wrongChip,
         "the image is built for a different chip (chip id 2), not the ESP32-S3 in LumenVole"},
        {"chip id 0x109", patched(patched(image, 12, 9), 13, 1), 0, {}, P::wrongChip,
         "the image is built for a different chip (chip id 265), not the ESP32-S3 in LumenVole"},
        {"no segments", patched(image, 1, 0), 0, {}, P::badSegmentTable, "the image has 0 segments (expected 1-16)"},
        {"17 segments", patched(image, 1, 17), 0, {}, P::badSegmentTable, "the image has 17 segments (expected 1-16)"},
        {"digest flag 2", patched(image, 23, 2), 0, {}, P::badSegmentTable, "the image header is malformed"},
        {"unaligned segment", withU32(image, 28, 6), 0, {}, P::badSegmentTable,
         "segment 0 has an unaligned length (6 bytes)"},
        {"segment past the end", withU32(image, 28, 400), 0, {}, P::truncated, "segment 0 runs past the end of the image"},
        {"segment table cut", patched(image, 1, 3), 0, {}, P::truncated,
         "the image ends in the middle of its segment table"},
        {"missing checksum", image.left(47), 0, {}, P::truncated, "the image is missing its checksum"},
        {"end before the checksum", image, 0, 40, P::truncated, "the image is missing its checksum"},
        {"bad checksum", patched(image, 47, 0), 0, {}, P::badChecksum,
         "the image checksum does not match (the file is corrupt)"},
        {"changed data byte", patched(image, 33, 0x12), 0, {}, P::badChecksum,
         "the image checksum does not match (the file is corrupt)"},
        {"missing digest", withDigest.left(79), 0, {}, P::truncated, "the image is missing its SHA-256 digest"},
        {"wrong digest", patched(withDigest, 79, char(withDigest[79] ^ 1)), 0, {}, P::badHash,
         "the image SHA-256 does not match (the file is corrupt)"},
        {"filler byte changed under a digest", patched(withDigest, 40, 1), 0, {}, P::badHash,
         "the image SHA-256 does not match (the file is corrupt)"},
    };
    // Each case must throw. Reaching the line after the call means the broken image was accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseEsp32S3Image(c.bytes, c.start, c.end);
            ADD_FAILURE() << "accepted";
        } catch (const EspImageException& e) {
            EXPECT_EQ(e.problem(), c.problem);
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
            // toString must join the problem name and the exact message in one fixed format.
            EXPECT_EQ(e.toString(), "EspImageException(" + espImageProblemName(c.problem) + "): " + c.message);
        }
    }
}

TEST(EspImage, AppDescriptorNeedsThirtySixBytesInRange) {
    const QByteArray app = lvtest::buildEspAppImage(4, false);
    // With 4 data bytes the whole segment is the magic word, and the image is 48 bytes long.
    EXPECT_TRUE(parseEsp32S3Image(app).hasAppDescriptor);
    EXPECT_EQ(parseEsp32S3Image(app).length, 48);
    // Same magic word, but the range ends before the descriptor is whole.
    EXPECT_THROW(parseEsp32S3Image(app, 0, 35), EspImageException);
    // Writes 0xABCD5433, one above the magic's little-endian value 0xABCD5432 at byte 32.
    const QByteArray other = withU32(app, 32, 0xABCD5433);
    EXPECT_THROW(parseEsp32S3Image(other), EspImageException);  // the checksum covers the word
}

namespace {

// Builds one 32-byte entry row. It holds two marker bytes, then the type and subtype bytes from
// the 4-digit hex string, the offset at 4, the size at 8, a 16-byte NUL-padded label at 12 (cut to
// 16) and the flags at 28. All words are little-endian.
QByteArray entryRow(const char* type, const QByteArray& label, std::uint32_t offset, std::uint32_t size,
                    std::uint32_t flags = 0) {
    QByteArray row = QByteArray("\xAA\x50", 2) + QByteArray::fromHex(type);
    // Grows the row to 12 bytes first, because withU32 only writes into positions that already
    // exist.
    row = withU32(row + QByteArray(8, 0), 4, offset);
    row = withU32(row, 8, size);
    row += label.left(16).leftJustified(16, '\0');
    row = withU32(row + QByteArray(4, 0), 28, flags);
    return row;
}

// Two marker bytes and 14 0xFF bytes, then the MD5 of every row before it. The row is therefore
// only valid when placed straight after those rows.
QByteArray md5Row(const QByteArray& before) {
    return QByteArray("\xEB\xEB", 2) + QByteArray(14, char(0xFF)) +
           QCryptographicHash::hash(before, QCryptographicHash::Md5);
}

const QByteArray kEndRow(32, char(0xFF));

}  // namespace

TEST(PartitionTable, ReadsWellFormedTables) {
    // The third label uses all 16 bytes with no NUL. The type strings 0102, 0010 and 0103 become
    // the (type, subtype) pairs (1,2), (0,16) and (1,3).
    const QByteArray rows = entryRow("0102", "nvs", 0x9000, 0x5000) + entryRow("0010", "app0", 0x10000, 0x480000) +
                            entryRow("0103", "abcdefghijklmnop", 0x1FF0000, 0x10000, 1);
    const QByteArray table = rows + md5Row(rows) + kEndRow;
    // Pads with 0xFF up to 0xC00 bytes, checking that bytes after the end row are ignored.
    const auto entries = tryParsePartitionTable(table + QByteArray(0xC00 - table.size(), char(0xFF)));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0], (EspPartitionEntry{"nvs", 1, 2, 0x9000, 0x5000, 0}));
    EXPECT_EQ((*entries)[1], (EspPartitionEntry{"app0", 0, 16, 0x10000, 0x480000, 0}));
    EXPECT_EQ((*entries)[2], (EspPartitionEntry{"abcdefghijklmnop", 1, 3, 0x1FF0000, 0x10000, 1}));

    // Without an end row, and with an entry after the MD5 row.
    const QByteArray after = entryRow("0181", "ffat", 0x910000, 0x16E0000);
    // No end row, and an entry after the MD5 row still counts, so the MD5 row does not end the
    // entry list.
    const auto longer = tryParsePartitionTable(rows + md5Row(rows) + after);
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->size(), 4u);
    EXPECT_EQ(longer->back().name, "ffat");
}

TEST(PartitionTable, RefusesMalformedTables) {
    const QByteArray rows = entryRow("0102", "nvs", 0x9000, 0x5000) + entryRow("0010", "app0", 0x10000, 0x480000) +
                            entryRow("0181", "ffat", 0x910000, 0x16E0000);
    const QByteArray good = rows + md5Row(rows) + kEndRow;
    QByteArray wrongDigest = good;
    // Flips the final digest byte, the last byte of the MD5 row.
    wrongDigest[rows.size() + 31] = char(wrongDigest[rows.size() + 31] ^ 1);
    // The second MD5 row holds a correct digest of everything before it, so only its presence
    // causes the refusal.
    const QByteArray twoMd5 = rows + md5Row(rows) + md5Row(rows + md5Row(rows)) + kEndRow;
    // Almost an end row: the last byte is 00, so it is neither an end row nor an entry row.
    const QByteArray almostEnd = rows + md5Row(rows) + QByteArray(31, char(0xFF)) + QByteArray(1, 0);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"wrong digest byte", wrongDigest},
        {"no MD5 row", rows + kEndRow},
        {"second MD5 row", twoMd5},
        {"31 bytes FF and one 00", almostEnd},
        {"MD5 row but no entries", md5Row(QByteArray()) + kEndRow},
        {"empty", QByteArray()},
        {"end row first", kEndRow + rows + md5Row(rows)},
    };
    // The same rows in proper order are accepted, so each refusal below comes from the one change
    // made.
    ASSERT_TRUE(tryParsePartitionTable(good));
    for (const auto& c : cases) EXPECT_FALSE(tryParsePartitionTable(c.bytes)) << c.name;
}
