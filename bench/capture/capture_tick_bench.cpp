// What a recording session costs the robot's 16 ms tick. The tick runs on the
// application's own timer beside the capture service on its real storage, once
// without a session and once while an incident session records 60 records a
// second (one per tick, as the robot link does) and 5 camera frames of 15 KB a
// second; the intervals between ticks are reported side by side. A second
// scenario fills a session to 120 MB and measures the longest the event loop
// stands still while that session stops, zips and lists itself.
//
// Targets: the two p99 intervals within 2 ms of each other; the longest stall
// of the stop at most 16 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <random>

#include "app/controllers/capture/capture_service.h"
#include "app/capture/capture_storage_io.h"

namespace {

constexpr int kTickMs = 16;
constexpr int kFrameBytes = 15 * 1024;
const QString kMotorFrame = QStringLiteral("l:120;r:-80;s:0;a:90;d:0,255,0,0;d:1,0,255,0;d:2,0,0,255;d:3,0,0,0;");

template <class T>
void await(const lv::UiFuture<T>& future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (future.hasError()) std::rethrow_exception(future.error());
}

QByteArray jpegOf(int bytes, unsigned seed) {
    // Noise, as a camera's compressed frame is: the zip cannot shrink it.
    std::mt19937 random(seed);
    QByteArray jpeg(bytes, '\0');
    for (char& c : jpeg) c = char(random());
    jpeg[0] = char(0xFF), jpeg[1] = char(0xD8), jpeg[bytes - 2] = char(0xFF), jpeg[bytes - 1] = char(0xD9);
    return jpeg;
}

struct Recorder {
    QTemporaryDir documents;
    std::shared_ptr<lv::DefaultCaptureService> service;

    Recorder() {
        lv::DefaultCaptureService::Environment env;
        env.storage = std::make_shared<lv::DefaultCaptureStorage>(documents.path());
        service = std::make_shared<lv::DefaultCaptureService>(env);
    }
    void start(const QString& profile, int sampleFps) {
        lv::CaptureStartOptions options;
        options.captureProfile = profile;
        options.sampleFps = sampleFps;
        options.preTrigger = std::chrono::seconds(15);
        options.postTrigger = std::chrono::seconds(15);
        await(service->start(options));
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Runs the 16 ms tick for `seconds` on the event loop and reports its intervals.
void runTicks(benchmark::State& state, bool recording) {
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        Recorder recorder;
        await(recorder.service->initialize());
        if (recording) recorder.start(QStringLiteral("debug_incident"), 5);
        const QByteArray jpeg = jpegOf(kFrameBytes, 1);
        std::vector<double> intervals;
        QElapsedTimer clock;
        clock.start();
        qint64 last = -1;
        auto tick = lv::TimerFactory::system().periodic(kTickMs, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) intervals.push_back(double(now - last) / 1e6);
            last = now;
            recorder.service->recordTx(kMotorFrame);
        });
        auto camera = lv::TimerFactory::system().periodic(200, [&] {
            recorder.service->observeFrame(jpeg, false, false, true);
        });
        while (clock.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        tick.reset();
        camera.reset();
        if (recording) await(recorder.service->stop());
        state.counters["ticks"] = double(intervals.size() + 1);
        state.counters["expected_ticks"] = double(seconds * 1000 / kTickMs);
        state.counters["p50_ms"] = percentile(intervals, 0.50);
        state.counters["p99_ms"] = percentile(intervals, 0.99);
        state.counters["max_ms"] = percentile(intervals, 1.0);
    }
}

void TickWithoutCapture(benchmark::State& state) { runTicks(state, false); }
void TickWhileIncidentSessionRecords(benchmark::State& state) { runTicks(state, true); }

// Fills a training session to about 120 MB of saved frames, lets its writes
// settle, then stops it while a zero-interval timer notes every turn of the
// event loop. The longest gap between turns is the longest stall.
void StopOf120MegabyteSession(benchmark::State& state) {
    constexpr qint64 kSessionBytes = 120LL * 1024 * 1024;
    for (auto _ : state) {
        Recorder recorder;
        recorder.start(QStringLiteral("training_candidate"), 0);
        await(recorder.service->refreshSessions());  // names the working directory
        const QByteArray jpeg = jpegOf(kFrameBytes, 2);
        while (recorder.service->bytesUsed() < kSessionBytes) {
            recorder.service->observeFrame(jpeg, false, false, true);
            if (recorder.service->frameCount() % 64 == 0) QCoreApplication::processEvents();
        }
        // Every queued frame reaches the disk before the stop is timed.
        const std::filesystem::path frames =
            std::filesystem::path(recorder.service->capturesPath().toStdString()) /
            recorder.service->sessions().at(0).name.toStdString() / "frames";
        const auto onDisk = [&] {
            std::int64_t n = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(frames)) ++n;
            return n;
        };
        while (onDisk() < recorder.service->frameCount()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        double longest = 0;
        int turns = 0;
        auto turn = lv::TimerFactory::system().periodic(0, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, double(now - last) / 1e6);
            last = now;
            ++turns;
        });
        const auto stopped = recorder.service->stop();
        const double callMs = double(clock.nsecsElapsed()) / 1e6;
        while (!stopped.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double totalMs = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, double(clock.nsecsElapsed() - last) / 1e6);
        turn.reset();
        if (stopped.hasError()) std::rethrow_exception(stopped.error());
        state.counters["session_mb"] = double(recorder.service->sessions().at(0).sizeBytes) / (1024.0 * 1024.0);
        state.counters["stop_call_ms"] = callMs;
        state.counters["stop_total_ms"] = totalMs;
        state.counters["longest_stall_ms"] = longest;
        state.counters["loop_turns"] = turns;
    }
}

}  // namespace

BENCHMARK(TickWithoutCapture)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TickWhileIncidentSessionRecords)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StopOf120MegabyteSession)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
