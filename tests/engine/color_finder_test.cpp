#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QImage>
#include <QPainter>
#include <array>
#include <vector>

#include "engine/color_finder.h"
#include "engine/engine_abi.h"

// The colour finder over JPEGs drawn here: patches of known colour, place
// and size on a grey floor, compressed as a camera would send them.

using lv::engine::ColorFinder;

namespace {

struct Patch {
    QColor colour;
    QRect rect;
};

QByteArray jpegOf(const std::vector<Patch>& patches, QSize size = {320, 240}, int quality = 90) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(120, 120, 120));
    QPainter painter(&image);
    for (const auto& patch : patches) painter.fillRect(patch.rect, patch.colour);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG", quality));
    return bytes;
}

struct Search {
    std::array<std::uint16_t, ColorFinder::kCentroidValues> centroids{};
    std::vector<std::uint8_t> debug = std::vector<std::uint8_t>(ColorFinder::kDebugImageBytes);
    int result = 0;

    explicit Search(QByteArray jpeg, int active = 7, std::vector<float> boxes = {}) {
        result = findColorInImage_opencv(reinterpret_cast<std::uint8_t*>(jpeg.data()),
                                         static_cast<std::uint32_t>(jpeg.size()), centroids.data(), debug.data(),
                                         boxes.empty() ? nullptr : boxes.data(),
                                         static_cast<std::int32_t>(boxes.size() / 4), active);
    }
    // Colour 0 blue, 1 green, 2 red; values: column, row, area, width, height.
    const std::uint16_t* record(int colour, int blob) const { return &centroids[colour * 25 + blob * 5]; }
};

}  // namespace

TEST(ColorFinder, ReportsEachColoursBlobsLargestFirstAtTheirPlaceAndSize) {
    const Search s(jpegOf({{QColor(220, 20, 20), QRect(20, 30, 40, 20)},     // red, 800 px
                           {QColor(230, 30, 30), QRect(200, 150, 60, 40)},   // red, 2400 px
                           {QColor(20, 200, 40), QRect(140, 100, 30, 30)},   // green
                           {QColor(30, 60, 230), QRect(280, 10, 20, 60)}}));  // blue
    EXPECT_EQ(s.result, 4);
    struct Expected {
        int colour, blob, column, row, area, width, height;
    } const cases[] = {
        {2, 0, 229, 169, 2400, 60, 40},
        {2, 1, 39, 39, 800, 40, 20},
        {1, 0, 154, 114, 900, 30, 30},
        {0, 0, 289, 39, 1200, 20, 60},
    };
    for (const auto& c : cases) {
        const std::uint16_t* r = s.record(c.colour, c.blob);
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " blob " << c.blob);
        // JPEG blurs a pixel or two at the edges.
        EXPECT_NEAR(r[0], c.column, 2);
        EXPECT_NEAR(r[1], c.row, 2);
        EXPECT_NEAR(r[2], c.area, c.area / 10);
        EXPECT_NEAR(r[3], c.width, 3);
        EXPECT_NEAR(r[4], c.height, 3);
    }
    EXPECT_EQ(s.record(2, 2)[2], 0) << "no third red blob";
    EXPECT_EQ(s.record(0, 1)[2], 0);
}

TEST(ColorFinder, LooksOnlyForTheActiveColoursAndInsideTheBoxes) {
    const QByteArray frame = jpegOf({{QColor(220, 20, 20), QRect(20, 30, 40, 20)},
                                     {QColor(20, 200, 40), QRect(200, 100, 30, 30)}});
    const Search onlyGreen(frame, 2);
    EXPECT_EQ(onlyGreen.result, 1);
    EXPECT_EQ(onlyGreen.record(2, 0)[2], 0);
    EXPECT_GT(onlyGreen.record(1, 0)[2], 800);

    // One box around the green patch; a trailing partial box is not read.
    const Search boxed(frame, 7, {190, 90, 240, 140, 0, 0, 0});
    EXPECT_EQ(boxed.result, 1);
    EXPECT_EQ(boxed.record(2, 0)[2], 0);
    EXPECT_GT(boxed.record(1, 0)[2], 800);
}

TEST(ColorFinder, AFrameOfAnotherSizeIsScaledToTheCameraFrame) {
    const Search s(jpegOf({{QColor(220, 20, 20), QRect(0, 0, 320, 240)}}, {640, 480}));
    EXPECT_EQ(s.result, 1);
    EXPECT_NEAR(s.record(2, 0)[0], 80, 2);
    EXPECT_NEAR(s.record(2, 0)[1], 60, 2);
    EXPECT_NEAR(s.record(2, 0)[2], 19200, 400) << "a quarter of the 320 x 240 frame";
}

TEST(ColorFinder, TheDebugImageShowsFoundPixelsInTheirColourAndTheRestDimmed) {
    const Search s(jpegOf({{QColor(220, 20, 20), QRect(100, 100, 40, 40)}}));
    const auto pixel = [&](int x, int y) { return &s.debug[static_cast<std::size_t>((y * 320 + x) * 4)]; };
    const std::uint8_t* red = pixel(120, 120);
    EXPECT_EQ((std::array{red[0], red[1], red[2], red[3]}), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    const std::uint8_t* floor = pixel(10, 10);
    EXPECT_NEAR(floor[0], 40, 3);
    EXPECT_EQ(floor[0], floor[1]);
    EXPECT_EQ(floor[3], 255);
}

TEST(ColorFinder, BytesThatAreNoJpegGiveMinusOneAndZeroedOutput) {
    const QByteArray cases[] = {QByteArray(), QByteArray("\xFF\xD8\xFF\xD9", 4), QByteArray(2000, 'x'),
                                QByteArray("\xFF\xD8\xFF\xE0garbage", 11)};
    for (const auto& bytes : cases) {
        const Search s(bytes);
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(s.result, -1);
        EXPECT_TRUE(std::all_of(s.centroids.begin(), s.centroids.end(), [](auto v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(s.debug.begin(), s.debug.end(), [](auto v) { return v == 0; }));
    }
}

TEST(ColorFinder, ATruncatedJpegDecodesWhatArrived) {
    // libjpeg pads a frame cut short; the patch in its lost lower half is gone.
    const QByteArray whole = jpegOf({{QColor(220, 20, 20), QRect(100, 200, 40, 30)}});
    const Search s(whole.left(whole.size() / 3));
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.record(2, 0)[2], 0);
}

// A frame whose header claims a huge picture is refused from the header: a
// progressive one would otherwise make the decoder take whole-image buffers
// (gigabytes) before the first row. The frame itself is a few hundred bytes.
TEST(ColorFinder, RefusesAFrameWhoseHeaderClaimsAHugePictureBeforeDecoding) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(220, 20, 20));
    QByteArray small;
    QBuffer buffer(&small);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(image));

    // The frame header (SOF2 for progressive) holds height then width after
    // its length and precision bytes.
    const qsizetype sof = small.indexOf(QByteArray("\xFF\xC2", 2));
    ASSERT_GT(sof, 0);
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{20000, 20000}, Case{320, 20000}, Case{20000, 240}}) {
        QByteArray huge = small;
        huge[sof + 5] = char(c.height >> 8);
        huge[sof + 6] = char(c.height & 0xFF);
        huge[sof + 7] = char(c.width >> 8);
        huge[sof + 8] = char(c.width & 0xFF);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(Search(huge).result, -1);
    }
    // The same frame at its own size is read as usual.
    EXPECT_EQ(Search(small).result, 1);
}
