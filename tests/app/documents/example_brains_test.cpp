/*
 * Checks every example brain shipped in the assets folder. Each one must load into its own fresh
 * DocumentPage without a notice or any log entry, and its stored metadata and thumbnail must be
 * real. Together the examples must also cover a fixed set of sense and actuator tags. A second
 * test runs the library loader that copies the examples into a cache folder.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QImage>
#include <QSet>
#include <map>

#include "core/foundation/assets.h"
#include "persistence/example_brain_loader.h"
#include "tests/app/documents/document_page.h"
#include "tests/support/log_capture.h"

// The example brains the application ships load into a page over the real
// engine without a complaint, and between them show every sense and actuator.

using namespace lv;
using lvtest::DocumentPage;

TEST(ExampleBrains, EveryShippedExampleLoadsCleanly) {
    QStringList files;
    for (QDirIterator it(assetPath("assets/example brains"), {"*.brain"}, QDir::Files); it.hasNext();) files << it.next();
    // Sorting gives the per-file traces a fixed order.
    files.sort();
    ASSERT_GE(files.size(), 4);

    QStringList tags;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // A new page for each file keeps one example's neuron count and maps from leaking into the
        // next; its guard restores the statics afterwards.
        DocumentPage p;
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // The metadata is read from the raw file text. A complexity of "0" and a description of
        // "Example Brain" are rejected.
        const BrainInfoMap info = _extractBrainInfo(QString::fromUtf8(source.readAll()), QFileInfo(file).fileName());
        EXPECT_NE(info.at("complexity"), "0");
        EXPECT_NE(info.at("description"), "Example Brain") << "each example says what it does";
        // Tags from all files are pooled and checked together at the end.
        tags += info.at("tags").split(',', Qt::SkipEmptyParts);

        // The capture begins before the load, so anything logged during it counts as a failure.
        lvtest::LogCapture log;
        ASSERT_TRUE(p.load(QFileInfo(file).completeBaseName(), file)) << p.page.document.lastNotice.toStdString();
        EXPECT_TRUE(p.page.document.lastNotice.isEmpty());
        // Warnings included: an example that makes the application complain is broken.
        for (const auto& entry : log.entries()) ADD_FAILURE() << "logged while loading: " << entry.text.toStdString();
        EXPECT_GT(p.userNeurons(), 0);
        EXPECT_FALSE(p.canvas().edges.empty());
        for (const auto& edge : p.canvas().edges) EXPECT_TRUE(edge->label || edge->isLedEdge);

        // Each shows the brain on its card: a square picture the save took, not one flat colour.
        const Json document = DocumentPage::readJson(file);
        QImage thumbnail;
        ASSERT_TRUE(document.contains("screenshot") && document["screenshot"].is_string());
        ASSERT_TRUE(thumbnail.loadFromData(
            QByteArray::fromBase64(QByteArray::fromStdString(document["screenshot"].get<std::string>()))));
        EXPECT_EQ(thumbnail.width(), thumbnail.height());
        EXPECT_GE(thumbnail.width(), 300);
        QSet<QRgb> colours;
        // Every fifth pixel in both directions is sampled, and more than 50 distinct colours are
        // required.
        for (int y = 0; y < thumbnail.height(); y += 5)
            for (int x = 0; x < thumbnail.width(); x += 5) colours.insert(thumbnail.pixel(x, y));
        EXPECT_GT(colours.size(), 50) << "a drawing, not a blank card";
    }
    for (const char* tag : {"Distance", "Camera Target", "Microphone Input", "Speaker", "Motor Movement", "LED Lights"})
        EXPECT_TRUE(tags.contains(tag)) << tag;
}

TEST(ExampleBrains, TheLibraryCopiesThemToTheCache) {
    QTemporaryDir cache;
    std::vector<BrainInfoMap> infos;
    // The copies go to a temporary folder. The returned future is expected to be finished already,
    // with one info entry per file.
    const auto files = loadExampleBrains(infos, {assetPath("assets/example brains"), cache.filePath("example_brains_cache")});
    ASSERT_TRUE(files.isFinished());
    ASSERT_GE(files.value().size(), 4);
    EXPECT_EQ(infos.size(), static_cast<std::size_t>(files.value().size()));
    for (const QString& file : files.value()) EXPECT_TRUE(QFileInfo(file).isFile());
}
