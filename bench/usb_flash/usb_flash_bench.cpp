#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>

#include "robot/usb_flash/usb_flasher.h"
#include "robot/usb_flash/serial_usb_flash_transport.h"
#include "tests/robot/usb_flash/serial_fixture.h"
#include "tests/support/fake_clock.h"
#include "tools/rom-sim/pty_rom_server.h"
#include "tools/rom-sim/simulated_rom_transport.h"

// The flasher's own work per run must stay far below the time its bytes take
// on the 115200-baud line, so that a flash is bounded by the cable. Reported
// side by side: the run's time on this machine, the line time of its data, and
// their ratio (the share of line time the host spends).
namespace {

constexpr double kLineBytesPerSecond = 115200.0 / 10.0;  // 8N1: ten bits a byte

lv::UsbFlashPlan appPlan(int bytes) {
    QByteArray data(bytes, 0);
    for (int i = 0; i < bytes; ++i) data[i] = char((i * 7 + i / 1024) & 0xFF);
    return lv::UsbFlashPlan::create({lv::UsbFlashRegion(data, "app", 0x10000)});
}

void BM_FlashRunOverSimulatedRom(benchmark::State& state) {
    const int bytes = int(state.range(0));
    const lv::UsbFlashPlan plan = appPlan(bytes);
    double seconds = 0;
    for (auto _ : state) {
        lvtest::FakeClock clock;
        lv::sim::SimulatedEsp32S3Rom rom;
        lv::sim::SimulatedRomTransport port(rom, clock);
        lv::UsbFlasher flasher(port, {}, {}, clock, clock);
        const auto start = std::chrono::steady_clock::now();
        auto result = flasher.flash(plan, nullptr);
        for (int step = 0; step < 100'000 && !result.isFinished(); ++step) clock.advance(1);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.hasValue() || !std::holds_alternative<lv::UsbFlashSuccess>(result.value()))
            state.SkipWithError("the flash run failed");
    }
    const double lineSeconds = bytes / kLineBytesPerSecond;
    state.counters["line_s"] = lineSeconds;
    state.counters["run_s"] = seconds / double(state.iterations());
    state.counters["run_per_line"] = seconds / double(state.iterations()) / lineSeconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_FlashRunOverSimulatedRom)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_SlipRoundTrip(benchmark::State& state) {
    QByteArray block(1024 + 16, 0);
    for (int i = 0; i < block.size(); ++i) block[i] = char(i * 37);  // escapes included
    for (auto _ : state) {
        lv::SlipDecoder decoder;
        auto frames = decoder.add(lv::slipEncode(lv::encodeEspCommand(lv::kEspFlashData, block)));
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * block.size());
}
BENCHMARK(BM_SlipRoundTrip);

// The whole stack on a real pseudo-terminal: serial port, reader thread,
// transport and flasher against the simulated ROM, with real time. A
// pseudo-terminal has no line speed, so this shows how far below the cable's
// limit the host's own work keeps a flash (wire_per_run above 1: the cable,
// not the host, bounds a real flash).
void BM_FlashRunOverPseudoTerminal(benchmark::State& state) {
    const int bytes = int(state.range(0));
    const lv::UsbFlashPlan plan = appPlan(bytes);
    double seconds = 0;
    for (auto _ : state) {
        lv::sim::PtyRomServer server;
        bool dtr = false, rts = false;
        lv::SerialUsbFlashTransport transport(server.slavePath(), lv::SerialUsbFlashTransport::kChunkBytes,
                                              lv::SerialUsbFlashTransport::kWriteTimeoutMs, [&](const QString& path) {
                                                  return std::make_unique<lvtest::LineRecordingPort>(path, [&](int bit, bool level) {
                                                      (bit == lv::kSerialDtrBit ? dtr : rts) = level;
                                                      server.setLines(dtr, rts);
                                                  });
                                              });
        lv::UsbFlasher flasher(transport);
        const auto start = std::chrono::steady_clock::now();
        auto result = flasher.flash(plan, nullptr);
        lvtest::pumpUntil([&] { return result.isFinished(); }, 120'000);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.hasValue() || !std::holds_alternative<lv::UsbFlashSuccess>(result.value()))
            state.SkipWithError("the flash run failed");
    }
    const double runSeconds = seconds / double(state.iterations());
    const double lineSeconds = bytes / kLineBytesPerSecond;
    state.counters["line_s"] = lineSeconds;
    state.counters["run_s"] = runSeconds;
    state.counters["run_Bps"] = bytes / runSeconds;
    state.counters["wire_limit_Bps"] = kLineBytesPerSecond;
    state.counters["wire_per_run"] = lineSeconds / runSeconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_FlashRunOverPseudoTerminal)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Queued calls from the serial reader and real timers need an event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
