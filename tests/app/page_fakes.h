#pragma once

#include <QFileInfo>

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <ostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/pages/designbrain_page_state.h"
#include "app/services/designbrain_services.h"
#include "app/services/native_engine_services.h"
#include "robot/robot_client.h"
#include "robot/transport/robot_transport.h"
#include "native/memory_allocator.h"
#include "core/foundation/frame_scheduler.h"
#include "tests/support/fake_clock.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace lvtest {

using namespace lv;

// Engine buffers still allocated, counted from when the test began (a page of
// an earlier test may still be draining). Every engine buffer, real or fake,
// comes from the utilities' allocator.
struct EngineBufferCount {
    static constexpr int kBlocks = EngineBuffers::kBlockCount;
    int baseline = MemoryAllocator::utilities().liveBlocks();
    int operator()() const { return MemoryAllocator::utilities().liveBlocks() - baseline; }
};

// One ordered record of what the page asked of its services.
struct CallLog {
    QStringList calls;
    void add(const QString& call) { calls << call; }
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
    int indexOf(const QString& call) const { return static_cast<int>(calls.indexOf(call)); }
};

class RecordingSubscription final : public Subscription {
public:
    RecordingSubscription(std::shared_ptr<CallLog> log, QString name) : log_(std::move(log)), name_(std::move(name)) {}
    void pause() override { log_->add(name_ + ".pause"); }
    UiFuture<void> cancel() override {
        log_->add(name_ + ".cancel");
        return readyFuture();
    }

private:
    std::shared_ptr<CallLog> log_;
    QString name_;
};

class RecordingHost final : public HostPlatform, public DesignBrainWindowGateway {
public:
    RecordingHost(std::shared_ptr<CallLog> log, QString documents) : log_(std::move(log)), documents_(std::move(documents)) {}
    void addLifecycleObserver(AppLifecycleObserver* o) override { log_->add("host.addLifecycleObserver"), observer = o; }
    void removeLifecycleObserver(AppLifecycleObserver*) override { log_->add("host.removeLifecycleObserver"), observer = nullptr; }
    int addGlobalPointerRoute(PointerRoute) override { return log_->add("host.addGlobalPointerRoute"), 7; }
    void removeGlobalPointerRoute(int id) override { log_->add(QStringLiteral("host.removeGlobalPointerRoute %1").arg(id)); }
    int addKeyHandler(KeyHandler handler) override {
        log_->add("host.addKeyHandler");
        keyHandlers[++lastKeyHandler_] = std::move(handler);
        return lastKeyHandler_;
    }
    void removeKeyHandler(int id) override { log_->add("host.removeKeyHandler"), keyHandlers.erase(id); }
    // Hands a key event to every handler, as the keyboard would.
    bool pressKey(const QKeyEvent& event) {
        bool consumed = false;
        for (const auto& [id, handler] : std::map(keyHandlers)) consumed = handler(event) || consumed;
        return consumed;
    }
    DesignBrainWindowGateway& windowGateway() override { return *this; }
    void addListener(WindowListener* l) override { log_->add("window.addListener"), windowListener = l; }
    void removeListener(WindowListener*) override { log_->add("window.removeListener"), windowListener = nullptr; }
    void setWindowSize(double w, double h) override { log_->add(QStringLiteral("host.setWindowSize %1x%2").arg(w).arg(h)); }
    UiFuture<QString> documentsDirectory() override { return log_->add("host.documentsDirectory"), readyFuture(documents_); }
    UiFuture<PackageInfo> packageInfo() override {
        log_->add("host.packageInfo");
        return readyFuture(PackageInfo{"LumenVole", "1.0.0", "1"});
    }
    void registerFileOpenCallback(FileOpenCallback cb, FileOpenFailureCallback onFailure) override {
        log_->add("host.registerFileOpenCallback"), fileOpen = cb, fileOpenFailure = onFailure;
    }
    void unregisterFileOpenCallback() override {
        log_->add("host.unregisterFileOpenCallback"), fileOpen = nullptr, fileOpenFailure = nullptr;
    }
    // Hands the page a file that lies in the brains' folder already, as the channel would.
    void openFile(const QString& name, const QString& path) const {
        fileOpen(IncomingBrainFile{QFileInfo(path).fileName(), [name, path] { return std::optional(TakenBrainFile{name, path}); }});
    }

    AppLifecycleObserver* observer = nullptr;
    WindowListener* windowListener = nullptr;
    std::map<int, KeyHandler> keyHandlers;
    FileOpenCallback fileOpen;
    FileOpenFailureCallback fileOpenFailure;

private:
    std::shared_ptr<CallLog> log_;
    QString documents_;
    int lastKeyHandler_ = 0;
};

class RecordingNativec final : public NativeEngine {
public:
    explicit RecordingNativec(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    int stopThreadProcess() override { return log_->add("nativec.stopThreadProcess"), 0; }
    bool stopThreadProcessBounded() override { return log_->add("nativec.stopThreadProcessBounded"), *stopsInTime; }
    void suppressSimulationCallbacks() override { log_->add("nativec.suppressSimulationCallbacks"); }
    std::int32_t queueEngineMutation(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, double) override { return 0; }
    std::optional<std::int64_t> runRevision() const override { return std::nullopt; }
    UiFuture<void> closeSimulationCallbackWhenDrained() override {
        return log_->add("nativec.closeSimulationCallbackWhenDrained"), readyFuture();
    }
    void detachBuffers() override { log_->add("nativec.detachBuffers"); }
    std::int32_t requestEngineSuspend() override { return log_->add("nativec.requestEngineSuspend"), 0; }
    std::int32_t resumeEngine() override { return log_->add("nativec.resumeEngine"), 0; }
    bool isEngineParked() const override { return *parks; }
    void changeIdxSelected(int neuron) override { log_->add(QStringLiteral("nativec.changeIdxSelected %1").arg(neuron)); }
    void changeIdxSelected2(int neuron) override {
        log_->add(QStringLiteral("nativec.changeIdxSelected2 %1").arg(neuron));
    }

    // Shared by every binding of one harness, so a test can let a stuck run stop.
    std::shared_ptr<bool> stopsInTime = std::make_shared<bool>(true);
    // Whether the engine reports itself parked once asked to suspend.
    std::shared_ptr<bool> parks = std::make_shared<bool>(true);

private:
    std::shared_ptr<CallLog> log_;
};

// Engine memory from the real allocator whose allocation or bind can be made
// to fail; it lends nothing to a native side.
class RecordingEngineMemory final : public EngineMemory {
public:
    explicit RecordingEngineMemory(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    void initMemoryAllocation(int neuronCount) override;
    void bind(NativeEngine& nativec, const Binding& binding) override;
    bool hasViews() const override { return bound_; }
    ColourDetectorBuffers colourDetectorBuffers() const override;
    InputViews inputViews() const override;
    std::function<void()> takeRelease() override;
    int failAllocationAt = -1;
    bool failBind = false;

private:
    // Freed when dropped, so a release that never runs leaks nothing.
    struct Blocks {
        std::vector<void*> blocks;
        ~Blocks() { free(); }
        void free() {
            for (void* block : blocks) MemoryAllocator::utilities().free(block);
            blocks.clear();
        }
    };
    static constexpr int kBlockDoubles = EngineBuffers::kCapacity;
    double* block(int index) const { return static_cast<double*>(blocks_->blocks[index]); }

    std::shared_ptr<CallLog> log_;
    std::shared_ptr<Blocks> blocks_ = std::make_shared<Blocks>();
    bool bound_ = false;
};

// Another engine memory (the real one, as a rule) with a look at the native
// side taken at the moment the page's release action frees the buffers.
class ObservedEngineMemory final : public EngineMemory {
public:
    struct AtFree {
        bool released = false;
        bool engineRetired = false;
        bool engineHoldsBuffers = true;
        bool colourFinderHoldsBuffers = true;
        int liveBlocks = 0;
    };

    ObservedEngineMemory(std::shared_ptr<EngineMemory> inner, std::shared_ptr<AtFree> atFree)
        : inner_(std::move(inner)), atFree_(std::move(atFree)) {}
    void initMemoryAllocation(int neuronCount) override { inner_->initMemoryAllocation(neuronCount); }
    void bind(NativeEngine& nativec, const Binding& binding) override { inner_->bind(nativec, binding); }
    bool hasViews() const override { return inner_->hasViews(); }
    ColourDetectorBuffers colourDetectorBuffers() const override { return inner_->colourDetectorBuffers(); }
    InputViews inputViews() const override { return inner_->inputViews(); }
    EngineBuffers* engineBuffers() const override { return inner_->engineBuffers(); }
    std::function<void()> takeRelease() override;

    const std::shared_ptr<EngineMemory>& inner() const { return inner_; }

private:
    std::shared_ptr<EngineMemory> inner_;
    std::shared_ptr<AtFree> atFree_;
};

class RecordingColourDetector final : public ColourDetector {
public:
    RecordingColourDetector(std::shared_ptr<CallLog> log, bool fail) : log_(std::move(log)), fail_(fail) {}
    void initialize(std::int32_t* state, double*, std::int16_t*, double*) override {
        log_->add(state ? "colour.initialize" : "colour.initialize(null)");
        if (fail_ && state) throw std::runtime_error("colour detector set-up failed");
    }

private:
    std::shared_ptr<CallLog> log_;
    bool fail_;
};

class RecordingPreprocessor final : public FramePreprocessor {
public:
    explicit RecordingPreprocessor(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    UiFuture<void> quiesce() override { return log_->add("processor.quiesce"), quiesced.future(); }
    void clearMemory() override { log_->add("processor.clearMemory"); }
    UiPromise<void> quiesced;

private:
    std::shared_ptr<CallLog> log_;
};

// The robot link under a real robot session and client: what the page's
// frames reach, and what the test makes the robot say.
class RecordingRobotLink final : public RobotTransport {
public:
    explicit RecordingRobotLink(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    void init() override { log_->add("robot.link.init"); }
    void send(const QString& frame) override {
        sent << frame;
        if (outlives) *outlives << frame;
    }
    void disconnect() override { log_->add("robot.link.disconnect"); }
    void dispose() override { log_->add("robot.link.dispose"); }
    // The worker's reports, as the real link would deliver them.
    void deliver(const RobotTransportMessage& message) { emit inbound(message); }
    void connectAndGreet() {
        deliver(RobotTransportMessage::control(RobotTransportMessage::Kind::connected));
        deliver(RobotTransportMessage::frame(QStringLiteral("P:2;")));
    }
    QStringList sent;
    // A copy of what was sent that outlives the link.
    std::shared_ptr<QStringList> outlives;

private:
    std::shared_ptr<CallLog> log_;
};

class RecordingOtaClient final : public RobotOtaClient {
public:
    RecordingOtaClient(const QUrl& endpoint, std::shared_ptr<CallLog> log, bool fail)
        : RobotOtaClient(endpoint), log_(std::move(log)), fail_(fail) {}
    void close() override {
        log_->add("ota.close");
        if (fail_) throw std::runtime_error("ota client would not close");
    }

private:
    std::shared_ptr<CallLog> log_;
    bool fail_;
};

// Sounds load when the test says so.
class RecordingAudio final : public AudioService {
public:
    explicit RecordingAudio(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    bool isInitialized() const override { return initialized; }
    UiFuture<void> initialize() override {
        log_->add("audio.initialize");
        if (failInit) return failedFuture(std::make_exception_ptr(std::runtime_error("no audio device")));
        initialized = true;
        return readyFuture();
    }
    UiFuture<AudioSourcePtr> loadAsset(const QString& path) override {
        log_->add("audio.load " + path);
        if (missing.contains(path))
            return failedFuture<AudioSourcePtr>(std::make_exception_ptr(std::out_of_range("no such asset")));
        if (!holdLoads) return readyFuture(std::make_shared<AudioSource>(AudioSource{path}));
        heldLoads.emplace_back(path, UiPromise<AudioSourcePtr>());
        return heldLoads.back().second.future();
    }
    UiFuture<AudioHandle> play(const AudioSourcePtr& source, bool looping) override {
        played << (source ? source->asset : QStringLiteral("none")) + (looping ? QStringLiteral(" looping") : QString());
        if (failPlays) return failedFuture<AudioHandle>(std::make_exception_ptr(std::runtime_error("device lost")));
        if (holdPlays) {
            heldPlays.emplace_back();
            return heldPlays.back().future();
        }
        return readyFuture<AudioHandle>(1);
    }
    void stop(AudioHandle handle) override { log_->add(QStringLiteral("audio.stop %1").arg(handle)); }
    void fadeVolume(AudioHandle, int, double) override {}
    void scheduleStop(AudioHandle, int) override {}
    UiFuture<void> disposeSource(const AudioSourcePtr& source) override {
        log_->add("audio.dispose " + source->asset);
        return readyFuture();
    }
    // Every sound started, in order, apart from the call log.
    QStringList played;
    // Lets the oldest held load finish.
    void releaseNext() {
        if (heldLoads.empty()) return;
        auto [path, promise] = heldLoads.front();
        heldLoads.erase(heldLoads.begin());
        promise.setValue(std::make_shared<AudioSource>(AudioSource{path}));
    }
    bool initialized = false;
    bool failInit = false;
    bool holdLoads = false;
    QStringList missing;  // assets whose load fails
    bool failPlays = false;
    bool holdPlays = false;
    std::vector<UiPromise<AudioHandle>> heldPlays;
    std::vector<std::pair<QString, UiPromise<AudioSourcePtr>>> heldLoads;

private:
    std::shared_ptr<CallLog> log_;
};

class RecordingCapture final : public CaptureService {
public:
    explicit RecordingCapture(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    int addListener(std::function<void()> l) override { return log_->add("capture.addListener"), listener = l, 3; }
    void removeListener(int id) override { log_->add(QStringLiteral("capture.removeListener %1").arg(id)), listener = nullptr; }
    UiFuture<void> initialize() override { return log_->add("capture.initialize"), readyFuture(); }
    void recordModeTransition(const QString& state) override { modes << state; }
    void recordSimFrameSummary(const SimFrame& frame) override { frames.push_back(frame.tick()); }
    void recordVisual(int index, double value) override { visuals.emplace_back(index, value); }
    void recordTx(const QString& text) override {
        robot << "tx " + text;
        if (onTx) onTx(text);
    }
    void recordRx(const QString& text) override { robot << "rx " + text; }
    void recordRobotOutput(const QString& intended, const std::optional<QString>& reason,
                           const std::optional<QString>& transmitted) override {
        robot << QStringLiteral("output %1 reason=%2 transmitted=%3")
                     .arg(intended, reason.value_or("-"), transmitted ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    void recordDecodedRobotRx(const TelemetryEvent& event) override { robot << "decoded " + event.toString(); }
    void recordCaughtException(const QString& error, const QString&) override { robot << "caught " + error; }
    void recordState(const QString& name) override { robot << "state " + name; }
    void recordSafetyStop(const QString& reason) override { robot << "safety_stop " + reason; }
    bool isCapturing() const override { return recording; }
    bool recording = false;
    void recordStreamHealth(const QString& health) override { robot << "stream_health " + health; }
    void updateFirmwareVersion(const std::optional<QString>& version) override {
        firmwareVersions << version.value_or("null");
    }
    void updateProtocolVersion(std::optional<int> version) override {
        if (version) protocolVersions.push_back(*version);
    }
    // The robot link's journal, one line a record.
    QStringList robot;
    // Called with each frame the page sends, as it sends it: a test stamps
    // it with the page's clock.
    std::function<void(const QString&)> onTx;
    QStringList firmwareVersions;
    std::vector<int> protocolVersions;
    UiFuture<void> stop(bool endedClean) override {
        return log_->add(QStringLiteral("capture.stop endedClean=%1").arg(endedClean)), readyFuture();
    }
    std::function<void()> listener;
    std::vector<std::pair<int, double>> visuals;
    QStringList modes;
    std::vector<int> frames;

private:
    std::shared_ptr<CallLog> log_;
};

class RecordingWifi final : public WifiNameProvider {
public:
    explicit RecordingWifi(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    UiFuture<std::optional<QString>> wifiName() override {
        log_->add("wifi.name");
        return readyFuture<std::optional<QString>>(name);
    }
    UiFuture<std::optional<QString>> wifiAddress() override { return readyFuture<std::optional<QString>>(address); }
    std::optional<QString> name = QStringLiteral("\"RobotNet\"");
    std::optional<QString> address;

private:
    std::shared_ptr<CallLog> log_;
};

class RecordingDetector final : public DetectorService {
public:
    explicit RecordingDetector(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    UiFuture<void> start(const VisionModelPackage&) override { return log_->add("detector.start"), readyFuture(); }
    void stop() override { log_->add("detector.stop"); }

private:
    std::shared_ptr<CallLog> log_;
};

// A detector whose start fails with the error given.
class RefusingDetector final : public DetectorService {
public:
    explicit RefusingDetector(std::exception_ptr error) : error_(std::move(error)) {}
    UiFuture<void> start(const VisionModelPackage&) override { return failedFuture(error_); }
    void stop() override {}

private:
    std::exception_ptr error_;
};

// Gamepads the test drives by hand, with the list the platform would give.
class FakeGamepads final : public GamepadSource {
public:
    GamepadEvents& events() override { return events_; }
    UiFuture<std::vector<GamepadInfo>> connectedGamepads() override {
        if (failListing) return failedFuture<std::vector<GamepadInfo>>(std::make_exception_ptr(std::runtime_error("no pads")));
        return readyFuture(pads);
    }
    std::vector<GamepadInfo> pads;
    bool failListing = false;

private:
    GamepadEvents events_;
};

// A page over recording fakes, a hand-driven clock and hand-pumped frames.
// With `realEngine` its bindings, engine memory and colour detector are the
// application's own, over the engine library linked into the test.
struct PageHarness {
    struct Options {
        int failAllocationAt = -1;
        bool failBind = false;
        bool failColourDetector = false;
        bool failOtaClose = false;
        bool realEngine = false;
        // The application's own clock and timers instead of the hand-driven
        // one: what only the whole shows (two clocks that disagree) shows.
        bool realClocks = false;
        bool withAudio = true;
        bool withThumbnail = true;  // the thumbnail background among the assets
        QString documents = {};  // empty: a fresh temporary folder
        // Set: the session's client talks to this robot over the real link
        // instead of the recording one.
        QUrl robotUrl = {};
        RobotTransportSettings robotLinkSettings = {};
    };

    explicit PageHarness(Options options);
    PageHarness() : PageHarness(Options{}) {}
    ~PageHarness();

    DesignBrainServices services();
    // A page element with its state attached and started.
    DesignBrainPageState& start();

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    FakeClock clock;
    ManualFrameScheduler frames;
    QTemporaryDir folder;
    QSettings prefs;
    Options options;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<RecordingWifi> wifi;
    std::shared_ptr<RecordingAudio> audio;
    std::shared_ptr<RecordingCapture> capture;
    std::shared_ptr<RecordingPreprocessor> processor;
    std::shared_ptr<FakeGamepads> gamepads = std::make_shared<FakeGamepads>();
    std::shared_ptr<RobotSessionController> robot;
    // The link under the session's client; null until the page first connects.
    RecordingRobotLink* robotLink() const { return robotLink_->get(); }
    QStringList robotSent() const { return robotLink() ? robotLink()->sent : QStringList(); }
    // Ticks the page's robot step has run.
    std::int64_t robotTicks() const { return page ? page->robotLink.robotTickCount : 0; }
    std::shared_ptr<bool> nativeStopsInTime = std::make_shared<bool>(true);
    std::shared_ptr<bool> nativeParks = std::make_shared<bool>(true);
    // With the real engine: what the native side held when the buffers were freed.
    std::shared_ptr<ObservedEngineMemory::AtFree> engineAtFree = std::make_shared<ObservedEngineMemory::AtFree>();
    std::unique_ptr<QWidget> element;
    std::unique_ptr<DesignBrainPageState> page;

private:
    std::shared_ptr<QPointer<RecordingRobotLink>> robotLink_ = std::make_shared<QPointer<RecordingRobotLink>>();
};

// Puts the process-wide neuron count back as a test found it.
struct NeuronSizeGuard {
    int saved = DesignBrainPageStatics::instance().neuronSize;
    ~NeuronSizeGuard() { DesignBrainPageStatics::instance().neuronSize = saved; }
};

// The real engine buffers behind a page's engine memory; null for a fake.
EngineBuffers* realEngineBuffers(const DesignBrainPageState& page);

}  // namespace lvtest
