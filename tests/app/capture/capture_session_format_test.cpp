#include "app/capture/capture_session_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/capture/capture_zip.h"

namespace {

using namespace lv::capture_format;
namespace fs = std::filesystem;
using namespace std::chrono;

UtcMicros at(int y, unsigned mo, unsigned d, int h, int mi, int s, int micros) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
}

TEST(CaptureNames, TimestampsAndBaseNames) {
    struct Case {
        UtcMicros t;
        const char* stamp;
        const char* created;
    } cases[] = {
        {at(2026, 12, 13, 19, 16, 25, 0), "20261213T191625Z", "2026-12-13T19:16:25.000Z"},
        {at(2026, 1, 2, 3, 4, 5, 123000), "20260102T030405Z", "2026-01-02T03:04:05.123Z"},
        {at(2026, 1, 2, 3, 4, 5, 123456), "20260102T030405Z", "2026-01-02T03:04:05.123456Z"},
        {at(2026, 1, 2, 3, 4, 5, 7), "20260102T030405Z", "2026-01-02T03:04:05.000007Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sessionTimestamp(c.t), c.stamp);
        EXPECT_EQ(createdUtcText(c.t), c.created);
    }
    EXPECT_EQ(sessionBaseName(cases[0].t, "3F2504E0-4F89-41D3-9A0C-0305E82C3301"),
              "lumenvole-capture-v2-macos-20261213T191625Z-3f2504e0");
}

TEST(CaptureNames, EvidenceFilesArePaddedNeverCut) {
    EXPECT_EQ(frameFileName(1), "frames/f000001.jpg");
    EXPECT_EQ(frameFileName(999999), "frames/f999999.jpg");
    EXPECT_EQ(frameFileName(1000000), "frames/f1000000.jpg");
    EXPECT_EQ(maskFileName(7, 0), "masks/f000007_p000.bin");
    EXPECT_EQ(maskFileName(7, 1000), "masks/f000007_p1000.bin");
}

TEST(CaptureRecords, CompactLinesKeepKeyOrderAndRealForm) {
    struct Case {
        Json record;
        const char* line;
    } cases[] = {
        {Json{{"t", 0}, {"type", "visual"}, {"index", 3}, {"value", 50.0}},
         R"({"t":0,"type":"visual","index":3,"value":50.0})"},
        {Json{{"t", 12}, {"type", "visual"}, {"index", 0}, {"value", 0.1}},
         R"({"t":12,"type":"visual","index":0,"value":0.1})"},
        {Json{{"t", 5}, {"type", "robot_output"}, {"intended", "M,1"}, {"transmitted", nullptr}, {"suppressed", true},
              {"suppression_reason", "simulation_paused"}},
         R"({"t":5,"type":"robot_output","intended":"M,1","transmitted":null,"suppressed":true,"suppression_reason":"simulation_paused"})"},
        {Json{{"t", 9}, {"type", "rx"}, {"data", "caf\xc3\xa9 \"q\""}}, R"({"t":9,"type":"rx","data":"café \"q\""})"},
        // A garbled inbound message is still journaled, with replacement characters.
        {Json{{"t", 9}, {"type", "rx"}, {"data", "a\xff"}}, "{\"t\":9,\"type\":\"rx\",\"data\":\"a\xef\xbf\xbd\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(encodeLine(c.record), QByteArray(c.line) + '\n');
}

TEST(CaptureMasks, PackLeastSignificantBitFirst) {
    struct Case {
        std::vector<bool> cells;
        QByteArray bytes;
    } cases[] = {
        {{false, false, false, false, false, false, false, false, true}, QByteArray("\x00\x01", 2)},
        {{true, false, true, false, false, false, false, true}, QByteArray("\x85", 1)},
        {{true, true, true}, QByteArray("\x07", 1)},
        {{}, QByteArray()},
    };
    for (const Case& c : cases) EXPECT_EQ(packMask(c.cells), c.bytes);
    EXPECT_EQ(maskByteCount(3, 3), 2);
    EXPECT_EQ(maskByteCount(8, 1), 1);
    EXPECT_EQ(maskByteCount(1, 1), 1);
}

Manifest sampleManifest() {
    Manifest m;
    m.sessionId = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
    m.createdUtc = at(2026, 12, 13, 19, 16, 25, 123000);
    m.appVersion = "1.4.0";
    m.buildNumber = "77";
    m.osVersion = "Linux 6.1";
    m.sampleFps = 5;
    m.frameCount = 2;
    m.observedFrameCount = 3;
    m.durationMs = 4000;
    m.vision.assetPath = "assets/vision/detector.tflite";
    m.vision.modelDigest = "aa";
    m.vision.format = "tflite";
    m.vision.classMapSource = "assets/vision/manifest.json";
    m.vision.classMapDigest = "bb";
    m.vision.inputTensors = Json::array({Json{{"shape", {1, 320, 320, 3}}, {"dtype", "float32"}, {"layout", "nhwc"}}});
    m.vision.outputTensors = Json::array();
    m.vision.runtimeId = "rt";
    m.vision.runtimeDelegate = "cpu";
    m.vision.preprocessingRevision = "r2";
    m.vision.confidenceNms = Json{{"mode", "fixed"}, {"nms_iou_threshold", 0.45}};
    m.brainFile = BrainFileProvenance::fromBrain(std::nullopt);
    m.labels = {"a", "b"};
    m.notes = "n";
    return m;
}

TEST(CaptureManifest, GoldenBytes) {
    const std::string provenanceStart =
        R"({"anchors":{"wall_clock_utc":"2026-12-13T19:16:25.123Z","monotonic_ms":0},"model":{"asset_path":"assets/vision/detector.tflite","sha256":"aa","format":"tflite"},"class_map":{"source":"assets/vision/manifest.json","sha256":"bb"},"tensors":{"inputs":[{"shape":[1,320,320,3],"dtype":"float32","layout":"nhwc"}],"outputs":[]},"runtime":{"identifier":"rt","delegate":"cpu"},"preprocessing_revision":"r2","confidence_nms":{"mode":"fixed","nms_iou_threshold":0.45},)";
    const std::string head =
        R"({"schema_version":2,"capture_profile":"training_candidate","session_id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","created_utc":"2026-12-13T19:16:25.123Z","app_version":"1.4.0","build_number":"77","platform":"macos","os_version":"Linux 6.1","camera_source":"robot-mjpeg","resolution":{"w":320,"h":240},"sample_fps":5,"frame_count":2,"observed_frame_count":3,"duration_ms":4000,"firmware_version":null,"protocol_version":null,"robot_connected":false,"detector":{"object":{"impl":"tflite","runtime":"rt"},"color":{"impl":"native_opencv"}},"provenance":)";
    const std::string freshBrain =
        R"("brain_file":{"sha256":"6ef434db49a2544de2ed9287ce44fe8c4a3b2d313fcbb7eae7c98ceaca1ddfcf","source":"canonical_fresh_brain_representation_v1","persisted":false,"canonical_representation":"{\"kind\":\"fresh_brain\",\"persisted_file\":false,\"revision\":1}"}})";

    Manifest training = sampleManifest();
    EXPECT_EQ(encodeLine(training.toJson()).toStdString(),
              head + provenanceStart + freshBrain + R"(,"labels":["a","b"],"notes":"n","ended_clean":false})" + "\n");

    Manifest debug = sampleManifest();
    debug.captureProfile = debugIncident;
    debug.sampleFps = 0;
    debug.firmwareVersion = "2.1";
    debug.protocolVersion = 3;
    debug.robotConnected = true;
    debug.brainFile = BrainFileProvenance::fromBrain(QStringLiteral("{\"x\":1}"));
    debug.endedClean = true;
    std::string debugHead = head;
    debugHead.replace(debugHead.find("training_candidate"), 18, "debug_incident");
    debugHead.replace(debugHead.find("\"sample_fps\":5"), 14, "\"sample_fps\":\"all\"");
    const std::string offline = "\"firmware_version\":null,\"protocol_version\":null,\"robot_connected\":false";
    debugHead.replace(debugHead.find(offline), offline.size(),
                      "\"firmware_version\":\"2.1\",\"protocol_version\":3,\"robot_connected\":true");
    EXPECT_EQ(encodeLine(debug.toJson()).toStdString(),
              debugHead + provenanceStart + R"("brain_file":{"sha256":"5041bf1f713df204784353e82f6a4a535931cb64f1f4b4a5aeaffcb720918b22","source":"persisted_brain_json","persisted":true}},"labels":["a","b"],"notes":"n","debug_window":{"pre_ms":15000,"post_ms":15000,"trigger_t":null,"verbose_inference":false,"sim_state":false},"ended_clean":true})" +
                  "\n");
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct ZipEntryInfo {
    std::string name;
    zip_int32_t method;
    zip_uint32_t mode;
    time_t mtime;
};

std::vector<ZipEntryInfo> listZip(const fs::path& zipPath) {
    int code = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    EXPECT_NE(archive, nullptr);
    std::vector<ZipEntryInfo> out;
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        zip_uint8_t os = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &os, &attributes);
        out.push_back({st.name, zip_int32_t(st.comp_method), attributes >> 16, st.mtime});
    }
    zip_discard(archive);
    return out;
}

TEST(CaptureZip, EntriesRelativeDeflatedWithModesAndNoLinks) {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    const fs::path work = root / "s.partial";
    writeFile(work / "manifest.json", "{\"m\":1}\n");
    writeFile(work / "events.jsonl", "{\"t\":0,\"type\":\"x\"}\n");
    writeFile(work / "frames/f000001.jpg", std::string(5000, 'j'));
    writeFile(work / "masks/f000001_p000.bin", "\x01\x02");
    writeFile(root / "outside.txt", "secret");
    fs::permissions(work / "frames/f000001.jpg", fs::perms(0600));
    fs::create_symlink(root / "outside.txt", work / "frames/f000002.jpg");
    fs::create_directory_symlink(root, work / "masks/loop");
    const fs::file_time_type old = fs::file_time_type::clock::now() - hours(48);
    fs::last_write_time(work / "events.jsonl", old);
    struct stat journalInfo {};
    ::stat((work / "events.jsonl").c_str(), &journalInfo);

    writeSessionZip(work, root / "s.zip");

    const auto entries = listZip(root / "s.zip");
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "events.jsonl", "frames/", "frames/f000001.jpg",
                                               "masks/", "masks/f000001_p000.bin"}));
    for (const auto& e : entries) {
        if (e.name.back() == '/') {
            EXPECT_TRUE(S_ISDIR(e.mode)) << e.name;
        } else {
            EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
            EXPECT_TRUE(S_ISREG(e.mode)) << e.name;
        }
    }
    EXPECT_EQ(entries[3].mode & 0777, 0600u);
    // Zip times have a two-second resolution.
    EXPECT_LE(std::abs(entries[1].mtime - journalInfo.st_mtime), 2);
    EXPECT_EQ(readZipEntry(root / "s.zip", "frames/f000001.jpg"), QByteArray(5000, 'j'));
    EXPECT_EQ(readZipEntry(root / "s.zip", "missing"), std::nullopt);
    EXPECT_FALSE(fs::exists(root / "s.zip.tmp"));
}

TEST(CaptureZip, SessionWithoutFramesStillHasFramesEntryAndNoMasks) {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    writeFile(root / "s.partial/manifest.json", "{}\n");
    writeFile(root / "s.partial/events.jsonl", "");
    writeSessionZip(root / "s.partial", root / "s.zip");
    std::vector<std::string> names;
    for (const auto& e : listZip(root / "s.zip")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "events.jsonl", "frames/"}));
}

}  // namespace
