#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "core/foundation/assets.h"
#include "robot/usb_flash/usb_flasher.h"
#include "tests/support/fake_clock.h"
#include "tools/rom-sim/simulated_esp32s3_rom.h"
#include "tools/rom-sim/simulated_rom_transport.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace lv {
// Builds plans that the checks would refuse, to show the flasher checks again.
struct UsbFlashPlanTestAccess {
    static UsbFlashPlan unchecked(std::vector<UsbFlashRegion> regions) { return UsbFlashPlan(std::move(regions)); }
};
}  // namespace lv

namespace lvtest {

inline QByteArray officialBootPart(const char* file) {
    return lv::readAsset(QStringLiteral("assets/firmware/usb/") + file).value_or(QByteArray());
}

// Bytes that differ from block to block, so a block written in the wrong place shows.
inline QByteArray patternBytes(int size, int seed = 1) {
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed * 13 + i / 1024) & 0xFF);
    return bytes;
}

// The official boot parts and an app of `appBytes` bytes.
inline lv::UsbFlashPlan officialPlan(int appBytes, int seed = 1) {
    return lv::UsbFlashPlan::create({lv::UsbFlashRegion(officialBootPart("bootloader.bin"), "bootloader", 0x0),
                                     lv::UsbFlashRegion(officialBootPart("partitions.bin"), "partition table", 0x8000),
                                     lv::UsbFlashRegion(officialBootPart("boot_app0.bin"), "otadata (boot_app0)", 0xE000),
                                     lv::UsbFlashRegion(patternBytes(appBytes, seed), "app", 0x10000)},
                                    QStringLiteral("V1.2.0"));
}

inline lv::UsbFlashPlan appPlan(int appBytes, int seed = 1) {
    return lv::UsbFlashPlan::create({lv::UsbFlashRegion(patternBytes(appBytes, seed), "app", 0x10000)});
}

// A flash run against the simulated ROM on a hand-driven clock.
struct SimulatedRig {
    FakeClock clock;
    lv::sim::SimulatedEsp32S3Rom rom;
    lv::sim::SimulatedRomTransport port{rom, clock};
    std::vector<lv::UsbFlashProgress> progress;

    lv::UsbFlashResult run(const lv::UsbFlashPlan& plan, lv::UsbFlashTimings timings = {}) {
        lv::UsbFlasher flasher(port, timings, {}, clock, clock);
        auto result = flasher.flash(plan, [this](const lv::UsbFlashProgress& p) { progress.push_back(p); });
        // Ten minutes of simulated time in 1 ms steps bounds every run.
        for (int step = 0; step < 600'000 && !result.isFinished(); ++step) clock.advance(1);
        EXPECT_TRUE(result.isFinished());
        if (!result.hasValue()) return lv::UsbFlashFailure{};
        return result.value();
    }
};

class FlashFixture : public ::testing::Test, protected SimulatedRig {
protected:

    static const lv::UsbFlashFailure& failureOf(const lv::UsbFlashResult& result) {
        static const lv::UsbFlashFailure none{};
        const auto* failure = std::get_if<lv::UsbFlashFailure>(&result);
        EXPECT_TRUE(failure) << "the run succeeded";
        return failure ? *failure : none;
    }

    int commandsOf(int opcode) const {
        return int(std::count_if(rom.commands().begin(), rom.commands().end(),
                                 [opcode](const auto& c) { return c.opcode == opcode; }));
    }
};

}  // namespace lvtest
