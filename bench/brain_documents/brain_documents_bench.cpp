#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <map>
#include <set>

#include "core/brain_codec/brain_document_reader.h"
#include "core/brain_codec/brain_codec.h"
#include "tests/app/page_fakes.h"
#include "tests/core/brain_codec/sample_brain.h"

// Loading and saving the largest brain (219 neurons, 5,000 edges) on a page
// over the real engine, beside the document work alone (parse and check, or
// convert and encode) on the same brain. The thumbnail is left out: the save
// captures nothing, and the page's waits run on a hand-driven clock.
//
// A load counts until its deferred steps have run too (the settle 150 ms
// after it), since the page is not done with the brain before then. The run
// ends with each page figure as a multiple of its document figure: a busy
// machine slows both, so the ratio holds where the times do not.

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
    void turn(int ms) {
        harness.clock.advance(ms);
        harness.frames.pump();
        QCoreApplication::processEvents();
    }
    template <class T>
    void settle(const UiFuture<T>& future) {
        for (int k = 0; k < 1000 && !future.isFinished(); ++k) turn(10);
        if (!future.isFinished() || future.hasError()) throw std::runtime_error("the page did not finish");
    }
    // The load's deferred steps: the frame after it and the settle 150 ms on.
    void afterLoad() {
        for (int k = 0; k < 4; ++k) turn(100);
    }
    bool load() {
        auto loaded = page.selectSavedBrain("maximal");
        settle(loaded);
        afterLoad();
        return loaded.value();
    }
};

BenchPage& benchPage() {
    static BenchPage page;
    return page;
}

void pageLoad(benchmark::State& state) {
    auto& p = benchPage();
    for (auto _ : state)
        if (!p.load()) state.SkipWithError("the load failed");
    state.counters["neurons"] = DesignBrainPageStatics::instance().neuronSize;
}

void documentRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readBrainDocument(maximalText(), 1200.0, 800.0));
}

void pageSave(benchmark::State& state) {
    auto& p = benchPage();
    if (!p.load()) state.SkipWithError("the load failed");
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

// The console table, then each page figure over its document figure.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate || !medians_.count(name)) {
                perIteration_[name] = run.GetAdjustedRealTime();
                if (run.run_type == Run::RT_Aggregate) medians_.insert(name);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [page, document] : {std::pair{"pageLoad", "documentRead"}, std::pair{"pageSave", "documentWrite"}}) {
            const auto p = perIteration_.find(page);
            const auto d = perIteration_.find(document);
            if (p == perIteration_.end() || d == perIteration_.end() || d->second <= 0) continue;
            GetOutputStream() << page << " / " << document << " = " << p->second / d->second << "\n";
        }
    }

private:
    std::map<std::string, double> perIteration_;
    std::set<std::string> medians_;
};

}  // namespace

BENCHMARK(pageLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(documentRead)->Unit(benchmark::kMillisecond);
BENCHMARK(pageSave)->Unit(benchmark::kMillisecond);
BENCHMARK(documentWrite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
