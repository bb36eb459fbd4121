/*
 * This test saves the current brain while a magenta widget covers the whole page. It steps the
 * page's clock and frames until the save finishes, reads the saved JSON back, and decodes its
 * base64 screenshot. The test passes if the image is square, as tall as the canvas view, and has
 * no magenta pixel.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include "app/pages/designbrain_page_state.h"
#include "core/brain_codec/brain_json.h"
#include "tests/app/shown_page.h"

// The thumbnail of a saved brain, taken from the design page as it is shown.

using namespace lv;

TEST(SavedThumbnail, ShowsTheCanvasBodyWithoutWhatLiesOverIt) {
    lvtest::ShownPage shown;
    // A card over the whole canvas, in a colour the canvas never uses.
    QWidget cover(&shown.page);
    cover.setAutoFillBackground(true);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    cover.setPalette(palette);
    cover.setGeometry(shown.page.rect());
    cover.show();
    cover.raise();

    auto save = shown.state.saveCurrentBrain("covered", "under a card");
    // At most 200 steps of 10 ms each, which is 2 s of page time, stops a save that never finishes
    // from looping forever.
    for (int k = 0; k < 200 && !save.isFinished(); ++k) {
        shown.harness.clock.advance(10);
        shown.harness.frames.pump();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(save.isFinished() && save.hasValue());
    QFile file(save.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json saved = Json::parse(file.readAll().toStdString());
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(saved["screenshot"]))));
    EXPECT_EQ(thumbnail.width(), thumbnail.height());
    EXPECT_EQ(thumbnail.height(), shown.page.canvasView()->height());
    int covered = 0;
    // Sampling every 7th pixel in both directions is enough to catch a card that covers the whole
    // canvas.
    for (int y = 0; y < thumbnail.height(); y += 7)
        for (int x = 0; x < thumbnail.width(); x += 7)
            if (thumbnail.pixelColor(x, y) == QColor(255, 0, 255)) ++covered;
    EXPECT_EQ(covered, 0) << "the card over the canvas is not in the thumbnail";
}
