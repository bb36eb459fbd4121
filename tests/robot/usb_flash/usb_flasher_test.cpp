/*
 * Drives UsbFlasher against a simulated ESP32-S3 ROM and serial transport, mostly through
 * FlashFixture and lvtest::SimulatedRig, whose hand-driven clock makes every wait and time-out
 * exact. The tests check a full run's progress reports, register writes, modem-line sequence and
 * flash contents. They also check how each kind of trouble becomes a UsbFlashFailure with its
 * kind, phase, message and address: no answer, wrong chip, write error, digest mismatch, exhausted
 * retries, port trouble and unsafe plans. ExchangeTest works one level down, sending single
 * commands through espRomExchange and a RomFrameReader to check how replies are matched to their
 * opcode, queued and timed out.
 */
#include <QCoreApplication>
#include <QCryptographicHash>

#include "robot/usb_flash/rom_frame_reader.h"
#include "robot/usb_flash/usb_robot_boot_data.h"
#include "tests/robot/usb_flash/flash_fixture.h"

using namespace lv;
using sim::RomRegisterWrite;
using sim::ScriptedReply;
using lvtest::FlashFixture;
using Kind = UsbFlashFailureKind;
using Phase = UsbFlashPhase;

namespace {

// The reports a successful run must give, in order.
std::vector<UsbFlashProgress> expectedProgress(const UsbFlashPlan& plan) {
    const std::int64_t total = plan.totalBytes();
    // Both opening reports carry zero bytes done.
    std::vector<UsbFlashProgress> expected{{Phase::connecting, 0, total}, {Phase::identifying, 0, total}};
    std::int64_t done = 0;
    for (const auto& region : plan.regions()) {
        expected.push_back({Phase::erasing, done, total});
        // Writing reports come one per 1024-byte block with the running byte count. A 2052-byte
        // region reports 1024, 2048 and then 2052. Each region opens with an erasing report and
        // closes with a verifying one at the count reached so far.
        for (std::int64_t at = 0; at < region.data().size(); at += 1024) {
            done += std::min<std::int64_t>(1024, region.data().size() - at);
            expected.push_back({Phase::writing, done, total});
        }
        expected.push_back({Phase::verifying, done, total});
    }
    expected.push_back({Phase::resetting, total, total});
    expected.push_back({Phase::done, total, total});
    return expected;
}

// Builds the watchdog setup's register writes, in the order expected, with superWdtConfig or'd
// with 0x80000000 in the fifth write. Every write uses a full mask.
std::vector<RomRegisterWrite> watchdogWrites(std::uint32_t superWdtConfig) {
    return {{0x600080B0, 0x50D83AA1, 0xFFFFFFFF}, {0x60008098, 0, 0xFFFFFFFF},
            {0x600080B0, 0, 0xFFFFFFFF},          {0x600080B8, 0x8F1D312A, 0xFFFFFFFF},
            {0x600080B4, superWdtConfig | 0x80000000u, 0xFFFFFFFF}, {0x600080B8, 0, 0xFFFFFFFF}};
}

// The one masked register write expected once per run, after any watchdog writes.
const RomRegisterWrite kBootAppWrite{0x6000812C, 0, 0x1};

// Each case bends the simulated ROM or port in one way that a run must still handle; watchdogs
// says whether the watchdog writes are expected.
TEST_F(FlashFixture, WritesThePlanAndRestartsIntoTheApp) {
    const struct {
        const char* name;
        std::function<void(sim::RomFaults&, sim::SimulatedEsp32S3Rom&, sim::SimulatedRomTransport&)> setUp;
        bool watchdogs;
    } cases[] = {
        {"healthy robot", [](auto&, auto&, auto&) {}, true},
        {"junk between replies", [](auto& f, auto&, auto&) { f.garbage = true; }, true},
        {"replies in 7-byte chunks", [](auto&, auto&, auto& port) { port.splitRepliesInto(7); }, true},
        {"upper-case MD5 text", [](auto& f, auto&, auto&) { f.upperCaseMd5 = true; }, true},
        {"UART console skips the watchdogs", [](auto& f, auto&, auto&) { f.consoleMode = 0x103; }, false},
        {"one sync reply, with an error status",
         [](auto& f, auto& rom, auto&) {
             f.syncReplies = 1;
             rom.script(kEspSync, {{ScriptedReply::Kind::error, 5}});
         },
         true},
        {"slow replies", [](auto& f, auto&, auto&) { f.replyDelayMs = 40; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::SimulatedRig rig;
        auto& caseRom = rig.rom;
        auto& casePort = rig.port;
        // setUp gets the rig's fault switches, ROM and port, so a case can change any of them
        // before both runs.
        c.setUp(caseRom.faults(), caseRom, casePort);

        // An earlier run leaves other bytes in every region, so the erase shows.
        for (const int seed : {1, 2}) {
            rig.progress.clear();
            const UsbFlashPlan plan = lvtest::officialPlan(2052, seed);
            const UsbFlashResult result = rig.run(plan);
            const auto* success = std::get_if<UsbFlashSuccess>(&result);
            // On failure the failure's message is printed, rather than only the variant mismatch.
            ASSERT_TRUE(success) << std::get<UsbFlashFailure>(result).message.toStdString();

            // The written sizes are the padded ones: 368, 3072 and 8192 for the official parts,
            // and 2052 for the app, which is already a multiple of four.
            EXPECT_EQ(success->regions, (std::vector<UsbWrittenRegion>{{"bootloader", 368},
                                                                       {"partition table", 3072},
                                                                       {"otadata (boot_app0)", 8192},
                                                                       {"app", 2052}}));
            EXPECT_EQ(rig.progress, expectedProgress(plan));
            for (const auto& region : plan.regions()) {
                EXPECT_EQ(caseRom.readFlash(region.offset(), region.data().size()), region.data()) << region.name().toStdString();
                // The rest of the erased sector is blank.
                const std::int64_t end = region.offset() + region.data().size();
                // From the data's end up to eraseEnd the sector must read back as 0xFF. This shows
                // the earlier run's bytes there were erased, not merely written over.
                EXPECT_EQ(caseRom.readFlash(end, region.eraseEnd() - end), QByteArray(region.eraseEnd() - end, char(0xFF)));
            }
        }
        const auto& writes = caseRom.registerWrites();
        std::vector<RomRegisterWrite> expectedWrites;
        // Register writes pile up over both runs on the same ROM. The expected config word is
        // 0xA5A5 in the first run and 0x8000A5A5 in the second.
        for (int run = 0; run < 2; ++run) {
            if (c.watchdogs) {
                const auto wd = watchdogWrites(run == 0 ? 0xA5A5 : 0x8000A5A5);
                expectedWrites.insert(expectedWrites.end(), wd.begin(), wd.end());
            }
            expectedWrites.push_back(kBootAppWrite);
        }
        EXPECT_EQ(writes, expectedWrites);
        // Two runs give two download-mode boots, two app boots and two open/close pairs. The port
        // ends at 115200 with no listener left attached.
        EXPECT_EQ(caseRom.downloadBoots(), 2);
        EXPECT_EQ(caseRom.appBoots(), 2);
        EXPECT_FALSE(caseRom.inDownloadMode());
        EXPECT_EQ(casePort.baudRate(), 115200);
        EXPECT_EQ(casePort.opens(), 2);
        EXPECT_EQ(casePort.closes(), 2);
        EXPECT_EQ(casePort.listeners(), 0);
    }
}

// A plan that clears the robot's boot data first learns the robot's table: by
// its digest when it is the usual one, else read out and checked against that
// digest. A robot that goes quiet there, or whose copy is not what it holds,
// gets nothing written; the boot data is cleared after the app.
TEST(UsbFlasherBootData, TheRobotsTableIsKnownByItsDigestOrReadOutBeforeAnythingIsWritten) {
    // A table that differs from the usual one in one row's size, so its digest no longer matches
    // and the flasher must read the table out.
    const QByteArray otherTable = [] {
        auto rows = *tryParsePartitionTable(v120PartitionTable());
        rows[4].size -= 0x100000;  // less storage
        return encodePartitionTable(rows);
    }();
    struct Case {
        const char* name;
        std::function<void(sim::SimulatedEsp32S3Rom&)> setUp;
        std::optional<Kind> failure;  // none: written, boot data cleared
        // Expected number of kEspReadFlashSlow commands: 0 when the digest is known, 48 when the
        // table is read out, and 3 for the three tries at a robot that will not read out.
        int slowReads;
    };
    const std::vector<Case> cases{
        {"the usual table", [](auto&) {}, std::nullopt, 0},
        {"another table", [&](auto& rom) { rom.preloadFlash(0x8000, otherTable); }, std::nullopt, 48},
        {"a read-out copy that is not what the robot holds",
         [&](auto& rom) { rom.faults().corruptMd5 = true; }, Kind::bootDataUnclearable, 48},
        {"a robot that will not read out", [&](auto& rom) {
             rom.preloadFlash(0x8000, otherTable);
             rom.faults().noFlashRead = true;
         }, Kind::bootDataUnclearable, 3},
        {"a robot gone quiet at the table",
         [](auto& rom) {
             // Three empty replies leave the first three digest requests unanswered, so the
             // checked command runs out of tries.
             rom.script(kEspSpiFlashMd5, {ScriptedReply{}, ScriptedReply{}, ScriptedReply{}});
         }, Kind::timeout, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::SimulatedRig rig;
        // The robot starts with boot data that selects slot 1. On each failure bootAppOffset must
        // still be 0x490000, which shows that data was left alone.
        rig.rom.preloadFlash(0xE000, sim::SimulatedEsp32S3Rom::bootDataSelecting(1));
        c.setUp(rig.rom);
        const QByteArray app = lvtest::patternBytes(3000);
        const UsbFlashPlan plan =
            UsbFlashPlan::create({UsbFlashRegion(app, "app", 0x10000)}, std::nullopt, UsbBootDataAction::clearRobots);
        const UsbFlashResult result = rig.run(plan);
        // Counts slow flash reads and flash begins among all commands the ROM received.
        int slowReads = 0, begins = 0;
        for (const auto& command : rig.rom.commands()) {
            slowReads += command.opcode == kEspReadFlashSlow ? 1 : 0;
            begins += command.opcode == kEspFlashBegin ? 1 : 0;
        }
        EXPECT_EQ(slowReads, c.slowReads);
        // A failure must come while identifying, before any flash begin, so no region was erased
        // or written.
        if (c.failure) {
            const auto* failure = std::get_if<UsbFlashFailure>(&result);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind, *c.failure) << failure->message.toStdString();
            EXPECT_EQ(failure->phase, Phase::identifying);
            EXPECT_EQ(begins, 0) << "nothing written";
            EXPECT_EQ(rig.rom.bootAppOffset(), std::optional<std::int64_t>(0x490000));
            continue;
        }
        const auto* success = std::get_if<UsbFlashSuccess>(&result);
        ASSERT_TRUE(success);
        EXPECT_TRUE(success->bootDataCleared);
        // The clearing is written after the app as its own 0x2000-byte region, so the last
        // progress report totals 3000 + 0x2000.
        EXPECT_EQ(success->regions, (std::vector<UsbWrittenRegion>{{"app", 3000}, {kUsbBootDataRegionName, 0x2000}}));
        EXPECT_EQ(rig.rom.readFlash(0x10000, 3000), app);
        EXPECT_EQ(rig.rom.readFlash(0xE000, 0x2000), QByteArray(0x2000, char(0xFF)));
        EXPECT_EQ(rig.rom.bootAppOffset(), std::optional<std::int64_t>(0x10000));
        ASSERT_FALSE(rig.progress.empty());
        EXPECT_EQ(rig.progress.back(), (UsbFlashProgress{Phase::done, 3000 + 0x2000, 3000 + 0x2000}));
    }
}

// The download reset and the later hard reset are checked as the exact sequence of (dtr, rts)
// states set on the port. A healthy robot answers the very first sync.
TEST_F(FlashFixture, ResetsIntoDownloadModeWithTheLineSequence) {
    ASSERT_TRUE(std::holds_alternative<UsbFlashSuccess>(run(lvtest::appPlan(100))));
    using L = std::pair<bool, bool>;  // (dtr, rts)
    const std::vector<L> downloadReset{{false, false}, {false, false}, {true, false}, {true, false}, {true, true},
                                       {false, true},   {false, true},  {false, true}, {false, false}};
    const std::vector<L> hardReset{{false, false}, {false, true}, {false, false}};
    std::vector<L> expected = downloadReset;
    expected.insert(expected.end(), hardReset.begin(), hardReset.end());
    EXPECT_EQ(port.lineLog(), expected);
    // 3 reset waits, the exchanges, then the 100 ms pulse: nothing else waits.
    EXPECT_EQ(commandsOf(kEspSync), 1);
}

TEST_F(FlashFixture, ASilentRobotIsNotDetectedAfterSevenResets) {
    rom.faults().silent = true;
    const auto result = run(lvtest::appPlan(100));
    const auto& failure = failureOf(result);
    EXPECT_EQ(failure.kind, Kind::notDetected);
    EXPECT_EQ(failure.phase, Phase::connecting);
    EXPECT_EQ(failure.message,
              "The robot did not answer in download mode after 7 tries. Check the USB cable (it must carry data), "
              "unplug and replug the robot, and try again.");
    // Each of the seven resets sends five syncs, 35 in all.
    EXPECT_EQ(rom.downloadBoots(), 7);
    EXPECT_EQ(commandsOf(kEspSync), 35);
    // 7 x (3 x 100 ms of reset + 5 x (100 ms time-out + 50 ms pause)).
    EXPECT_EQ(clock.nowMs(), 7350);
    // Only the first connecting report is given, and the port that was opened once is closed once.
    EXPECT_EQ(progress, (std::vector<UsbFlashProgress>{{Phase::connecting, 0, 100}}));
    EXPECT_EQ(port.closes(), 1);
    EXPECT_EQ(port.listeners(), 0);
}

TEST_F(FlashFixture, ARobotThatAnswersLateInTheSyncsIsFound) {
    // The first four syncs of every reset go unanswered; the fifth is heard.
    rom.script(kEspSync, std::vector<ScriptedReply>(4 * 8, ScriptedReply{}));
    EXPECT_TRUE(std::holds_alternative<UsbFlashSuccess>(run(lvtest::appPlan(100))));
    // The robot is found on the first reset; the late answers do not force another.
    EXPECT_EQ(rom.downloadBoots(), 1);
}

// Each magic value read from the chip must give wrongChip while identifying, with the chip named
// in the message, the magic kept in the failure and no address. Values that match no known chip
// get the generic name.
TEST_F(FlashFixture, OtherChipsAreNamedAndNothingIsWritten) {
    const struct {
        std::uint32_t magic;
        const char* chip;
    } cases[] = {{0x00F01D83, "ESP32"},    {0x000007C6, "ESP32-S2"}, {0xFFF0C101, "ESP8266"},
                 {0x6921506F, "ESP32-C3"}, {0x1B31506F, "ESP32-C3"}, {0x4881606F, "ESP32-C3"},
                 {0x4361606F, "ESP32-C3"}, {0, "an unknown chip"},   {10, "an unknown chip"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        rom.faults().chipMagic = c.magic;
        const auto result = run(lvtest::appPlan(100));
        const auto& failure = failureOf(result);
        EXPECT_EQ(failure.kind, Kind::wrongChip);
        EXPECT_EQ(failure.phase, Phase::identifying);
        EXPECT_EQ(failure.chipMagic, c.magic);
        EXPECT_EQ(failure.message,
                  QStringLiteral("The connected device is %1, not LumenVole's ESP32-S3. Nothing was written.").arg(c.chip));
        EXPECT_FALSE(failure.failAt);
    }
    // Across all nine cases nothing was erased or written, no register was written, and every run
    // closed its port.
    EXPECT_EQ(commandsOf(kEspFlashBegin), 0);
    EXPECT_TRUE(rom.registerWrites().empty());
    EXPECT_EQ(port.closes(), int(std::size(cases)));
}

TEST_F(FlashFixture, AWriteErrorNamesTheBlockAddress) {
    // Block 2 fails with error 8, so the reported address is 0x10000 + 2 × 1024 = 0x10800.
    rom.faults().errorAtBlock = sim::RomFaults::BlockError{2, 8, -1};
    const auto result = run(lvtest::appPlan(5000));
    const auto& failure = failureOf(result);
    EXPECT_EQ(failure.kind, Kind::writeFailed);
    EXPECT_EQ(failure.phase, Phase::writing);
    EXPECT_EQ(failure.failAt, 0x10000 + 2 * 1024);
    EXPECT_EQ(failure.message,
              "Could not write app: the robot reported flash write error at 0x10800. Try again; if it keeps failing, "
              "use another cable or port.");
    std::vector<std::optional<std::uint32_t>> blocks;
    for (const auto& command : rom.commands())
        if (command.opcode == kEspFlashData) blocks.push_back(command.seq);
    // Blocks 0 and 1 go once. Block 2 is tried three times before the run gives up, so the last
    // report stands at 2048 bytes.
    EXPECT_EQ(blocks, (std::vector<std::optional<std::uint32_t>>{0, 1, 2, 2, 2}));
    EXPECT_EQ(progress.back(), (UsbFlashProgress{Phase::writing, 2048, 5000}));
    EXPECT_EQ(port.closes(), 1);
}

TEST_F(FlashFixture, AWrongCopyIsReportedWithBothDigests) {
    // With corruptMd5 the ROM's digest never matches the one computed here from the sent data. The
    // failure carries both digests as 32-character hex text and names the region and its offset.
    rom.faults().corruptMd5 = true;
    const UsbFlashPlan plan = lvtest::appPlan(3000);
    const auto result = run(plan);
    const auto& failure = failureOf(result);
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(plan.regions()[0].data(), QCryptographicHash::Md5).toHex());
    ASSERT_TRUE(failure.actualMd5);
    EXPECT_NE(*failure.actualMd5, expected);
    EXPECT_EQ(failure.actualMd5->size(), 32);
    EXPECT_EQ(failure.kind, Kind::verifyMismatch);
    EXPECT_EQ(failure.phase, Phase::verifying);
    EXPECT_EQ(failure.failAt, 0x10000);
    EXPECT_EQ(failure.region, "app");
    EXPECT_EQ(failure.expectedMd5, expected);
    EXPECT_EQ(failure.message, QStringLiteral("The robot's copy of the app does not match what was sent (MD5 %1, "
                                              "expected %2). Try again.")
                                   .arg(*failure.actualMd5, expected));
    EXPECT_EQ(progress.back().phase, Phase::verifying);
}

// Each case scripts replies for one opcode. A command gets three tries: two bad replies followed
// by a good one succeed. When all three fail, the third decides: an error gives transportError and
// a drop gives timeout. failAt is set only for erase and write, which carry an address.
TEST_F(FlashFixture, CheckedCommandsRetryAndTheLastTryDecides) {
    using R = ScriptedReply;
    const R drop{R::Kind::drop, 0};
    const auto error = [](int code) { return R{R::Kind::error, code}; };
    const char* retryAdvice = ". Try again; if it keeps failing, use another cable or port.";
    const struct {
        const char* name;
        int opcode;
        std::vector<R> script;
        std::optional<Kind> kind;  // none: the run succeeds
        Phase phase;
        QString message;
        std::optional<std::int64_t> failAt;
    } cases[] = {
        {"two lost begins, then an answer", kEspFlashBegin, {drop, drop}, {}, Phase::erasing, {}, {}},
        {"two errors, then success", kEspFlashData, {error(8), error(8)}, {}, Phase::writing, {}, {}},
        {"time-outs, then an error", kEspSpiFlashMd5, {drop, drop, error(9)}, Kind::transportError, Phase::verifying,
         QStringLiteral("Could not verify app: the robot reported flash read error") + retryAdvice, {}},
        {"errors, then a time-out", kEspSpiFlashMd5, {error(9), error(9), drop}, Kind::timeout, Phase::verifying,
         "Could not verify app: the robot stopped answering (3 tries).", {}},
        {"erase refused", kEspFlashBegin, {error(6), error(6), error(6)}, Kind::writeFailed, Phase::erasing,
         QStringLiteral("Could not erase app: the robot reported failed to act on received message at 0x10000") +
             retryAdvice,
         0x10000},
        {"block never answered", kEspFlashData, {drop, drop, drop}, Kind::timeout, Phase::writing,
         "Could not write app: the robot stopped answering (3 tries).", 0x10000},
        {"register read refused", kEspReadReg, {error(5), error(5), error(5)}, Kind::transportError,
         Phase::identifying,
         QStringLiteral("Could not read chip register: the robot reported received message is invalid") + retryAdvice,
         {}},
        {"flash chip never attached", kEspSpiAttach, {drop, drop, drop}, Kind::timeout, Phase::identifying,
         "Could not attach the flash chip: the robot stopped answering (3 tries).", {}},
        {"unknown error code", kEspSpiSetParams, {error(0xC1), error(0xC1), error(0xC1)}, Kind::transportError,
         Phase::identifying, QStringLiteral("Could not set flash parameters: the robot reported error 0xc1") + retryAdvice,
         {}},
        {"watchdog write refused", kEspWriteReg, {error(6), error(6), error(6)}, Kind::transportError,
         Phase::identifying,
         QStringLiteral("Could not configure the watchdog: the robot reported failed to act on received message") +
             retryAdvice,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::SimulatedRig rig;
        rig.rom.script(c.opcode, c.script);
        const UsbFlashPlan plan = lvtest::appPlan(1500);
        const UsbFlashResult result = rig.run(plan);
        if (!c.kind) {
            EXPECT_TRUE(std::holds_alternative<UsbFlashSuccess>(result));
            EXPECT_EQ(rig.rom.readFlash(0x10000, 1500), plan.regions()[0].data());
            continue;
        }
        const auto& failure = failureOf(result);
        EXPECT_EQ(failure.kind, *c.kind);
        EXPECT_EQ(failure.phase, c.phase);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.failAt, c.failAt);
        // Each failing run still closes its port once.
        EXPECT_EQ(rig.port.closes(), 1);
    }
}

// UsbFlashPlanTestAccess::unchecked builds plans that create would refuse, so these cases exercise
// the flasher's own check. That check reports unsafePlan with no phase, before the port opens or
// any progress is given.
TEST_F(FlashFixture, UnsafePlansAreRefusedBeforeThePortOpens) {
    const struct {
        const char* name;
        std::vector<UsbFlashRegion> regions;
        const char* message;
    } cases[] = {
        {"no regions", {}, "Refused before connecting: a flash plan needs at least one region. Nothing was written."},
        {"saved data", {UsbFlashRegion(QByteArray(16, 0), "app", 0x910000)},
         "Refused before connecting: app would erase the robot's saved data (ffat partition). Nothing was written."},
        {"foreign bootloader", {UsbFlashRegion(QByteArray(256, 1), "bootloader", 0x0)},
         "Refused before connecting: bootloader at 0x0 is not the pinned official bootloader part. Nothing was "
         "written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(UsbFlashPlanTestAccess::unchecked(c.regions));
        const auto& failure = failureOf(result);
        EXPECT_EQ(failure.kind, Kind::unsafePlan);
        EXPECT_EQ(failure.phase, std::nullopt);
        EXPECT_EQ(failure.message, c.message);
    }
    EXPECT_EQ(port.opens(), 0);
    EXPECT_EQ(port.closes(), 0);
    EXPECT_TRUE(progress.empty());
}

// closes is 0 when the open itself fails and 1 otherwise. Listeners are gone in every case. A
// hang-up on the kBootAppWrite register fails at the modem-line step while resetting.
TEST_F(FlashFixture, PortTroubleEndsTheRunAndClosesWhatWasOpened) {
    const struct {
        const char* name;
        std::function<void(sim::SimulatedEsp32S3Rom&, sim::SimulatedRomTransport&)> setUp;
        Phase phase;
        const char* message;
        int closes;
    } cases[] = {
        {"port does not open", [](auto&, auto& port) { port.failOpen("cannot open /dev/ttyACM0: Permission denied"); },
         Phase::connecting, "Could not open the robot's USB port.", 0},
        {"input cannot be read", [](auto&, auto& port) { port.failInput("reader worker did not start"); },
         Phase::connecting, "USB connection error: reader worker did not start", 1},
        {"unplugged while writing", [](auto& rom, auto&) { rom.faults().hangUpAtBlock = 1; }, Phase::writing,
         "USB connection error: reading failed: the device is gone (Input/output error)", 1},
        {"unplugged before the restart pulse", [](auto& rom, auto&) { rom.faults().hangUpOnWriteTo = 0x6000812C; },
         Phase::resetting, "USB connection error: setting a modem line failed: the device is gone (Input/output error)",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::SimulatedRig rig;
        c.setUp(rig.rom, rig.port);
        const UsbFlashResult result = rig.run(lvtest::appPlan(3000));
        const auto& failure = failureOf(result);
        EXPECT_EQ(failure.kind, Kind::transportError);
        EXPECT_EQ(failure.phase, c.phase);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(rig.port.closes(), c.closes);
        EXPECT_EQ(rig.port.listeners(), 0);
    }
}

// A close that fails after a good run leaves the result a success.
TEST_F(FlashFixture, AFailingCloseDoesNotSpoilASuccess) {
    port.failClose("close failed: Input/output error");
    EXPECT_TRUE(std::holds_alternative<UsbFlashSuccess>(run(lvtest::appPlan(10))));
    EXPECT_EQ(port.closes(), 1);
}

TEST_F(FlashFixture, RunsWithTheDefaultTimerSleepOnTheEventLoop) {
    // Real timers with short waits: the same run without a hand-driven clock.
    UsbFlashTimings quick;
    quick.resetStepDelay = std::chrono::milliseconds(1);
    quick.hardResetPulse = std::chrono::milliseconds(1);
    // The port uses system timers and the flasher its default clock, so the run moves only while
    // the Qt event loop is spun below.
    lv::sim::SimulatedRomTransport realPort(rom, TimerFactory::system());
    UsbFlasher flasher(realPort, quick);
    auto future = flasher.flash(lvtest::appPlan(2000), nullptr);
    // At most 10 000 spins of up to 5 ms each bound the wait.
    for (int spin = 0; spin < 10'000 && !future.isFinished(); ++spin)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(future.hasValue());
    EXPECT_TRUE(std::holds_alternative<UsbFlashSuccess>(future.value()));
}

// A 32-byte hex reply in either case, or a 16-byte raw digest, becomes lower-case hex. Any other
// reply, even 32 bytes that are not all hex, becomes a malformed-reply marker that gives its
// length.
TEST(UsbFlashMd5Text, AcceptsHexTextOrRawDigests) {
    const QByteArray digest = QCryptographicHash::hash("x", QCryptographicHash::Md5);
    const QString hex = QString::fromLatin1(digest.toHex());
    const struct {
        QByteArray reply;
        QString text;
    } cases[] = {
        {digest.toHex(), hex},
        {digest.toHex().toUpper(), hex},
        {digest, hex},
        {QByteArray(20, 'a'), "<malformed 20-byte MD5 reply>"},
        {QByteArray(), "<malformed 0-byte MD5 reply>"},
        {QByteArray(31, 'a') + '\n', "<malformed 32-byte MD5 reply>"},
    };
    for (const auto& c : cases) EXPECT_EQ(usbFlashMd5Text(c.reply), c.text) << c.reply.toHex().constData();
}

// One exchange at a time against the simulated ROM, below the flasher.
class ExchangeTest : public FlashFixture {
protected:
    // Puts the simulated ROM straight into download mode and opens the port at 115200, skipping
    // the reset and sync a flasher would do. The reader takes the fixture clock for both of its
    // timing arguments.
    void SetUp() override {
        rom.enterDownloadMode();
        port.open(115200);
        reader = std::make_unique<RomFrameReader>(port, clock, clock);
    }

    UiFuture<EspRomResponse> exchange(std::uint8_t opcode, const QByteArray& data) {
        // Every exchange gets a 3 s deadline.
        return espRomExchange(port, *reader, opcode, data, std::chrono::seconds(3));
    }

    void settle(const UiFuture<EspRomResponse>& future) {
        // Advances the fake clock 1 ms at a time, up to 5 s, until the future finishes.
        for (int step = 0; step < 5000 && !future.isFinished(); ++step) clock.advance(1);
        ASSERT_TRUE(future.isFinished());
    }

    std::unique_ptr<RomFrameReader> reader;
};

TEST_F(ExchangeTest, TakesTheReplyToItsOwnOpcodeWhateverItsStatus) {
    rom.faults().garbage = true;
    auto sync = exchange(kEspSync, kEspSyncPayload());
    settle(sync);
    ASSERT_TRUE(sync.hasValue());
    // Seven more sync replies and their junk wait in the queue; they are passed over.
    rom.script(kEspReadReg, {{ScriptedReply::Kind::error, 5}});
    auto read = exchange(kEspReadReg, packU32s({0x40001000}));
    settle(read);
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(read.value().command(), kEspReadReg);
    EXPECT_EQ(read.value().status(), 1);
    EXPECT_EQ(read.value().error(), 5);

    // With the script used up, the next read gets the register's normal value.
    auto second = exchange(kEspReadReg, packU32s({0x40001000}));
    settle(second);
    ASSERT_TRUE(second.hasValue());
    EXPECT_EQ(second.value().value(), 9u);
}

TEST_F(ExchangeTest, GivesUpAfterAHundredOtherFramesBeforeTheDeadline) {
    // 101 sync replies leave more stale frames than an exchange will pass over. The read fails
    // with RomTimeout after less than 100 ms of fake time, well before its deadline.
    rom.faults().syncReplies = 101;
    auto sync = exchange(kEspSync, kEspSyncPayload());
    settle(sync);
    auto read = exchange(kEspReadReg, packU32s({0x40001000}));
    settle(read);
    ASSERT_TRUE(read.hasError());
    EXPECT_THROW(std::rethrow_exception(read.error()), RomTimeout);
    EXPECT_LT(clock.nowMs(), 100);
}

TEST_F(ExchangeTest, TimesOutAtTheDeadlineWhenNothingComes) {
    // One empty scripted reply means nothing comes back, and the future stays open until exactly
    // 3000 ms.
    rom.script(kEspReadReg, {{}});
    auto read = exchange(kEspReadReg, packU32s({0x40001000}));
    clock.advance(2999);
    EXPECT_FALSE(read.isFinished());
    clock.advance(1);
    ASSERT_TRUE(read.hasError());
    EXPECT_THROW(std::rethrow_exception(read.error()), RomTimeout);
}

TEST_F(FlashFixture, AnAppThatFillsApp0IsWrittenWhole) {
    // 0x480000 bytes fill app0: 4608 blocks of 1024. Progress is 2 opening reports, 1 erasing, one
    // per block, 1 verifying, then resetting and done.
    const UsbFlashPlan plan = lvtest::appPlan(0x480000);
    const auto result = run(plan);
    ASSERT_TRUE(std::holds_alternative<UsbFlashSuccess>(result));
    EXPECT_EQ(commandsOf(kEspFlashData), 0x480000 / 1024);
    EXPECT_EQ(rom.readFlash(0x10000, 0x480000), plan.regions()[0].data());
    // app1 starts right after and is left alone.
    EXPECT_EQ(rom.readFlash(0x490000, 0x1000), QByteArray(0x1000, char(0xFF)));
    EXPECT_EQ(progress.size(), 2 + 1 + 0x480000 / 1024 + 1 + 2u);
}

TEST_F(FlashFixture, OneRunAtATimeAndAFreshRunAfterIt) {
    UsbFlasher flasher(port, {}, {}, clock, clock);
    auto first = flasher.flash(lvtest::appPlan(100), nullptr);
    // A second flash call while the first is running fails at once with std::logic_error and does
    // not disturb the first.
    auto second = flasher.flash(lvtest::appPlan(100), nullptr);
    ASSERT_TRUE(second.hasError());
    EXPECT_THROW(std::rethrow_exception(second.error()), std::logic_error);
    for (int step = 0; step < 60'000 && !first.isFinished(); ++step) clock.advance(1);
    ASSERT_TRUE(first.hasValue());
    EXPECT_TRUE(std::holds_alternative<UsbFlashSuccess>(first.value()));

    // The same flasher serves the next run once the first has ended.
    auto third = flasher.flash(lvtest::appPlan(200, 2), nullptr);
    for (int step = 0; step < 60'000 && !third.isFinished(); ++step) clock.advance(1);
    ASSERT_TRUE(third.hasValue());
    EXPECT_TRUE(std::holds_alternative<UsbFlashSuccess>(third.value()));
    EXPECT_EQ(rom.readFlash(0x10000, 200), lvtest::patternBytes(200, 2));
    // Only the two runs that went ahead opened the port.
    EXPECT_EQ(port.opens(), 2);
}

// A reply that comes just after its try was given up on must not be taken for
// the answer to the retry: every later block would take its predecessor's
// answer, and a write error would be blamed on the wrong address.
TEST_F(FlashFixture, ALateReplyIsDrainedBeforeTheRetry) {
    // The first data block's reply is scripted to arrive at 3100 ms, after its try has timed out.
    // Block 250 then fails, and the address must be 0x10000 + 250 × 1024 = 0x4E800, not a
    // neighbour's.
    rom.faults().replyDelayMs = 1;
    rom.script(kEspFlashData, {ScriptedReply{ScriptedReply::Kind::late, 0, 3100}});
    rom.faults().errorAtBlock = sim::RomFaults::BlockError{250, 8, -1};
    const UsbFlashResult result = run(lvtest::appPlan(300 * 1024));
    const auto& failure = failureOf(result);
    EXPECT_EQ(failure.kind, Kind::writeFailed);
    EXPECT_EQ(failure.failAt, 0x10000 + 250 * 1024);
    EXPECT_TRUE(failure.message.endsWith("at 0x4e800. Try again; if it keeps failing, use another cable or port."))
        << failure.message.toStdString();
}

// The reader worker reports a vanished device at once; the exchange waiting
// for a reply ends then, not at the reply's deadline.
TEST_F(FlashFixture, AnUnpluggedRobotEndsTheExchangeAtOnce) {
    // The robot hangs up at block 1 of the 3000-byte app.
    rom.faults().hangUpAtBlock = 1;
    const UsbFlashResult result = run(lvtest::appPlan(3000));
    const auto& failure = failureOf(result);
    EXPECT_EQ(failure.kind, Kind::transportError);
    EXPECT_EQ(failure.phase, Phase::writing);
    EXPECT_EQ(failure.message, "USB connection error: reading failed: the device is gone (Input/output error)");
    // Simulated time: the reset and sync take well under a second.
    EXPECT_LT(clock.nowMs(), std::chrono::duration_cast<std::chrono::milliseconds>(UsbFlashTimings{}.commandTimeout).count());
}

// A device that floods the line with frames cannot make the queue grow
// without bound; the newest frames are kept.
TEST_F(ExchangeTest, TheFrameQueueKeepsOnlyTheNewestFrames) {
    // 1000 sync replies answer one sync. After 1 ms the reader holds exactly kMaxQueuedFrames
    // frames.
    rom.faults().syncReplies = 1000;
    port.write(slipEncode(encodeEspCommand(kEspSync, kEspSyncPayload())));
    clock.advance(1);
    EXPECT_EQ(reader->queued(), RomFrameReader::kMaxQueuedFrames);
}

}  // namespace
