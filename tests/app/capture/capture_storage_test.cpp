/*
 * Tests DefaultCaptureStorage: its file writes, journal decoding, partial-session validation,
 * listing, trimming, recovery to zip, deletion, and the queue it runs operations on. Helpers build
 * JSON records and a valid interrupted session (Partial), which each test writes to disk and then
 * edits so that exactly one rule breaks. Every storage call returns a UiFuture that settles only
 * once the test pumps the Qt event loop through await. Static helpers such as _validatePartial,
 * _readJournal, _decodeJournal and _evidenceFile are called directly, with no storage instance or
 * event loop involved.
 */
#include "app/capture/capture_storage_io.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "app/capture/capture_session_format.h"
#include "app/capture/capture_zip.h"
#include "vision/sha256.h"

namespace {

using lv::CaptureSessionInfo;
using lv::DefaultCaptureStorage;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace cf = lv::capture_format;

// Storage results reach the UI thread only through its event loop, so this pumps events in 20 ms
// slices until the future settles or 10 s pass. A stored error is rethrown so EXPECT_THROW and
// try/catch can see it. The result is a reference into the future, so callers copy it or use it
// within the same full expression, before a temporary future is destroyed.
template <class T>
const lv::UiValue<T>& await(const lv::UiFuture<T>& future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(future.isFinished());
    if (future.hasError()) std::rethrow_exception(future.error());
    return future.value();
}

// Reads the whole file as raw bytes, so journals, JPEG payloads and mask bits compare exactly.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates any missing parent folders, then truncates and writes. Tests use it both to build
// sessions and to overwrite one file with damage.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds journal bytes with the same cf::encodeLine used to write sessions, so the expected text
// can be compared byte for byte with what storage leaves on disk.
std::string lines(const std::vector<Json>& records) {
    std::string out;
    for (const Json& r : records) out += cf::encodeLine(r).toStdString();
    return out;
}

// Computes the digest a record must carry for these bytes. The validation cases rely on it
// matching what the validator recomputes from the file.
std::string digest(const std::string& bytes) { return lv::sha256Hex(QByteArray::fromStdString(bytes)).toStdString(); }

// Three distinct payloads, so a digest check or zip comparison notices when one frame's file is
// swapped for another's.
const std::string jpeg1 = "\xff\xd8 first frame \xff\xd9";
const std::string jpeg2 = "\xff\xd8 second frame \xff\xd9";
const std::string jpeg3 = "\xff\xd8 third frame \xff\xd9";
// The inference mask uses this as its file content, with width 3 and height 3.
const std::string mask2 = std::string("\x00\x01", 2);  // 3 x 3 cells, the last one set

// Builds an interrupted schema-2 manifest with all counters at zero and ended_clean false. The
// validation table shows that ended_clean true or schema 1 is rejected. Only the debug-incident
// profile gets a debug_window, with a null trigger_t that recovery may fill in.
Json manifestFor(const std::string& profile) {
    Json m = Json::object();
    m["schema_version"] = 2;
    m["capture_profile"] = profile;
    m["session_id"] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
    m["frame_count"] = 0;
    m["observed_frame_count"] = 0;
    m["duration_ms"] = 0;
    if (profile == cf::debugIncident)
        m["debug_window"] = Json{{"pre_ms", 15000}, {"post_ms", 15000}, {"trigger_t", nullptr},
                                 {"verbose_inference", false}, {"sim_state", false}};
    m["ended_clean"] = false;
    return m;
}

// A saved frame carries file, seq and jpeg_sha256. The validator requires these on saved frames
// and rejects them on any other decision.
Json savedFrame(std::int64_t t, std::int64_t id, std::int64_t seq, const std::string& jpeg) {
    return Json{{"t", t},      {"type", "frame"},     {"frame_id", id},
                {"decision", "saved"}, {"reason", "sampling_admitted"}, {"file", cf::frameFileName(id).toStdString()},
                {"seq", seq},  {"jpeg_sha256", digest(jpeg)}};
}

// An admitted but unsaved frame has no evidence fields. It can still be referenced by later
// inference and detect events through its frame_id.
Json frame(std::int64_t t, std::int64_t id, const char* decision = "inferred_unsaved") {
    return Json{{"t", t}, {"type", "frame"}, {"frame_id", id}, {"decision", decision}, {"reason", "sampling_interval"}};
}

// The mask path is always the one for prediction index 0 of the given frame. The digest is
// computed from the bytes that the caller also writes to disk.
Json maskRef(std::int64_t frameId, const std::string& bytes) {
    return Json{{"file", cf::maskFileName(frameId, 0).toStdString()}, {"encoding", "bitset_lsb_first"},
                {"width", 3}, {"height", 3}, {"sha256", digest(bytes)}};
}

// An inference event with one prediction. mask_ref is attached only when given, so the same helper
// covers events with and without mask evidence.
Json inference(std::int64_t t, std::int64_t id, std::optional<Json> mask = std::nullopt) {
    Json prediction{{"class", "cup"}, {"score", 0.5}, {"box", Json{{"x", 1.0}, {"y", 2.0}, {"w", 3.0}, {"h", 4.0}}}};
    if (mask) prediction["mask_ref"] = *mask;
    return Json{{"t", t},           {"type", "inference"},        {"frame_id", id},     {"start_t", t},
                {"end_t", t},       {"confidence_threshold", 0.5}, {"nms_iou_threshold", nullptr},
                {"timing_stats", Json::object()}, {"predictions", Json::array({prediction})}, {"error", nullptr}};
}

// A frame-scoped detect event. It needs an integer frame_id that names a frame already in the
// journal.
Json detect(std::int64_t t, std::int64_t id) {
    return Json{{"t", t}, {"type", "detect"}, {"frame_id", id}, {"label", "cup"}, {"color", "cup"}, {"slot", 0},
                {"x", 1.0}, {"y", 2.0}, {"score", 0.5}, {"w", 3.0}, {"h", 4.0}, {"accepted", true}};
}

// A record with no frame scope. The type defaults to "mark", and tests pass "state" for the
// opening record.
Json plain(std::int64_t t, const char* type = "mark") {
    return Json{{"t", t}, {"type", type}, {"label", "other"}, {"note", ""}};
}

// A valid interrupted session: a saved frame with an upper-case digest (allowed),
// an unsaved frame with an inference whose prediction has a mask, and its detect.
struct Partial {
    // Tests replace this with manifestFor(cf::debugIncident) when they need a debug window.
    Json manifest = manifestFor(cf::trainingCandidate);
    // Index order matters: the validation table edits records 0 to 4 by position (state, saved
    // frame 1, unsaved frame 2, its inference, its detect).
    std::vector<Json> records;
    // Maps relative paths inside the session folder to their bytes. writeTo puts each one on disk.
    std::map<std::string, std::string> files;

    // The timestamps run 0, 10, 20, 30, 30. The two equal 30s show that equal times pass the
    // monotonic check, while the "time goes back" case (t = 5 after 10) fails.
    Partial() {
        records.push_back(plain(0, "state"));
        Json first = savedFrame(10, 1, 1, jpeg1);
        // Upper-cases the frame digest. The valid case expects this to pass, whereas the mask
        // digest case with upper case expects a mismatch.
        first["jpeg_sha256"] = QString::fromStdString(first["jpeg_sha256"]).toUpper().toStdString();
        records.push_back(first);
        records.push_back(frame(20, 2));
        records.push_back(inference(30, 2, maskRef(2, mask2)));
        records.push_back(detect(30, 2));
        // Only frame 1 is saved, so only its JPEG exists. Frame 2 is unsaved, yet its mask file
        // must exist because its inference references it.
        files["frames/f000001.jpg"] = jpeg1;
        files["masks/f000002_p000.bin"] = mask2;
    }

    // frames/ is created even when files is empty, which is why recovered zips in the debug-window
    // test still hold a "frames/" entry.
    void writeTo(const fs::path& dir) const {
        fs::create_directories(dir / "frames");
        put(dir / "manifest.json", cf::encodeLine(manifest).toStdString());
        put(dir / "events.jsonl", lines(records));
        for (const auto& [name, bytes] : files) put(dir / name, bytes);
    }
};

// documents is declared before storage, so the temporary folder exists when storage is built from
// its path. The folder and everything under it is removed after each test.
class CaptureStorageTest : public ::testing::Test {
protected:
    QTemporaryDir documents;
    DefaultCaptureStorage storage{documents.path()};
    fs::path captures;

    // Each test starts with the captures folder created. Its path is cached as a std::filesystem
    // path for direct disk checks.
    void SetUp() override {
        await(storage.initialize());
        captures = storage.capturesPath().toStdString();
    }
    fs::path dir(const std::string& name) const { return captures / name; }
    // Returns nullopt for a valid partial session, otherwise the first problem message. allowTorn
    // defaults to true, so a cut-off last journal line is tolerated unless a test passes false.
    std::optional<QString> problemOf(const fs::path& d, bool allowTorn = true) const {
        return DefaultCaptureStorage::_validatePartial(d, allowTorn);
    }
};

// Checks that write replaces a file, append adds to it, and both create the subfolders they need
// (masks/ here).
TEST_F(CaptureStorageTest, InitializeCreatesCapturesFolderAndWritesReplaceOrAppend) {
    EXPECT_EQ(captures, fs::path(documents.path().toStdString()) / "captures");
    EXPECT_TRUE(fs::is_directory(captures));
    await(storage.createWorkingDirectory("s.partial"));
    EXPECT_TRUE(fs::is_directory(dir("s.partial/frames")));
    await(storage.write("s.partial", "manifest.json", "{\"a\":1}\n"));
    await(storage.write("s.partial", "manifest.json", "{}\n"));
    await(storage.append("s.partial", "events.jsonl", "one\n"));
    await(storage.append("s.partial", "events.jsonl", "two\n"));
    await(storage.write("s.partial", "masks/f000001_p000.bin", "xy"));
    EXPECT_EQ(read(dir("s.partial/manifest.json")), "{}\n");
    EXPECT_EQ(read(dir("s.partial/events.jsonl")), "one\ntwo\n");
    EXPECT_EQ(read(dir("s.partial/masks/f000001_p000.bin")), "xy");
    // A write into a folder that cannot be created fails rather than reporting success.
    put(dir("s.partial/blocker"), "file");
    // The file "blocker" sits where a folder is needed, so the append must fail through the
    // future.
    EXPECT_THROW(await(storage.append("s.partial", "blocker/events.jsonl", "x")), std::exception);
}

// Each case starts from a fresh Partial and changes one thing. The validator must then report
// exactly the listed message, or none for a valid case.
TEST_F(CaptureStorageTest, EveryValidationProblemWithItsFixture) {
    // Wraps an edit of the record at position i as a Partial edit, so table rows stay one line
    // long.
    auto record = [](std::size_t i, std::function<void(Json&)> change) {
        return [=](Partial& p) { change(p.records[i]); };
    };
    struct Case {
        const char* what;
        std::function<void(Partial&)> editRecords;
        std::function<void(const fs::path&)> editFiles;
        std::string problem;  // a trailing '*' matches a prefix
    } cases[] = {
        {"valid", nullptr, nullptr, ""},
        {"upper-case session id", [](Partial& p) { p.manifest["session_id"] = "3F2504E0-4F89-41D3-9A0C-0305E82C3301"; }, nullptr, ""},
        {"no journal", nullptr, [](const fs::path& d) { fs::remove(d / "events.jsonl"); }, "missing manifest.json or events.jsonl"},
        {"no manifest", nullptr, [](const fs::path& d) { fs::remove(d / "manifest.json"); }, "missing manifest.json or events.jsonl"},
        {"ended clean", [](Partial& p) { p.manifest["ended_clean"] = true; }, nullptr, "partial manifest is not an interrupted schema-v2 capture"},
        {"schema 1", [](Partial& p) { p.manifest["schema_version"] = 1; }, nullptr, "partial manifest is not an interrupted schema-v2 capture"},
        {"profile", [](Partial& p) { p.manifest["capture_profile"] = "holiday"; }, nullptr, "partial manifest has an invalid capture_profile"},
        {"session id", [](Partial& p) { p.manifest["session_id"] = "3f2504e0-4f89-61d3-9a0c-0305e82c3301"; }, nullptr, "partial manifest has an invalid session_id"},
        {"manifest not an object", nullptr, [](const fs::path& d) { put(d / "manifest.json", "[1]\n"); }, "partial validation failed: *"},
        {"damaged middle line", nullptr, [](const fs::path& d) { put(d / "events.jsonl", "{\"t\":0,\"type\":\"x\"}\n{\"t\":\n{\"t\":1,\"type\":\"x\"}\n"); }, "partial validation failed: *"},
        {"time goes back", record(2, [](Json& r) { r["t"] = 5; }), nullptr, "event timestamps are invalid or non-monotonic"},
        {"negative time", record(0, [](Json& r) { r["t"] = -1; }), nullptr, "event timestamps are invalid or non-monotonic"},
        {"real time", record(0, [](Json& r) { r["t"] = 0.0; }), nullptr, "event timestamps are invalid or non-monotonic"},
        {"empty type", record(0, [](Json& r) { r["type"] = ""; }), nullptr, "event types must be nonempty strings"},
        {"repeated frame id", record(2, [](Json& r) { r["frame_id"] = 1; }), nullptr, "frame identities are not unique and monotonic"},
        {"decision", record(2, [](Json& r) { r["decision"] = "kept"; }), nullptr, "frame has an invalid admission decision"},
        {"unsaved with seq", record(2, [](Json& r) { r["seq"] = 2; }), nullptr, "unsaved frame includes saved-frame evidence fields"},
        {"seq 0", record(1, [](Json& r) { r["seq"] = 0; }), nullptr, "saved frame has invalid file, sequence, or digest fields"},
        {"png", record(1, [](Json& r) { r["file"] = "frames/f000001.png"; }), nullptr, "saved frame has invalid file, sequence, or digest fields"},
        {"short digest", record(1, [](Json& r) { r["jpeg_sha256"] = "abc"; }), nullptr, "saved frame has invalid file, sequence, or digest fields"},
        {"file twice",
         [](Partial& p) {
             // Replaces unsaved frame 2 with a saved frame whose digest matches jpeg1 and whose
             // file points at frame 1's JPEG. Only the duplicate reference breaks a rule.
             Json again = savedFrame(20, 2, 2, jpeg1);
             again["file"] = "frames/f000001.jpg";
             p.records[2] = again;
         },
         nullptr, "saved frame file is referenced more than once"},
        {"escapes", record(1, [](Json& r) { r["file"] = "frames/f/../../../secret.jpg"; }), nullptr, "saved frame path escapes frames/"},
        {"missing frame", nullptr, [](const fs::path& d) { fs::remove(d / "frames/f000001.jpg"); }, "saved frame file is missing"},
        {"frame is a link",
         nullptr, [](const fs::path& d) {
             // The link target exists and holds the right bytes. The case expects "missing", so a
             // frame reached through a symlink does not count as present.
             put(d.parent_path() / "outside.jpg", jpeg1);
             fs::remove(d / "frames/f000001.jpg");
             fs::create_symlink(d.parent_path() / "outside.jpg", d / "frames/f000001.jpg");
         },
         "saved frame file is missing"},
        {"frame digest", nullptr, [](const fs::path& d) { put(d / "frames/f000001.jpg", "other"); }, "saved frame digest mismatch"},
        {"inference without frame id", record(3, [](Json& r) { r.erase("frame_id"); }), nullptr, "inference event is missing an integer frame_id"},
        {"detect with text frame id", record(4, [](Json& r) { r["frame_id"] = "2"; }), nullptr, "detect event is missing an integer frame_id"},
        {"unknown frame", record(4, [](Json& r) { r["frame_id"] = 9; }), nullptr, "frame-scoped event references an unknown frame_id"},
        {"mask encoding", record(3, [](Json& r) { r["predictions"][0]["mask_ref"]["encoding"] = "rle"; }), nullptr, "prediction has an invalid mask_ref"},
        {"mask width 0", record(3, [](Json& r) { r["predictions"][0]["mask_ref"]["width"] = 0; }), nullptr, "prediction has an invalid mask_ref"},
        {"mask missing", nullptr, [](const fs::path& d) { fs::remove(d / "masks/f000002_p000.bin"); }, "prediction mask file is missing or unsafe"},
        {"mask outside masks/", record(3, [](Json& r) { r["predictions"][0]["mask_ref"]["file"] = "masks/../frames/f000001.jpg"; }), nullptr, "prediction mask file is missing or unsafe"},
        {"mask size", record(3, [](Json& r) { r["predictions"][0]["mask_ref"]["width"] = 5; r["predictions"][0]["mask_ref"]["height"] = 5; }), nullptr, "prediction mask dimensions do not match its bytes"},
        {"mask huge", record(3, [](Json& r) { r["predictions"][0]["mask_ref"]["width"] = 1ll << 40; r["predictions"][0]["mask_ref"]["height"] = 1ll << 40; }), nullptr, "prediction mask dimensions do not match its bytes"},
        {"mask digest upper case", record(3, [](Json& r) { r["predictions"][0]["mask_ref"]["sha256"] = QString::fromStdString(digest(mask2)).toUpper().toStdString(); }), nullptr, "prediction mask digest mismatch"},
    };
    // A separate numbered folder per case keeps one case's leftovers from affecting the next.
    int n = 0;
    for (const Case& c : cases) {
        const fs::path d = dir("case" + std::to_string(n++) + ".partial");
        Partial p;
        // Record edits go in before writing. File edits run afterwards, on the written folder.
        if (c.editRecords) c.editRecords(p);
        p.writeTo(d);
        if (c.editFiles) c.editFiles(d);
        const auto problem = problemOf(d);
        // An empty expectation means valid. Any unexpected problem is printed next to the case
        // name.
        if (c.problem.empty()) {
            EXPECT_EQ(problem, std::nullopt) << c.what << ": " << problem.value_or("").toStdString();
        } else if (c.problem.back() == '*') {
            // ASSERT here ends the whole test on the first case with no problem, since all cases
            // share one test body.
            ASSERT_TRUE(problem) << c.what;
            EXPECT_TRUE(problem->startsWith(QString::fromStdString(c.problem.substr(0, c.problem.size() - 1))))
                << c.what << ": " << problem->toStdString();
            // The expected text still holds its '*', so this demands at least two characters after
            // the prefix. "partial validation failed: *" is 28 long, so the message must be 29 or
            // longer.
            EXPECT_GT(problem->size(), qsizetype(c.problem.size())) << c.what;
        } else {
            EXPECT_EQ(problem.value_or("(none)").toStdString(), c.problem) << c.what;
        }
    }
}

// Cuts the last record at every byte offset from 0 to its full length. Tolerant reading must keep
// the three earlier records whatever the cut.
TEST(CaptureJournal, TornLastRecordAtEveryByteOffsetKeepsEarlierRecords) {
    const std::vector<Json> earlier = {plain(0, "state"), frame(5, 1), plain(7)};
    const std::string head = lines(earlier);
    const std::string last = cf::encodeLine(inference(9, 1)).toStdString();
    for (std::size_t cut = 0; cut <= last.size(); ++cut) {
        const QByteArray bytes = QByteArray::fromStdString(head + last.substr(0, cut));
        const auto tolerant = DefaultCaptureStorage::_readJournal(bytes, true);
        // Without its line feed the last object is still whole.
        const bool whole = cut + 1 >= last.size();
        ASSERT_EQ(tolerant.records.size(), earlier.size() + (whole ? 1 : 0)) << cut;
        for (std::size_t i = 0; i < earlier.size(); ++i) EXPECT_EQ(tolerant.records[i], earlier[i]) << cut;
        // A torn tail is flagged only when some bytes of the last record remain and they do not
        // form a whole object.
        EXPECT_EQ(tolerant.tornTrailing, cut > 0 && !whole) << cut;
        // Strict reading rejects the torn cases. In every other case the plain decoder returns the
        // same records as the tolerant reader.
        if (cut > 0 && !whole)
            EXPECT_THROW(DefaultCaptureStorage::_readJournal(bytes, false), std::exception) << cut;
        else
            EXPECT_EQ(DefaultCaptureStorage::_decodeJournal(bytes), tolerant.records) << cut;
    }
}

// CRLF, a lone CR and LF each end a line. Blank and whitespace-only lines are skipped, and
// trailing whitespace after the last record is not a torn record. A non-object line, damage before
// the last line, or invalid UTF-8 throws even in tolerant mode.
TEST(CaptureJournal, LineEndingsBlankLinesAndDamage) {
    struct Case {
        const char* bytes;
        // Not checked for rows that are expected to throw.
        std::size_t records;  // or throws when allowTorn does not help
        bool throwsTolerant;
    } cases[] = {
        {"{\"t\":0}\r\n{\"t\":1}\r{\"t\":2}\n", 3, false},
        {"\n  \n{\"t\":0}\n\t\n", 1, false},
        {"{\"t\":0}\n  ", 1, false},
        {"", 0, false},
        {"{\"t\":0}\n[1]\n", 0, true},         // a line that is not an object
        {"{\"t\":\n{\"t\":1}\n", 0, true},     // damage before the last line
        {"{\"t\":\"\xff\"}\n", 0, true},        // not UTF-8
    };
    for (const Case& c : cases) {
        const QByteArray bytes(c.bytes);
        if (c.throwsTolerant) {
            EXPECT_THROW(DefaultCaptureStorage::_readJournal(bytes, true), std::exception) << c.bytes;
        } else {
            EXPECT_EQ(DefaultCaptureStorage::_readJournal(bytes, true).records.size(), c.records) << c.bytes;
        }
    }
}

// Accepts a path only when it is relative, begins with the named folder as a whole component, and
// stays inside it after "." and ".." are resolved. "framesX" fails the component test, and
// "frames/../manifest.json" fails containment.
TEST(CaptureEvidencePath, StaysInsideItsFolder) {
    const fs::path d = "/data/s.partial";
    struct Case {
        const char* path;
        const char* folder;
        const char* file;  // nullptr: no file
    } cases[] = {
        {"frames/f000001.jpg", "frames", "/data/s.partial/frames/f000001.jpg"},
        {"frames/./f1.jpg", "frames", "/data/s.partial/frames/f1.jpg"},
        {"frames/../manifest.json", "frames", nullptr},
        {"/data/s.partial/frames/f1.jpg", "frames", nullptr},
        {"masks/f1_p000.bin", "frames", nullptr},
        {"masks/f1_p000.bin", "masks", "/data/s.partial/masks/f1_p000.bin"},
        {"framesX/f1.jpg", "frames", nullptr},
    };
    for (const Case& c : cases) {
        // Returns the joined absolute path inside the session folder, or nullopt when the path is
        // refused.
        const auto file = DefaultCaptureStorage::_evidenceFile(d, c.path, c.folder);
        if (c.file)
            EXPECT_EQ(file, fs::path(c.file)) << c.path;
        else
            EXPECT_EQ(file, std::nullopt) << c.path;
    }
}

TEST_F(CaptureStorageTest, ListingValidatesSortsAndReadsProfilesOffTheUiThread) {
    // A storage whose root was never initialized lists nothing rather than failing.
    EXPECT_TRUE(await(DefaultCaptureStorage(documents.path() + "/elsewhere").listSessions()).empty());

    Partial valid;
    valid.writeTo(dir("lumenvole-capture-v2-macos-20260101T000000Z-aaaaaaaa.partial"));
    Partial torn;
    // Session b gets a torn tail with no line feed. It is still expected to list as valid, with
    // its debug_incident profile.
    torn.manifest["capture_profile"] = cf::debugIncident;
    torn.writeTo(dir("lumenvole-capture-v2-macos-20260102T000000Z-bbbbbbbb.partial"));
    std::ofstream(dir("lumenvole-capture-v2-macos-20260102T000000Z-bbbbbbbb.partial/events.jsonl"), std::ios::app)
        << "{\"t\":40,\"ty";
    // Setting ended_clean is overwritten by the unparseable manifest below, so session c is
    // expected to fail with a parse-level message.
    Partial broken;
    broken.manifest["ended_clean"] = true;
    broken.writeTo(dir("lumenvole-capture-v2-macos-20260103T000000Z-cccccccc.partial"));
    put(dir("lumenvole-capture-v2-macos-20260103T000000Z-cccccccc.partial/manifest.json"), "not json");
    Partial finished;
    finished.writeTo(dir("done.partial"));
    // The zip is built from a valid session and the source folder is then removed, so the zip is
    // the only trace of that session.
    cf::writeSessionZip(dir("done.partial"), dir("lumenvole-capture-v2-macos-20251231T000000Z-dddddddd.zip"));
    fs::remove_all(dir("done.partial"));
    // A stray text file, a plain folder and a symlinked .partial folder are expected to be absent
    // from the listing.
    put(dir("notes.txt"), "x");
    put(dir("broken.zip"), "not a zip");
    fs::create_directories(dir("folder"));
    fs::create_directory_symlink(dir("lumenvole-capture-v2-macos-20260101T000000Z-aaaaaaaa.partial"), dir("z.partial"));

    const auto future = storage.listSessions();
    // The result comes back through the UI thread's event loop, never inline.
    EXPECT_FALSE(future.isFinished());
    const std::vector<CaptureSessionInfo> sessions = await(future);
    ASSERT_FALSE(sessions.empty());
    // The parse failure's detail text varies, so it is read from the result and only its prefix is
    // checked.
    const QString damage = sessions[0].problem.value_or("");
    EXPECT_TRUE(damage.startsWith("partial validation failed: ")) << damage.toStdString();

    // The expected size of a partial session is the sum of its regular files, matching what the
    // listing reports.
    auto sizeOf = [&](const std::string& name) {
        std::int64_t total = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir(name)))
            if (e.is_regular_file()) total += std::int64_t(e.file_size());
        return total;
    };
    const std::string a = "lumenvole-capture-v2-macos-20260101T000000Z-aaaaaaaa.partial";
    const std::string b = "lumenvole-capture-v2-macos-20260102T000000Z-bbbbbbbb.partial";
    const std::string c = "lumenvole-capture-v2-macos-20260103T000000Z-cccccccc.partial";
    const std::string zip = "lumenvole-capture-v2-macos-20251231T000000Z-dddddddd.zip";
    // Expected order is descending by name: c, b, a, the built zip, then broken.zip. broken.zip is
    // still expected as a non-partial valid entry of 9 bytes with no profile.
    const std::vector<CaptureSessionInfo> expected = {
        {QString::fromStdString(c), sizeOf(c), true, false,
         damage, std::nullopt},
        {QString::fromStdString(b), sizeOf(b), true, true, std::nullopt, QStringLiteral("debug_incident")},
        {QString::fromStdString(a), sizeOf(a), true, true, std::nullopt, QStringLiteral("training_candidate")},
        {QString::fromStdString(zip), std::int64_t(fs::file_size(dir(zip))), false, true, std::nullopt,
         QStringLiteral("training_candidate")},
        {"broken.zip", 9, false, true, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(sessions, expected);
}

// The future is still expected to settle, with a full result, after the storage that issued it has
// been destroyed.
TEST_F(CaptureStorageTest, ListingOutlivesTheStorageThatStartedIt) {
    Partial p;
    p.writeTo(dir("a.partial"));
    lv::UiFuture<std::vector<CaptureSessionInfo>> future;
    {
        DefaultCaptureStorage shortLived{documents.path()};
        await(shortLived.initialize());
        future = shortLived.listSessions();
    }
    const std::vector<CaptureSessionInfo> sessions = await(future);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].name, "a.partial");
    EXPECT_TRUE(sessions[0].isValid);
}

// Window start 1000. The state at 0, frame 1 at 100 and the mark at 300 fall before it and are
// dropped. Frame 2 at 200 is kept because its inference and detect at 1100 lie inside the window.
// Frame 3 at 1000 is kept.
TEST_F(CaptureStorageTest, TrimKeepsTheWindowAndFramesWithEvidenceInIt) {
    Partial p;
    p.records = {plain(0, "state"),
                 savedFrame(100, 1, 1, jpeg1),  // before the window, no evidence inside it: dropped
                 savedFrame(200, 2, 2, jpeg2),  // before the window, but its inference lands inside it
                 plain(300),
                 savedFrame(1000, 3, 3, jpeg3),
                 inference(1100, 2, maskRef(2, mask2)),
                 detect(1100, 2),
                 plain(1200)};
    p.files = {{"frames/f000001.jpg", jpeg1},
               {"frames/f000002.jpg", jpeg2},
               {"frames/f000003.jpg", jpeg3},
               {"masks/f000002_p000.bin", mask2}};
    const fs::path d = dir("s.partial");
    p.writeTo(d);
    // A file no record references is expected to be deleted by the trim.
    put(d / "frames/stray.jpg", "stray");

    const lv::CaptureTrimResult result = await(storage.trimWorkingWindow("s.partial", 1000));

    const std::string journal = lines({savedFrame(200, 2, 2, jpeg2), savedFrame(1000, 3, 3, jpeg3),
                                       inference(1100, 2, maskRef(2, mask2)), detect(1100, 2), plain(1200)});
    EXPECT_EQ(read(d / "events.jsonl"), journal);
    EXPECT_FALSE(fs::exists(d / "frames/f000001.jpg"));
    EXPECT_FALSE(fs::exists(d / "frames/stray.jpg"));
    EXPECT_TRUE(fs::exists(d / "frames/f000002.jpg"));
    EXPECT_TRUE(fs::exists(d / "frames/f000003.jpg"));
    EXPECT_TRUE(fs::exists(d / "masks/f000002_p000.bin"));
    // bytes counts the journal and the kept evidence files, not the manifest.
    EXPECT_EQ(result.bytes, std::int64_t(journal.size() + jpeg2.size() + jpeg3.size() + mask2.size()));
    EXPECT_EQ(result.frameCount, 2);
    EXPECT_EQ(result.observedFrameCount, 2);
    EXPECT_EQ(result.frameIds, (std::set<std::int64_t>{2, 3}));
    const Json manifest = Json::parse(read(d / "manifest.json"));
    EXPECT_EQ(manifest["frame_count"], 2);
    EXPECT_EQ(manifest["observed_frame_count"], 2);
    // duration_ms is the last kept t (1200), not the span from the first kept record (1200 - 200 =
    // 1000).
    EXPECT_EQ(manifest["duration_ms"], 1200);
    // After trimming, the session must pass strict validation, with no torn tail allowed.
    EXPECT_EQ(problemOf(d, false), std::nullopt);

    // A retained frame survives a later window; a window after the last record empties everything.
    EXPECT_EQ(await(storage.trimWorkingWindow("s.partial", 1150, {3})).frameIds, (std::set<std::int64_t>{3}));
    // Window 5000 is past the last record (1200), so the journal, frames and masks end up empty.
    // The manifest keeps its schema and resets its counters to zero.
    const lv::CaptureTrimResult empty = await(storage.trimWorkingWindow("s.partial", 5000));
    EXPECT_EQ(read(d / "events.jsonl"), "");
    EXPECT_TRUE(fs::is_empty(d / "frames"));
    EXPECT_TRUE(fs::is_empty(d / "masks"));
    EXPECT_EQ(empty.bytes, 0);
    const Json emptied = Json::parse(read(d / "manifest.json"));
    EXPECT_EQ(emptied["frame_count"], 0);
    EXPECT_EQ(emptied["observed_frame_count"], 0);
    EXPECT_EQ(emptied["duration_ms"], 0);
    EXPECT_EQ(emptied["schema_version"], 2);

    // Trimming a session that does not exist returns an empty result rather than an error.
    const lv::CaptureTrimResult none = await(storage.trimWorkingWindow("nothing.partial", 0));
    EXPECT_EQ(none.bytes, 0);
    EXPECT_TRUE(none.frameIds.empty());
    // Trimming does not tolerate a torn tail the way listing does. The same cut-off journal makes
    // it throw.
    put(d / "events.jsonl", "{\"t\":0}\n{\"t\":");
    EXPECT_THROW(await(storage.trimWorkingWindow("s.partial", 0)), std::exception);
}

// Maps each entry name to its bytes, with directory entries mapping to empty data. An unreadable
// archive yields an empty map, so later .at calls fail loudly.
std::map<std::string, std::string> zipContents(const fs::path& zipPath) {
    std::map<std::string, std::string> out;
    int code = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const std::string name = zip_get_name(archive, zip_uint64_t(i), 0);
        out[name] = cf::readZipEntry(zipPath, name).value_or(QByteArray()).toStdString();
    }
    // The archive was opened read-only, so it is discarded rather than closed with changes.
    zip_discard(archive);
    return out;
}

// Each case ends with a torn record at 31000, which recovery must drop before trimming the debug
// window and zipping.
TEST_F(CaptureStorageTest, RecoverDropsTornTailTrimsDebugWindowAndZips) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> triggerRecordT;
        Json preMs;
        std::vector<std::int64_t> keptTimes;
        Json triggerT;  // in the zipped manifest
    } cases[] = {
        {"no trigger, default window before the last record", std::nullopt, nullptr, {20000, 30000}, nullptr},
        {"trigger record and its pre window", 20000, 6000, {20000, 20000, 30000}, 20000},
    };
    for (const Case& c : cases) {
        const std::string name = "lumenvole-capture-v2-macos-20260101T000000Z-aaaaaaaa";
        Partial p;
        p.manifest = manifestFor(cf::debugIncident);
        // A null preMs in the table means the key is removed, so the default length applies.
        if (!c.preMs.is_null()) p.manifest["debug_window"]["pre_ms"] = c.preMs;
        else p.manifest["debug_window"].erase("pre_ms");
        p.records = {plain(0, "state"), plain(10000)};
        if (c.triggerRecordT) p.records.push_back(Json{{"t", 13000}, {"type", "mark"}, {"label", "x"}, {"note", ""}});
        p.records.push_back(plain(20000));
        if (c.triggerRecordT)
            p.records.push_back(Json{{"t", *c.triggerRecordT}, {"type", "incident_trigger"}, {"trigger", "operator_mark"}});
        p.records.push_back(plain(30000));
        p.files.clear();
        p.writeTo(dir(name + ".partial"));
        // Appends a record cut off mid-key, with no line feed.
        std::ofstream(dir(name + ".partial/events.jsonl"), std::ios::app) << "{\"t\":31000,\"type\":\"ma";

        await(storage.recoverSession(QString::fromStdString(name + ".partial")));

        // A successful recovery removes the partial folder once the zip exists.
        EXPECT_FALSE(fs::exists(dir(name + ".partial"))) << c.what;
        const auto entries = zipContents(dir(name + ".zip"));
        std::vector<std::string> names;
        for (const auto& [entry, bytes] : entries) names.push_back(entry);
        // The map iterates in sorted name order. With no files, only the journal, the empty
        // frames/ folder and the manifest are packed.
        EXPECT_EQ(names, (std::vector<std::string>{"events.jsonl", "frames/", "manifest.json"})) << c.what;
        const auto records = DefaultCaptureStorage::_decodeJournal(QByteArray::fromStdString(entries.at("events.jsonl")));
        std::vector<std::int64_t> times;
        for (const Json& r : records) times.push_back(r["t"]);
        EXPECT_EQ(times, c.keptTimes) << c.what;
        const Json manifest = Json::parse(entries.at("manifest.json"));
        EXPECT_EQ(manifest["ended_clean"], false) << c.what;
        EXPECT_EQ(manifest["debug_window"]["trigger_t"], c.triggerT) << c.what;
        // Duration follows the last kept record (30000), not the dropped torn record at 31000.
        EXPECT_EQ(manifest["duration_ms"], 30000) << c.what;
        fs::remove(dir(name + ".zip"));
    }
}

// The invalid decision makes recovery throw CaptureFormatError with the validator's message. The
// working folder is left as it was and no zip appears.
TEST_F(CaptureStorageTest, RecoverRefusesInvalidSessionsAndIgnoresOtherNames) {
    Partial p;
    p.records[2]["decision"] = "kept";
    p.writeTo(dir("bad.partial"));
    try {
        await(storage.recoverSession("bad.partial"));
        ADD_FAILURE() << "recovered an invalid session";
    } catch (const lv::CaptureFormatError& error) {
        EXPECT_STREQ(error.what(), "frame has an invalid admission decision");
    }
    EXPECT_TRUE(fs::exists(dir("bad.partial/events.jsonl")));
    EXPECT_FALSE(fs::exists(dir("bad.zip")));

    Partial good;
    good.writeTo(dir("good.partial"));
    // Names with a path part or without the .partial suffix are ignored without error.
    // good.partial stays until it is named exactly.
    for (const char* name : {"../good.partial", "good", "good.zip", "sub/good.partial"})
        await(storage.recoverSession(name));
    EXPECT_TRUE(fs::exists(dir("good.partial")));
    await(storage.recoverSession("good.partial"));
    EXPECT_FALSE(fs::exists(dir("good.partial")));
    // The recovered zip holds each saved frame and mask with its original bytes.
    EXPECT_EQ(zipContents(dir("good.zip")).at("frames/f000001.jpg"), jpeg1);
    EXPECT_EQ(zipContents(dir("good.zip")).at("masks/f000002_p000.bin"), mask2);
}

// Only a bare name of an existing session in the captures folder is deleted. Traversal, other
// suffixes, missing names, empty names and ".." are ignored without error, even "frames/../b.zip",
// which would resolve to b.zip.
TEST_F(CaptureStorageTest, DeleteOnlyBareSessionNames) {
    Partial p;
    p.writeTo(dir("a.partial"));
    put(dir("b.zip"), "zip");
    put(dir("notes.txt"), "keep");
    put(documents.path().toStdString() + "/x.zip", "keep");
    for (const char* name : {"../x.zip", "notes.txt", "missing.zip", "", "..", "frames/../b.zip"})
        await(storage.deleteSession(name));
    EXPECT_TRUE(fs::exists(documents.path().toStdString() + "/x.zip"));
    EXPECT_TRUE(fs::exists(dir("notes.txt")));
    EXPECT_TRUE(fs::exists(dir("b.zip")));
    await(storage.deleteSession("b.zip"));
    await(storage.deleteSession("a.partial"));
    EXPECT_FALSE(fs::exists(dir("b.zip")));
    EXPECT_FALSE(fs::exists(dir("a.partial")));
}

// Returns entry names in archive order, unlike zipContents, which sorts them. This lets a test
// check the order in which files are packed.
std::vector<std::string> zipEntries(const fs::path& path) {
    std::vector<std::string> names;
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.push_back(zip_get_name(archive, i, 0));
    zip_discard(archive);
    return names;
}

// All calls are issued before any is awaited. Each runs after the one before it in the order
// asked.
TEST_F(CaptureStorageTest, OperationsRunOneAfterAnotherOffTheUiThreadInTheOrderAsked) {
    // Asked for all at once, without waiting: each still runs after the one
    // before it, and none has settled by the time the call returns.
    std::vector<lv::UiFuture<void>> steps;
    steps.push_back(storage.createWorkingDirectory("s.partial"));
    Partial p;
    steps.push_back(storage.write("s.partial", "manifest.json", cf::encodeLine(p.manifest)));
    for (const Json& record : p.records) steps.push_back(storage.append("s.partial", "events.jsonl", cf::encodeLine(record)));
    for (const auto& [name, bytes] : p.files)
        steps.push_back(storage.write("s.partial", QString::fromStdString(name), QByteArray::fromStdString(bytes)));
    // This listing is queued after every write but before the zip, so it sees one valid s.partial.
    // The second listing, queued after the zip, sees only s.zip.
    const auto listed = storage.listSessions();
    steps.push_back(storage.zipAndDelete("s.partial", "s.zip"));
    const auto relisted = storage.listSessions();
    for (const auto& step : steps) EXPECT_FALSE(step.isFinished());
    EXPECT_FALSE(listed.isFinished());

    const std::vector<CaptureSessionInfo> before = await(listed);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].name, "s.partial");
    EXPECT_TRUE(before[0].isValid) << before[0].problem.value_or("").toStdString();
    const std::vector<CaptureSessionInfo> after = await(relisted);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "s.zip");
    // Every queued step is expected to have settled with a value, not an error.
    for (const auto& step : steps) EXPECT_TRUE(step.hasValue());
    const auto journal = cf::readZipEntry(dir("s.zip"), "events.jsonl");
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->toStdString(), lines(p.records));
}

// Initialization removes files in the captures folder whose names end in ".zip.tmp". A longer name
// that merely contains it is kept.
TEST_F(CaptureStorageTest, CrashLeftoversAreClearedAtStartAndNeverPacked) {
    // A zip cut short beside its final name goes at start-up; real sessions stay.
    put(dir("old.zip.tmp"), "PK half");
    put(dir("done.zip.tmp.notes"), "not a leftover");
    Partial p;
    p.writeTo(dir("s.partial"));
    // A manifest replaced when the application died: its temporary copy is no evidence.
    put(dir("s.partial/manifest.json.tmp"), "{\"schema_version\":2");
    put(dir("s.partial/events.jsonl.tmp"), "{\"t\":0");
    DefaultCaptureStorage restarted{documents.path()};
    await(restarted.initialize());
    EXPECT_FALSE(fs::exists(dir("old.zip.tmp")));
    EXPECT_TRUE(fs::exists(dir("done.zip.tmp.notes")));
    EXPECT_TRUE(fs::exists(dir("s.partial/manifest.json")));

    await(restarted.recoverSession("s.partial"));
    const std::vector<std::string> entries = zipEntries(dir("s.zip"));
    EXPECT_EQ(entries, (std::vector<std::string>{"manifest.json", "events.jsonl", "frames/", "frames/f000001.jpg",
                                                 "masks/", "masks/f000002_p000.bin"}));
}

// One session that cannot be read becomes an invalid entry with an "unreadable" problem, and the
// other two are still listed in descending name order.
TEST_F(CaptureStorageTest, OneUnreadableSessionDoesNotHideTheOthers) {
    Partial p;
    p.writeTo(dir("a.partial"));
    p.writeTo(dir("b.partial"));
    // A link that loops on itself cannot be looked at, not even by an administrator.
    fs::create_symlink("loop", dir("b.partial/frames/loop"));
    put(dir("c.zip"), "not a zip");
    const std::vector<CaptureSessionInfo> sessions = await(storage.listSessions());
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].name, "c.zip");
    EXPECT_EQ(sessions[1].name, "b.partial");
    EXPECT_TRUE(sessions[1].isPartial);
    EXPECT_FALSE(sessions[1].isValid);
    EXPECT_TRUE(sessions[1].problem && sessions[1].problem->startsWith("session is unreadable: "))
        << sessions[1].problem.value_or("").toStdString();
    EXPECT_EQ(sessions[2].name, "a.partial");
    EXPECT_TRUE(sessions[2].isValid);
}

// Sessions a crash or another program left behind, shaped to trip recovery:
// none may crash it, and none may cost the frames it keeps.
TEST_F(CaptureStorageTest, RecoveryTakesHostileRecordsWithoutCrashingOrLosingFrames) {
    // A saved frame named the long way round is the same file; the trim must not delete it.
    Partial roundabout;
    // Resolves to frames/f000001.jpg. If the trim compared raw strings, it would treat the real
    // file as unreferenced and delete it.
    roundabout.records[1]["file"] = "frames/f000001.jpg/../f000001.jpg";
    roundabout.writeTo(dir("roundabout.partial"));
    await(storage.recoverSession("roundabout.partial"));
    EXPECT_EQ(zipContents(dir("roundabout.zip")).at("frames/f000001.jpg"), jpeg1);

    // A record nested far deeper than any the recorder writes is refused, not walked.
    Partial deep;
    deep.writeTo(dir("deep.partial"));
    // 200000 opening and closing brackets in one appended record, with a line feed so it is not a
    // torn tail.
    std::ofstream(dir("deep.partial/events.jsonl"), std::ios::app)
        << "{\"t\":40,\"type\":\"mark\",\"x\":" << std::string(200000, '[') << std::string(200000, ']') << "}\n";
    // Validation reports the depth limit as a parse-level failure. Recovery refuses the session
    // and leaves its frame on disk.
    EXPECT_EQ(problemOf(dir("deep.partial")), QStringLiteral("partial validation failed: journal line is nested too deeply"));
    EXPECT_THROW(await(storage.recoverSession("deep.partial")), lv::CaptureFormatError);
    EXPECT_TRUE(fs::exists(dir("deep.partial/frames/f000001.jpg")));

    // Window lengths at the ends of the integer range keep the arithmetic defined.
    for (const std::int64_t preMs : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(preMs);
        Partial incident;
        incident.manifest = manifestFor(cf::debugIncident);
        incident.manifest["debug_window"]["pre_ms"] = preMs;
        incident.manifest["debug_window"]["trigger_t"] = std::numeric_limits<std::int64_t>::min() + 5;
        incident.writeTo(dir("window.partial"));
        await(storage.recoverSession("window.partial"));
        EXPECT_EQ(zipContents(dir("window.zip")).at("frames/f000001.jpg"), jpeg1);
        // Each loop reuses the same session name, so the zip is removed before the next run writes
        // the folder again.
        fs::remove(dir("window.zip"));
    }
}

}  // namespace
