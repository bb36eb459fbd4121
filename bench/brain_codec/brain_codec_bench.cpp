#include <benchmark/benchmark.h>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "tests/core/brain_codec/sample_brain.h"

using namespace lv;

namespace {

// The largest brain the engine holds: 219 neurons (13 fixed, 206 drawn by the
// user) and 5,000 edges, with a thumbnail of a realistic size and a few notes.
const lvtest::SampleBrain& maximalBrain() {
    static const lvtest::SampleBrain brain = [] {
        lvtest::SampleBrain b(206, 5000 - 6);
        b.content.screenshot = QByteArray(64 * 1024, '\x5a');
        for (int k = 0; k < 8; ++k)
            b.content.annotations << BrainAnnotation{QString::number(1700000000000 + k),
                                                     {QString::fromStdString(b.keyOf(13 + k))},
                                                     {},
                                                     QStringLiteral("note"),
                                                     QByteArray(8 * 1024, '\x11')};
        return b;
    }();
    return brain;
}

const std::string& maximalText() {
    static const std::string text = encodeBrainDocument(maximalBrain().v2());
    return text;
}

void setCounters(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(maximalText().size()));
    state.counters["edges"] = static_cast<double>(maximalBrain().content.edges.size());
}

// Text to JSON only.
void parseText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parseBrainDocumentText(maximalText()));
    setCounters(state);
}

// What a load does before it touches the page: parse, validate, recover,
// convert, normalise, check the engine limits, read the annotations.
void readDocument(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readBrainDocument(maximalText(), 1200.0, 800.0));
    setCounters(state);
}

// What a save does after gathering: build the document, convert it to
// version 2 and write the text.
void writeDocument(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            encodeBrainDocument(BrainCodec::decode(maximalBrain().content.toLegacyJson()).toV2Map()));
    }
    setCounters(state);
}

// Writing the text alone.
void encodeText(benchmark::State& state) {
    const Json document = maximalBrain().v2();
    for (auto _ : state) benchmark::DoNotOptimize(encodeBrainDocument(document));
    setCounters(state);
}

// A small brain whose connection map holds one more key of two million
// separators (a 2 MB file), which the load refuses. The target is under 50 ms:
// the time grows with the key's length, not with the places it could split.
void readLongKey(benchmark::State& state) {
    static const std::string text = [] {
        Json document = lvtest::SampleBrain(2, 1).v2();
        document["mapConnectome"][std::string(2'000'000, '_')] = 1.0;
        return encodeBrainDocument(document);
    }();
    for (auto _ : state) {
        try {
            readBrainDocument(text, 1200.0, 800.0);
            state.SkipWithError("the long key was accepted");
            break;
        } catch (const BrainDocumentException&) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

}  // namespace

BENCHMARK(parseText)->Unit(benchmark::kMillisecond);
BENCHMARK(readDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(writeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(readLongKey)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
