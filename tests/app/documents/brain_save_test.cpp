/*
 * Tests saving a loaded brain on a DocumentPage over the real engine and reading the written file
 * back. Each test loads a fixture, calls save or load (which settle the page's futures through the
 * fake clock and frames), then inspects the JSON on disk, the page's notices and the process-wide
 * unsaved flag. EngineSnapshot records the engine buffers so a save-then-load round trip can be
 * compared value for value. The helpers strip the fields that change on every save and build
 * marked PNGs, so the position of a thumbnail crop can be checked.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "core/brain_codec/brain_codec.h"
#include "tests/app/documents/document_page.h"
#include "tests/core/brain_codec/sample_brain.h"

// Saving the brain on a page over the real engine, and loading it back.

using namespace lv;
using lvtest::DocumentPage;

namespace {

// Every engine value a load writes, for the first n neurons.
struct EngineSnapshot {
    // The connectome holds n × n cells flattened, where cell (from, to) sits at from * n + to.
    std::vector<double> a, b, i, w, connectome;
    std::vector<std::int16_t> c, d, types, delays;
    // The defaulted comparison checks every element of every vector, so a single differing weight
    // or delay fails the round trip.
    bool operator==(const EngineSnapshot&) const = default;

    static EngineSnapshot of(const DocumentPage& p) {
        EngineSnapshot s;
        const auto& buffers = p.buffers();
        // n is the process-wide neuron count the last load set, so the snapshot covers exactly the
        // current brain.
        const int n = p.n();
        for (int k = 0; k < n; ++k) {
            s.a.push_back(buffers.aBufView().get(k));
            s.b.push_back(buffers.bBufView().get(k));
            s.c.push_back(buffers.cBufView().get(k));
            s.d.push_back(buffers.dBufView().get(k));
            s.i.push_back(buffers.iBufView().get(k));
            s.w.push_back(buffers.wBufView().get(k));
            s.types.push_back(buffers.mapNeuronTypeBufView().get(k));
            s.delays.push_back(buffers.mapDelayNeuronBufView().get(k));
        }
        for (int k = 0; k < n * n; ++k) s.connectome.push_back(buffers.connectomeBufView().get(k));
        return s;
    }
};

// The parts of a saved document that differ from save to save of one brain.
Json withoutTimeAndThumbnail(Json document) {
    document.erase("screenshot");
    document["info"].erase("timestamp");
    return document;
}

// Builds a white PNG whose top row has a one-pixel mark at each tenth column, with a red channel
// of x % 256. Column 200 therefore reads (200, 0, 0), which tells where a crop began.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A marker at every tenth column, so a crop can be located.
    for (int x = 0; x < width; x += 10) painter.fillRect(x, 0, 1, 1, QColor(x % 256, 0, 0));
    // Painting must end before the image is encoded into the buffer.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

TEST(BrainSave, TwoSavesWithOneTitleGiveTwoFilesNamedFromTheTitle) {
    DocumentPage p;
    p.write("sample", lvtest::SampleBrain(3, 2).v2());
    ASSERT_TRUE(p.load("sample"));
    // The flag is raised by hand so that the save can be seen to clear it at the end.
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);

    // The leading and trailing spaces are kept, while '/', ':' and '?' become '_' in both the file
    // name and the stored title.
    const QString first = p.save(" My/brain: v1? ");
    const QString second = p.save(" My/brain: v1? ");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    for (const QString& path : {first, second}) {
        const QString name = QFileInfo(path).fileName();
        // The slash was replaced, so both files sit directly in the brains' folder rather than a
        // subfolder.
        EXPECT_EQ(QFileInfo(path).absolutePath(), p.folder()) << "a slash in the title stays in the folder";
        EXPECT_TRUE(name.startsWith(" My_brain_ v1_ @@@_@@@")) << name.toStdString();
        EXPECT_TRUE(name.endsWith(".brain"));
        const Json saved = DocumentPage::readJson(path);
        EXPECT_EQ(saved["formatVersion"], 2);
        EXPECT_EQ(saved["info"]["title"], " My_brain_ v1_ ");
        EXPECT_EQ(saved["info"]["description"], "about it");
    }
    EXPECT_FALSE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
    EXPECT_EQ(p.page.document.cleanNodeCount, 18);
}

TEST(BrainSave, AFailedSaveStaysUnsavedAndTellsTheUser) {
    DocumentPage p;
    p.write("sample", lvtest::SampleBrain(2, 1).v2());
    ASSERT_TRUE(p.load("sample"));
    // The brains' folder cannot be made: a file stands in its place.
    QDir(p.folder()).removeRecursively();
    QFile blocker(p.folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);

    // An empty string here shows that the save's future finished with a failure, as opposed to
    // "<unfinished>", which means the future never settled.
    EXPECT_EQ(p.save("walker"), QString());
    EXPECT_TRUE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
    EXPECT_TRUE(p.page.document.lastNotice.startsWith("The brain could not be saved"));
}

TEST(BrainSave, SaveLoadSaveIsStableAndTheEngineGetsTheSameValues) {
    DocumentPage p;
    Json sample = lvtest::SampleBrain(4, 5).v2();
    p.write("sample", sample);
    ASSERT_TRUE(p.load("sample"));
    // This snapshot, taken from the fixture load, is the reference that the reload of the saved
    // file must match.
    const EngineSnapshot loaded = EngineSnapshot::of(p);

    const QString first = p.save("round trip");
    ASSERT_FALSE(first.isEmpty());
    // The saved file is loaded by its full path, under its base name as the selection name.
    ASSERT_TRUE(p.load(QFileInfo(first).completeBaseName(), first));
    EXPECT_TRUE(EngineSnapshot::of(p) == loaded) << "a saved brain loads into the same engine values";
    const QString second = p.save("round trip");
    ASSERT_FALSE(second.isEmpty());

    // Keys are new in every run; compare the documents with keys renamed by position.
    Json a = withoutTimeAndThumbnail(DocumentPage::readJson(first));
    Json b = withoutTimeAndThumbnail(DocumentPage::readJson(second));
    // Every load draws the thirteen robot neurons afresh with new random shapes; only the
    // user's neurons keep their drawings through a round trip.
    for (Json* d : {&a, &b}) {
        auto& drawn = (*d)["rawSyntheticNeuron"];
        ASSERT_GE(drawn.size(), 13u);
        // The first 13 entries of the list are dropped from both documents, leaving only the
        // user's neurons to compare.
        drawn.erase(drawn.begin(), drawn.begin() + 13);
    }
    std::string ta = a.dump(), tb = b.dump();
    // Replaces every occurrence of each node's valKey with "<node" + index + ">". The search
    // resumes after the inserted name, so that name is never scanned again. For example, key "q7"
    // on node 0 turns "q7…q7" into "<node0>…<node0>".
    const auto rename = [](std::string& text, const Json& nodes) {
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const std::string key = nodes[k]["valKey"].get<std::string>();
            const std::string name = "<node" + std::to_string(k) + ">";
            for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + name.size()))
                text.replace(at, key.size(), name);
        }
    };
    rename(ta, a["nodes"]);
    rename(tb, b["nodes"]);
    EXPECT_EQ(ta, tb);
}

// _brainSquareRect takes a square whose side is the picture's shorter side, centres it, shifts it
// by (tx, ty) and clamps it inside the picture. For 1200 × 800 with tx 500, the centred x of 200
// becomes 700 and is clamped to 1200 − 800 = 400. For 600 × 900 with ty 100, y goes from 150 to
// 250. A square picture leaves no room, so the offsets vanish.
TEST(BrainSave, TheSquareCropStaysInsideThePicture) {
    struct Case {
        const char* name;
        QSizeF picture;
        double tx, ty;
        QRectF expected;
    };
    const Case cases[] = {
        {"landscape, centred", {1200, 800}, 0, 0, {200, 0, 800, 800}},
        {"pushed past the right edge", {1200, 800}, 500, 0, {400, 0, 800, 800}},
        {"pushed past the left edge", {1200, 800}, -500, 0, {0, 0, 800, 800}},
        {"moved within the picture", {1200, 800}, 30.5, 40, {230.5, 0, 800, 800}},
        {"portrait", {600, 900}, 0, 100, {0, 250, 600, 600}},
        {"portrait clamped", {600, 900}, 0, -400, {0, 0, 600, 600}},
        {"square", {500, 500}, 123, -77, {0, 0, 500, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesignBrainPageState::_brainSquareRect(c.picture, c.tx, c.ty), c.expected);
    }

    DocumentPage p;
    QImage cropped;
    // A centred crop of the 1200 × 800 picture starts at column 200, so its first pixel carries
    // that column's mark.
    ASSERT_TRUE(cropped.loadFromData(p.page._cropScreenshotToBrainSquare(png(1200, 800), 0, 0)));
    EXPECT_EQ(cropped.size(), QSize(800, 800));
    EXPECT_EQ(cropped.pixelColor(0, 0), QColor(200 % 256, 0, 0)) << "the crop starts at column 200";
    const QByteArray notPng("not a picture");
    // Bytes that do not decode as an image come back unchanged instead of failing the save.
    EXPECT_EQ(p.page._cropScreenshotToBrainSquare(notPng, 0, 0), notPng);
}

TEST(BrainSave, TheThumbnailIsTheCroppedCaptureAndAFailedCaptureCostsOnlyTheThumbnail) {
    DocumentPage p;
    p.page.captureScreenshotRegion = [] { return png(1200, 800); };
    const Json saved = DocumentPage::readJson(p.save("pictured"));
    QImage thumbnail;
    // The thumbnail is stored as base64-encoded PNG bytes in the "screenshot" field.
    ASSERT_TRUE(thumbnail.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(saved["screenshot"]))));
    EXPECT_EQ(thumbnail.width(), thumbnail.height());

    // A capture that throws still lets the save write the file, just with an empty screenshot.
    p.page.captureScreenshotRegion = []() -> QByteArray { throw std::runtime_error("no screen"); };
    const QString path = p.save("unpictured");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(DocumentPage::readJson(path)["screenshot"], "");
}

TEST(BrainSave, ALoadDuringTheSaveAbandonsItAndWritesNoOtherBrainUnderItsTitle) {
    DocumentPage p;
    p.write("mine", lvtest::SampleBrain(2, 1).v2());
    p.write("other", lvtest::SampleBrain(4, 3).v2());
    ASSERT_TRUE(p.load("mine"));
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);

    auto save = p.page.saveCurrentBrain("Mine", "my brain");
    // The save is still waiting for its thumbnail, so the load below starts while it is pending.
    ASSERT_FALSE(save.isFinished()) << "the save waits for its thumbnail";
    auto load = p.page.selectSavedBrain("other");
    // The load is settled first, then the save, then the load's deferred steps. The save therefore
    // resumes only after the other brain has replaced the one it was saving.
    p.settle(load);
    p.settle(save);
    p.afterLoad();

    ASSERT_TRUE(load.isFinished() && load.hasValue() && load.value());
    ASSERT_TRUE(save.isFinished() && save.hasValue());
    EXPECT_EQ(save.value(), QString()) << "nothing was saved";
    for (const QString& name : QDir(p.folder()).entryList(QDir::Files))
        EXPECT_FALSE(name.startsWith("Mine")) << "the other brain was written as " << name.toStdString();
    // The canvas holds the brain loaded during the save, not the one the save started with.
    EXPECT_EQ(p.userNeurons(), 4);
    EXPECT_TRUE(p.page.document.lastNotice.startsWith("The brain could not be saved"));
}

TEST(BrainSave, TheClosingWorkRebuildsTheNuclei) {
    DocumentPage p;
    p.write("sample", lvtest::SampleBrain(3, 2).v2());
    ASSERT_TRUE(p.load("sample"));
    // The nuclei are cleared so that only the save's closing work can make them present again.
    p.canvas().nuclei.reset();
    ASSERT_FALSE(p.save("nuclei").isEmpty());
    ASSERT_TRUE(p.canvas().nuclei.has_value());
    EXPECT_FALSE(p.canvas().nuclei->empty());
}
