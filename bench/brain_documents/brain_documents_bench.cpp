#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include "core/brain_codec/brain_document_reader.h"
#include "core/brain_codec/brain_codec.h"
#include "tests/app/page_fakes.h"
#include "tests/core/brain_codec/sample_brain.h"

// Loading and saving the largest brain (219 neurons, 5,000 edges) on a page
// over the real engine, beside the document work alone (parse and check, or
// convert and encode) on the same brain. The thumbnail is left out: the save
// captures nothing, and the page's waits run on a hand-driven clock.

using namespace lv;

namespace {

const lvtest::SampleBrain& maximalBrain() {
    static const lvtest::SampleBrain brain(206, 5000 - 6);
    return brain;
}

const std::string& maximalText() {
    static const std::string text = encodeBrainDocument(maximalBrain().v2());
    return text;
}

struct BenchPage {
    lvtest::PageHarness harness{{.realEngine = true, .withAudio = false}};
    DesignBrainPageState& page = harness.start();
    QString folder;

    BenchPage() {
        page._layOutCanvas(QSizeF(1200, 800));
        page.captureScreenshotRegion = [] { return QByteArray(); };
        folder = harness.host->documentsDirectory().value() + "/lumenvole/text";
        QDir().mkpath(folder);
        QFile file(folder + "/maximal.brain");
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(maximalText()));
    }
    template <class T>
    void settle(const UiFuture<T>& future) {
        for (int k = 0; k < 1000 && !future.isFinished(); ++k) {
            harness.clock.advance(10);
            harness.frames.pump();
            QCoreApplication::processEvents();
        }
        if (!future.isFinished() || future.hasError()) throw std::runtime_error("the page did not finish");
    }
};

BenchPage& benchPage() {
    static BenchPage page;
    return page;
}

void pageLoad(benchmark::State& state) {
    auto& p = benchPage();
    for (auto _ : state) {
        auto loaded = p.page.selectSavedBrain("maximal");
        p.settle(loaded);
        if (!loaded.value()) state.SkipWithError("the load failed");
    }
    state.counters["neurons"] = DesignBrainPageStatics::instance().neuronSize;
}

void documentRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readBrainDocument(maximalText(), 1200.0, 800.0));
}

void pageSave(benchmark::State& state) {
    auto& p = benchPage();
    auto loaded = p.page.selectSavedBrain("maximal");
    p.settle(loaded);
    QStringList written;
    for (auto _ : state) {
        auto saved = p.page.saveCurrentBrain("maximal copy", "bench");
        p.settle(saved);
        if (saved.value().isEmpty()) state.SkipWithError("the save failed");
        written << saved.value();
    }
    for (const QString& path : written) QFile::remove(path);
}

void documentWrite(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeBrainDocument(BrainCodec::decode(maximalBrain().content.toLegacyJson()).toV2Map()));
}

}  // namespace

BENCHMARK(pageLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(documentRead)->Unit(benchmark::kMillisecond);
BENCHMARK(pageSave)->Unit(benchmark::kMillisecond);
BENCHMARK(documentWrite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
