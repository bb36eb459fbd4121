#include "tests/app/page_fakes.h"

#include <QDir>
#include <QImage>

namespace lvtest {

PageHarness::PageHarness(Options opts)
    : prefs(folder.filePath("prefs.ini"), QSettings::IniFormat), options(std::move(opts)) {
    const QString documents = options.documents.isEmpty() ? folder.filePath("Documents") : options.documents;
    host = std::make_shared<RecordingHost>(log, documents);
    wifi = std::make_shared<RecordingWifi>(log);
    audio = std::make_shared<RecordingAudio>(log);
    capture = std::make_shared<RecordingCapture>(log);
    processor = std::make_shared<RecordingPreprocessor>(log);
    robot = std::make_shared<RecordingRobotSession>(log);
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
    s.frames = &frames;
    s.prefs = &prefs;
    s.host = host;
    s.wifi = wifi;
    s.assets = std::make_shared<FileAssetBundle>(folder.path());
    auto log = this->log;
    auto stops = nativeStopsInTime;
    s.makeNativec = [log, stops] {
        log->add("nativec.new");
        auto nativec = std::make_shared<RecordingNativec>(log);
        nativec->stopsInTime = stops;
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
        return std::make_shared<RecordingOtaClient>(log, fail);
    };
    auto a = options.withAudio ? std::static_pointer_cast<AudioService>(audio) : nullptr;
    s.audioService = [a] { return a; };
    s.makeDetectorService = [log] { return std::make_shared<RecordingDetector>(log); };
    s.loadVisionModel = [log] {
        log->add("vision.loadModel");
        return readyFuture(VisionModelPackage{{"cat"}, {}});
    };
    return s;
}

DesignBrainPageState& PageHarness::start() {
    element = std::make_unique<QWidget>();
    page = std::make_unique<DesignBrainPageState>(services());
    page->attach(element.get());
    page->initState();
    return *page;
}

}  // namespace lvtest
