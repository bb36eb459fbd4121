// What a report to the capture service costs on the UI thread. A record is
// timed side by side with only encoding it, and a saved camera frame with only
// digesting its bytes: the ratios are the price of the budget, the batch and
// the queued write on top of the work no recorder can avoid. Neither waits for
// the disk; the queued writes run from the event loop between iterations.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/controllers/capture/capture_service.h"
#include "app/capture/capture_storage_io.h"
#include "vision/sha256.h"

namespace {

namespace cf = lv::capture_format;

struct Recording {
    QTemporaryDir documents;
    std::shared_ptr<lv::DefaultCaptureService> service;

    explicit Recording(int sampleFps = 5) {
        lv::DefaultCaptureService::Environment env;
        env.storage = std::make_shared<lv::DefaultCaptureStorage>(documents.path());
        service = std::make_shared<lv::DefaultCaptureService>(env);
        lv::CaptureStartOptions options;
        options.sampleFps = sampleFps;
        const auto started = service->start(options);
        while (!started.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~Recording() {
        const auto stopped = service->stop(false);
        while (!stopped.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

const QString kFrame = QStringLiteral("l:120;r:-80;s:0;a:90;d:0,255,0,0;d:1,0,255,0;d:2,0,0,255;d:3,0,0,0;");

void EncodeOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(cf::encodeLine(lv::capture_records::stampRecord(0, lv::capture_records::tx(kFrame))));
}

void RecordTx(benchmark::State& state) {
    Recording recording;
    int n = 0;
    for (auto _ : state) {
        recording.service->recordTx(kFrame);
        if (++n % 1000 == 0) QCoreApplication::processEvents();
    }
}

const QByteArray kJpeg(20000, 'j');

void DigestOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lv::sha256Hex(kJpeg));
}

// Every frame saved: a private copy, its digest, the queued file write and its record.
void ObserveSavedFrame(benchmark::State& state) {
    Recording recording(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(recording.service->observeFrame(kJpeg, false, false, true));
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(EncodeOnly);
BENCHMARK(RecordTx);
BENCHMARK(DigestOnly);
// Each saved frame stays on disk until the session ends: a bounded run keeps the temporary folder small.
BENCHMARK(ObserveSavedFrame)->Iterations(2000);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
