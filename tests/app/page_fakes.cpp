#include "tests/app/page_fakes.h"

#include <QDir>
#include <QImage>

#include "engine/color_finder.h"
#include "engine/engine_abi.h"
#include "engine/engine_runtime.h"

namespace lvtest {

PageHarness::PageHarness(Options opts)
    : prefs(folder.filePath("prefs.ini"), QSettings::IniFormat), options(std::move(opts)) {
    const QString documents = options.documents.isEmpty() ? folder.filePath("Documents") : options.documents;
    host = std::make_shared<RecordingHost>(log, documents);
    wifi = std::make_shared<RecordingWifi>(log);
    audio = std::make_shared<RecordingAudio>(log);
    capture = std::make_shared<RecordingCapture>(log);
    processor = std::make_shared<RecordingPreprocessor>(log);
    RobotSessionController::Options session;
    session.timers = &clock;
    session.clientFactory = [log = log, slot = robotLink_, timers = &clock](const QUrl& url,
                                                                           std::function<bool()> shouldReconnect) {
        auto link = std::make_unique<RecordingRobotLink>(log);
        *slot = link.get();
        RobotClient::Options client;
        client.transport = std::move(link);
        client.shouldReconnect = std::move(shouldReconnect);
        client.timers = timers;
        return std::make_unique<RobotClient>(url, std::move(client));
    };
    if (!options.robotUrl.isEmpty()) {
        session.url = options.robotUrl;
        session.clientFactory = [timers = &clock, settings = options.robotLinkSettings](
                                    const QUrl& url, std::function<bool()> shouldReconnect) {
            RobotClient::Options client;
            client.transport = createRobotTransport(url, settings);
            client.shouldReconnect = std::move(shouldReconnect);
            client.timers = timers;
            return std::make_unique<RobotClient>(url, std::move(client));
        };
    }
    robot = std::make_shared<RobotSessionController>(std::move(session));
    DesignBrainPageStatics::instance().setCaptureService(capture);
    if (options.withThumbnail) {
        QDir().mkpath(folder.filePath("assets/bg/BrainDrawings"));
        QImage thumbnail(4, 4, QImage::Format_ARGB32);
        thumbnail.fill(Qt::black);
        thumbnail.save(folder.filePath("assets/bg/BrainDrawings/BrainFullBlack.thumb.png"));
    }
}

PageHarness::~PageHarness() {
    if (page) page->dispose();
    // Whatever frame work a test left in flight ends now, so the drain can finish.
    processor->quiesced.setValue();
    page.reset();
    DesignBrainPageStatics::instance().setCaptureService(nullptr);
}

DesignBrainServices PageHarness::services() {
    DesignBrainServices s;
    s.clock = &clock;
    s.timers = &clock;
    if (options.realClocks) {
        s.clock = &Clock::system();
        s.timers = &TimerFactory::system();
    }
    s.frames = &frames;
    s.prefs = &prefs;
    s.host = host;
    s.wifi = wifi;
    s.gamepads = gamepads;
    s.assets = std::make_shared<FileAssetBundle>(folder.path());
    auto log = this->log;
    auto stops = nativeStopsInTime;
    auto parks = nativeParks;
    s.makeNativec = [log, stops, parks] {
        log->add("nativec.new");
        auto nativec = std::make_shared<RecordingNativec>(log);
        nativec->stopsInTime = stops;
        nativec->parks = parks;
        return nativec;
    };
    s.makeEngineMemory = [log, o = options] {
        auto memory = std::make_shared<RecordingEngineMemory>(log);
        memory->failAllocationAt = o.failAllocationAt;
        memory->failBind = o.failBind;
        return memory;
    };
    s.makeColourDetector = [log, fail = options.failColourDetector] {
        return std::make_shared<RecordingColourDetector>(log, fail);
    };
    if (options.realEngine) {
        s.makeNativec = [log] {
            log->add("nativec.new");
            return std::make_shared<NativecEngine>();
        };
        s.makeEngineMemory = [atFree = engineAtFree] {
            return std::make_shared<ObservedEngineMemory>(std::make_shared<EngineBuffersMemory>(), atFree);
        };
        s.makeColourDetector = [] { return std::make_shared<NativeColourDetector>(); };
    }
    s.makePreprocessor = [log, p = processor] {
        log->add("processor.new");
        return p;
    };
    s.makeRobotSession = [log, r = robot] {
        log->add("robot.new");
        return r;
    };
    s.makeOtaClient = [log, fail = options.failOtaClose](const QUrl& endpoint) {
        log->add("ota.new " + endpoint.toString());
        return std::make_shared<RecordingOtaClient>(endpoint, log, fail);
    };
    auto a = options.withAudio ? std::static_pointer_cast<AudioService>(audio) : nullptr;
    s.audioService = [a] { return a; };
    s.makeDetectorService = [log] { return std::make_shared<RecordingDetector>(log); };
    s.loadVisionModel = [log] {
        log->add("vision.loadModel");
        VisionModelManifest manifest;
        manifest.classes = {{"cat", "cat"}};
        manifest.visualTargetClassIds = {0};
        return readyFuture(VisionModelPackage{std::make_shared<const VisionModelManifest>(manifest), {}, {}});
    };
    return s;
}

void RecordingEngineMemory::initMemoryAllocation(int) {
    log_->add("engine.initMemoryAllocation");
    auto blocks = std::make_shared<Blocks>();
    for (int i = 0; i < EngineBuffers::kBlockCount; ++i) {
        if (i == failAllocationAt) throw std::bad_alloc();
        blocks->blocks.push_back(MemoryAllocator::utilities().allocate(kBlockDoubles * sizeof(double)));
    }
    blocks_ = std::move(blocks);
}

void RecordingEngineMemory::bind(NativeEngine&, const Binding&) {
    log_->add("engine.bind");
    if (failBind) throw std::runtime_error("engine set-up failed");
    if (blocks_->blocks.empty()) throw std::logic_error("engine memory was not allocated");
    bound_ = true;
}

EngineMemory::ColourDetectorBuffers RecordingEngineMemory::colourDetectorBuffers() const {
    if (blocks_->blocks.empty()) return {};
    return {reinterpret_cast<std::int32_t*>(block(0)), block(1), reinterpret_cast<std::int16_t*>(block(2)),
            block(3)};
}

EngineMemory::InputViews RecordingEngineMemory::inputViews() const {
    if (!bound_) return {};
    auto view = [this](int index) { return BufView<double>::over(block(index), kBlockDoubles, kBlockDoubles); };
    return {view(4), view(5), view(6), view(7), view(8)};
}

std::function<void()> RecordingEngineMemory::takeRelease() {
    auto taken = std::exchange(blocks_, std::make_shared<Blocks>());
    bound_ = false;
    return [log = log_, taken] {
        log->add("engine.free");
        taken->free();
    };
}

std::function<void()> ObservedEngineMemory::takeRelease() {
    auto release = inner_->takeRelease();
    return [release, atFree = atFree_] {
        atFree->released = true;
        atFree->engineRetired = isEngineRetired_opencv() == 1;
        atFree->engineHoldsBuffers = engine::EngineRuntime::instance().holdsHandedOverBuffers();
        const auto held = engine::ColorFinder::instance().attached();
        atFree->colourFinderHoldsBuffers = held.state || held.visPrefsVals || held.visPrefs || held.neuronContacts;
        atFree->liveBlocks = MemoryAllocator::utilities().liveBlocks();
        release();
    };
}

EngineBuffers* realEngineBuffers(const DesignBrainPageState& page) {
    std::shared_ptr<EngineMemory> memory = page.services.engineMemory;
    if (auto* observed = dynamic_cast<ObservedEngineMemory*>(memory.get())) memory = observed->inner();
    auto* real = dynamic_cast<EngineBuffersMemory*>(memory.get());
    return real ? real->buffers() : nullptr;
}

DesignBrainPageState& PageHarness::start() {
    element = std::make_unique<QWidget>();
    page = std::make_unique<DesignBrainPageState>(services());
    page->attach(element.get());
    page->initState();
    return *page;
}

}  // namespace lvtest
