// What listing costs for an interrupted session: validating a working directory
// reads and digests every saved frame, so it is timed side by side with only
// reading and digesting the same frame files. The ratio between the two is the
// price of the journal checks on top of the hashing that cannot be avoided.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/capture/capture_session_format.h"
#include "app/capture/capture_storage_io.h"
#include "vision/sha256.h"

namespace {

namespace fs = std::filesystem;
namespace cf = lv::capture_format;
using Json = nlohmann::ordered_json;

constexpr int kFrames = 300;
constexpr int kFrameBytes = 20000;

struct Session {
    QTemporaryDir root;
    fs::path directory = fs::path(root.path().toStdString()) / "s.partial";

    Session() {
        fs::create_directories(directory / "frames");
        std::ofstream(directory / "manifest.json")
            << R"({"schema_version":2,"capture_profile":"training_candidate","session_id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","ended_clean":false})"
            << '\n';
        std::ofstream journal(directory / "events.jsonl", std::ios::binary);
        for (int id = 1; id <= kFrames; ++id) {
            const QByteArray jpeg(kFrameBytes, char(id));
            std::ofstream(directory / cf::frameFileName(id).toStdString(), std::ios::binary)
                .write(jpeg.constData(), jpeg.size());
            const Json frame{{"t", id * 10},     {"type", "frame"},
                             {"frame_id", id},   {"decision", "saved"},
                             {"reason", "sampling_admitted"}, {"file", cf::frameFileName(id).toStdString()},
                             {"seq", id},        {"jpeg_sha256", lv::sha256Hex(jpeg).toStdString()}};
            journal << cf::encodeLine(frame).toStdString();
            for (int k = 0; k < 5; ++k)
                journal << cf::encodeLine(Json{{"t", id * 10 + 1}, {"type", "visual"}, {"index", k}, {"value", 0.5}})
                               .toStdString();
        }
    }
};

Session& session() {
    static Session s;
    return s;
}

void BM_ValidatePartial(benchmark::State& state) {
    Session& s = session();
    for (auto _ : state) benchmark::DoNotOptimize(lv::DefaultCaptureStorage::_validatePartial(s.directory, true));
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ValidatePartial)->Unit(benchmark::kMillisecond);

void BM_HashFramesOnly(benchmark::State& state) {
    Session& s = session();
    for (auto _ : state) {
        for (int id = 1; id <= kFrames; ++id) {
            QFile file(QString::fromStdString((s.directory / cf::frameFileName(id).toStdString()).string()));
            file.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(lv::sha256Hex(file.readAll()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_HashFramesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
