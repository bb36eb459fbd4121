// What the camera stream's reader costs on the UI thread per MiB received, in
// network-sized reads: each case runs at 1, 2 and 4 MiB, and the fitted
// complexity says whether the cost grows with the bytes alone (it should be
// linear: no read may look again at what an earlier read brought).
#include <benchmark/benchmark.h>

#include <QByteArray>

#include "app/components/mjpeg_stream_parser.h"

namespace {

constexpr qsizetype kRead = 1460;
constexpr qsizetype kMiB = 1024 * 1024;

QByteArray jpegBody(qsizetype bytes) {
    return QByteArray("\xFF\xD8", 2) + QByteArray(bytes - 4, 'p') + QByteArray("\xFF\xD9", 2);
}

// One part whose header and body each take half the bytes: the header is
// far past any camera's, so the part is dropped, but every byte is read.
QByteArray longHeaderPart(qsizetype bytes, bool withLength) {
    const QByteArray body = jpegBody(bytes / 2);
    QByteArray part = "--frame\r\nX-Padding: " + QByteArray(bytes / 2, 'h') + "\r\n";
    if (withLength) part += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return part + "\r\n" + body + "\r\n";
}

// Ordinary parts of 64 KiB frames with lengths, as the camera sends them.
QByteArray ordinaryParts(qsizetype bytes) {
    const QByteArray body = jpegBody(64 * 1024);
    const QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(body.size()) +
                            "\r\n\r\n" + body + "\r\n";
    QByteArray stream;
    while (stream.size() < bytes) stream += part;
    return stream;
}

// A header with no end: junk that carries neither a blank line nor a marker.
QByteArray endlessHeader(qsizetype bytes) { return "--frame\r\nX-Padding: " + QByteArray(bytes, 'h'); }

void feedInReads(benchmark::State& state, const QByteArray& stream) {
    for (auto _ : state) {
        lv::MjpegStreamParser parser;
        qsizetype frames = 0;
        for (qsizetype at = 0; at < stream.size(); at += kRead) frames += parser.feed(stream.mid(at, kRead)).size();
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetComplexityN(stream.size() / kMiB);
    state.counters["seconds_per_MiB"] = benchmark::Counter(static_cast<double>(stream.size()) / kMiB,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_LongHeaderWithLength(benchmark::State& state) { feedInReads(state, longHeaderPart(state.range(0) * kMiB, true)); }
void BM_LongHeaderByMarkers(benchmark::State& state) { feedInReads(state, longHeaderPart(state.range(0) * kMiB, false)); }
void BM_EndlessHeader(benchmark::State& state) { feedInReads(state, endlessHeader(state.range(0) * kMiB)); }
void BM_OrdinaryParts(benchmark::State& state) { feedInReads(state, ordinaryParts(state.range(0) * kMiB)); }

}  // namespace

BENCHMARK(BM_LongHeaderWithLength)->Arg(1)->Arg(2)->Arg(4)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongHeaderByMarkers)->Arg(1)->Arg(2)->Arg(4)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndlessHeader)->Arg(1)->Arg(2)->Arg(4)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryParts)->Arg(1)->Arg(2)->Arg(4)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
