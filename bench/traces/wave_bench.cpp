#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "tests/support/fake_clock.h"
#include "ui/wave/wave_widget.h"

// One oscilloscope frame at its widest window (10 s = 10,000 samples per
// trace): with one trace and with two, side by side, against the 16 ms tick.
// The allocation counter covers everything a frame does, Qt's painter included,
// so a plain widget's frame is measured beside it.

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace lv;

namespace {

constexpr int kRing = 12000;

// Renders the widget once per iteration, after a first frame that sizes any
// reused buffers, and reports the allocations per frame.
void renderFrames(benchmark::State& state, QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
    long frames = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(frames));
}

void BM_WaveFrame(benchmark::State& state) {
    const bool both = state.range(0) == 2;
    std::vector<double> ring1(kRing), ring2(kRing);
    for (int i = 0; i < kRing; ++i) {
        ring1[static_cast<std::size_t>(i)] = -65 + 95 * ((i % 97) == 0) + 10 * std::sin(i / 40.0);
        ring2[static_cast<std::size_t>(i)] = -70 + 100 * ((i % 53) == 0) + 8 * std::cos(i / 30.0);
    }
    SimFrame frame(13, both ? 14 : -1, {}, ring1, ring2, 0);
    lvtest::FakeClock clock;
    WaveWidget::Parameters p;
    p.neuronIdx1 = 13;
    p.neuronIdx2 = both ? 14 : -1;
    p.frameNotifier = [&]() -> const SimFrame& { return frame; };
    p.windowSeconds = WaveWidget::kMaxWindow;
    WaveWidget widget(p, clock);
    widget.resize(800, 200);

    renderFrames(state, widget);
    state.counters["samples_per_trace"] = widget.history1().size() >= 10000 ? 10000 : widget.history1().size();
}
BENCHMARK(BM_WaveFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// What rendering any widget of that size costs and allocates inside Qt: the
// oscilloscope's own share is its figures above less these.
void BM_PlainWidgetFrame(benchmark::State& state) {
    QWidget widget;
    widget.resize(800, 200);
    renderFrames(state, widget);
}
BENCHMARK(BM_PlainWidgetFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
