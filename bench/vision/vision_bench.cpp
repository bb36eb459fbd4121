// Per-frame cost of the object detector, stage by stage, for the canned test
// model, for a dense model of realistic size (320 x 320 input, 80 classes,
// 2100 anchors, 32 prototypes of 80 x 80) and for the COCO detector set-up
// installs (416 x 416, 80 classes, 3549 anchors), on real photos for the
// last. Each reports p50 and p95 of pre-processing, inference and
// post-processing in microseconds, and the share of pre- plus post-processing
// in inference. Then what the UI thread spends handing a frame to a running
// detector, which must not grow with the model, and the UI thread's 16 ms tick
// with the COCO detector analysing a camera stream against without it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <random>
#include <vector>

#include "vision/detector/detector_protocol.h"
#include "vision/detector/detector_server.h"
#include "vision/detector/tflite_interpreter.h"
#include "vision/detector/detector.h"
#include "vision/detector_service.h"
#include "vision/model_package.h"

namespace {

constexpr int kFrames = 200;

lv::VisionModelPackage loadPackage(const QString& root) {
    const auto future = lv::loadVisionModelPackageFrom(std::make_shared<lv::FileAssetBundle>(root));
    if (!future.hasValue()) std::rethrow_exception(future.error());
    return future.value();
}

enum class Model { canned, dense, coco };

const lv::VisionModelPackage& package(Model model) {
    static const lv::VisionModelPackage canned = loadPackage(QStringLiteral(LV_CANNED_MODEL_ROOT));
    static const lv::VisionModelPackage big = loadPackage(QStringLiteral(LV_DENSE_MODEL_ROOT));
    static const lv::VisionModelPackage coco = loadPackage(QStringLiteral(LV_SOURCE_ROOT));
    return model == Model::canned ? canned : model == Model::dense ? big : coco;
}

// A photo as the robot's camera frames it: 320 x 240.
QImage cameraPhoto(const char* name) {
    const QImage photo(QStringLiteral(LV_TEST_PHOTOS "/") + name);
    if (photo.isNull()) return {};
    const QImage filled = photo.scaled(320, 240, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return filled.copy((filled.width() - 320) / 2, (filled.height() - 240) / 2, 320, 240);
}

QByteArray jpegOf(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return jpeg;
}

// A camera-like frame: 320 x 240 of noise over a gradient, so that the tone
// curve and saturation see varied pixels.
QImage cameraFrame(int seed) {
    QImage image(320, 240, QImage::Format_RGB888);
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> noise(-30, 30);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x) row[x] = static_cast<uchar>(std::clamp(x / 4 + y / 2 + noise(rng), 0, 255));
    }
    return image;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
    return values[at];
}

void analyseFrames(benchmark::State& state, Model model, int count = kFrames) {
    const auto& pkg = package(model);
    QObject sink;
    auto port = lv::DetectorPort::open(&sink, [](const lv::DetectorCommand&) {});
    lv::DetectorServer server(port);
    server.handleCommand({lv::DetectorCode::init,
                          {static_cast<const void*>(QCoreApplication::instance()), lv::Detector::loadModel(pkg),
                           lv::detectorInitParameters(*pkg.manifest)}});
    std::vector<QImage> frames;
    if (model == Model::coco)
        for (const char* name : {"dog.jpg", "horses.jpg", "kite.jpg", "person.jpg", "giraffe.jpg", "eagle.jpg"})
            frames.push_back(cameraPhoto(name));
    else
        for (int i = 0; i < 8; ++i) frames.push_back(cameraFrame(i));
    if (std::any_of(frames.begin(), frames.end(), [](const QImage& f) { return f.isNull(); })) {
        state.SkipWithError("the sample photos are missing: run scripts/setup");
        return;
    }

    std::vector<double> pre, inference, post, share;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(server.analyseImage(frames[i % frames.size()], lv::detectorNowUs(), false));
            const auto& t = server.lastTimings();
            pre.push_back(double(t.preprocessingUs));
            inference.push_back(double(t.inferenceUs));
            post.push_back(double(t.postprocessingUs));
            share.push_back(100.0 * double(t.preprocessingUs + t.postprocessingUs) / std::max<double>(1.0, double(t.inferenceUs)));
        }
    }
    port->close();
    state.counters["pre_p50_us"] = percentile(pre, 0.5);
    state.counters["pre_p95_us"] = percentile(pre, 0.95);
    state.counters["inf_p50_us"] = percentile(inference, 0.5);
    state.counters["inf_p95_us"] = percentile(inference, 0.95);
    state.counters["post_p50_us"] = percentile(post, 0.5);
    state.counters["post_p95_us"] = percentile(post, 0.95);
    state.counters["pre+post_pct_of_inf_p50"] = percentile(share, 0.5);
}

void BM_CannedModelFrame(benchmark::State& state) { analyseFrames(state, Model::canned); }
void BM_DenseModelFrame(benchmark::State& state) { analyseFrames(state, Model::dense); }
// Fewer frames: one takes a good part of a second.
void BM_CocoModelFrame(benchmark::State& state) { analyseFrames(state, Model::coco, 60); }

// What the UI thread spends in processFrame while a dense-model detector runs:
// it hands the frame over and never waits for the analysis.
void BM_UiThreadHandOver(benchmark::State& state) {
    const QByteArray jpeg = jpegOf(cameraFrame(1));

    lv::DetectorService service;
    int results = 0;
    QObject::connect(&service, &lv::DetectorService::results, [&](const lv::DetectionResult&) { ++results; });
    if (!service.start(package(Model::dense)).hasValue()) {
        state.SkipWithError("the dense model did not start");
        return;
    }
    std::vector<double> handOver;  // accepted frames only: a refused call does no work
    for (auto _ : state) {
        int sent = 0;
        QElapsedTimer wall;
        wall.start();
        while (sent < kFrames && wall.elapsed() < 120000) {
            QElapsedTimer call;
            call.start();
            const auto accepted = service.processFrame(jpeg, sent, false);
            const double us = double(call.nsecsElapsed()) / 1000.0;
            if (accepted.hasValue() && accepted.value()) {
                handOver.push_back(us);
                ++sent;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    service.stop();
    state.counters["hand_over_p50_us"] = percentile(handOver, 0.5);
    state.counters["hand_over_p95_us"] = percentile(handOver, 0.95);
    state.counters["results"] = results;
}

// The UI thread's 16 ms tick, first alone and then with the COCO detector
// analysing a 10 frames-per-second camera stream of a photo beside it: frames
// handed over and results taken on the UI thread, inference on the worker's
// threads. Reports the tick interval's p50 and p99 of each half, in one run.
void BM_TickBesideCocoDetector(benchmark::State& state) {
    constexpr int kTickMs = 16, kPhaseMs = 15000, kCameraMs = 100;
    const QByteArray jpeg = jpegOf(cameraPhoto("dog.jpg"));
    if (jpeg.isEmpty()) {
        state.SkipWithError("the sample photos are missing: run scripts/setup");
        return;
    }
    lv::DetectorService service;
    int results = 0;
    QObject::connect(&service, &lv::DetectorService::results, [&](const lv::DetectionResult&) { ++results; });

    const auto runPhase = [&](bool detecting) {
        std::vector<double> intervals;
        QElapsedTimer clock;
        clock.start();
        qint64 last = -1;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) intervals.push_back(double(now - last) / 1e6);
            last = now;
        });
        QTimer camera;
        int frameId = 0;
        QObject::connect(&camera, &QTimer::timeout, [&] { (void)service.processFrame(jpeg, frameId++, false); });
        tick.start(kTickMs);
        if (detecting) camera.start(kCameraMs);
        QEventLoop loop;
        QTimer::singleShot(kPhaseMs, &loop, &QEventLoop::quit);
        loop.exec();
        return intervals;
    };
    for (auto _ : state) {
        const std::vector<double> alone = runPhase(false);
        if (!service.start(package(Model::coco)).hasValue()) {
            state.SkipWithError("the COCO detector did not start");
            return;
        }
        const std::vector<double> beside = runPhase(true);
        state.counters["alone_p50_ms"] = percentile(alone, 0.5);
        state.counters["alone_p99_ms"] = percentile(alone, 0.99);
        state.counters["detecting_p50_ms"] = percentile(beside, 0.5);
        state.counters["detecting_p99_ms"] = percentile(beside, 0.99);
        state.counters["p99_delta_ms"] = percentile(beside, 0.99) - percentile(alone, 0.99);
    }
    service.stop();
    state.counters["results"] = results;
}

}  // namespace

BENCHMARK(BM_CannedModelFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseModelFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CocoModelFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiThreadHandOver)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickBesideCocoDetector)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
