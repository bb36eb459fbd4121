/*
 * Implements the host platform on Qt. Lifecycle observers go to the shared hub. Pointer routes and
 * key handlers are served by one application-wide event filter, installed only while any of them
 * is registered. Window, path and file-open calls go to their process-wide managers. It also
 * assembles the default services the page runs with, sharing one audio service among them.
 */
#include "app/shell/qt_host_platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QStandardPaths>

#include "app/controllers/image_preprocessor.h"
#include "app/services/inert_services.h"
#include "audio/qt_audio_service.h"
#include "app/services/native_engine_services.h"
#include "app/shell/app_lifecycle.h"
#include "app/shell/sdl_gamepad_source.h"
#include "app/shell/window_manager.h"
#include "persistence/brain_file_handler.h"

namespace lv {
namespace {

// Mouse, wheel, touch and native gesture events go to pointer routes; key presses and releases are
// handled separately.
bool isPointerEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::NativeGesture:
            return true;
        default:
            return false;
    }
}

}  // namespace

// An empty override means the documents location comes from QStandardPaths.
QtHostPlatform::QtHostPlatform(QString documentsOverride) : documentsOverride_(std::move(documentsOverride)) {}

QtHostPlatform::~QtHostPlatform() {
    // Removes the filter only if this object installed it and the application still exists.
    if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void QtHostPlatform::addLifecycleObserver(AppLifecycleObserver* observer) {
    // Attaching first lets the hub hear Qt state changes; repeated calls change nothing.
    AppLifecycleHub::instance().attachToApplication();
    AppLifecycleHub::instance().addObserver(observer);
}

void QtHostPlatform::removeLifecycleObserver(AppLifecycleObserver* observer) {
    AppLifecycleHub::instance().removeObserver(observer);
}

int QtHostPlatform::addGlobalPointerRoute(PointerRoute route) {
    // Routes and key handlers share one counter, so an id never names entries in both maps.
    routes_.emplace(++lastRouteId_, std::move(route));
    updateFiltering();
    return lastRouteId_;
}

void QtHostPlatform::removeGlobalPointerRoute(int id) {
    routes_.erase(id);
    updateFiltering();
}

int QtHostPlatform::addKeyHandler(KeyHandler handler) {
    keyHandlers_.emplace(++lastRouteId_, std::move(handler));
    updateFiltering();
    return lastRouteId_;
}

void QtHostPlatform::removeKeyHandler(int id) {
    keyHandlers_.erase(id);
    updateFiltering();
}

void QtHostPlatform::updateFiltering() {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    // The filter sees every application event, so it is present only while a route or handler
    // exists. The filtering_ flag keeps install and removal paired.
    const bool wanted = !routes_.empty() || !keyHandlers_.empty();
    if (wanted && !filtering_) app->installEventFilter(this);
    if (!wanted && filtering_) app->removeEventFilter(this);
    filtering_ = wanted;
}

bool QtHostPlatform::eventFilter(QObject* watched, QEvent* event) {
    // Widgets see the event once; the window it was sent to first is enough.
    if (!watched->isWindowType()) return false;
    if (isPointerEvent(event->type())) {
        // A route that accepts the event acts on it alone: the widgets under the
        // pointer must not act on it a second time.
        const bool wasAccepted = event->isAccepted();
        // A route signals that it took the event by accepting it, so the flag is cleared first. If
        // no route accepts it, the original flag is restored and normal delivery continues. A
        // press that arrived accepted stays accepted after routes that ignore it.
        event->ignore();
        // Copied so a route may remove itself or another route while running.
        const auto routes = routes_;
        for (const auto& [id, route] : routes) route(*event);
        // Returning true keeps the event from the widgets under the pointer.
        if (event->isAccepted()) return true;
        event->setAccepted(wasAccepted);
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // A copy: a handler may remove itself or another while the event is handed round.
        const auto handlers = keyHandlers_;
        bool consumed = false;
        // Every handler sees the event even after one consumes it, because the handler call sits
        // before the ||, which never short-circuits it.
        for (const auto& [id, handler] : handlers)
            consumed = handler(static_cast<const QKeyEvent&>(*event)) || consumed;
        return consumed;
    }
    return false;
}

DesignBrainWindowGateway& QtHostPlatform::windowGateway() { return WindowManagerDesignBrainGateway::instance(); }

void QtHostPlatform::setWindowSize(double width, double height) { WindowManager::instance().setSize(width, height); }

UiFuture<QString> QtHostPlatform::documentsDirectory() {
    // The override wins when set; either way the future is already settled.
    if (!documentsOverride_.isEmpty()) return readyFuture(documentsOverride_);
    return readyFuture(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

UiFuture<PackageInfo> QtHostPlatform::packageInfo() {
    // Only name and version are filled; the third field is left empty.
    return readyFuture(PackageInfo{QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), {}});
}

void QtHostPlatform::registerFileOpenCallback(FileOpenCallback callback, FileOpenFailureCallback onFailure) {
    // Forwarded to BrainRepository's registration; the host keeps no copy of the callbacks.
    BrainRepository::registerFileOpenCallback(std::move(callback), std::move(onFailure));
}

void QtHostPlatform::unregisterFileOpenCallback() { BrainRepository::unregisterFileOpenCallback(); }

DesignBrainServices defaultDesignBrainServices(QSettings* prefs, std::shared_ptr<HostPlatform> host) {
    DesignBrainServices services;
    services.prefs = prefs;
    // A null host gets a fresh QtHostPlatform; a given one is used as is.
    services.host = host ? std::move(host) : std::make_shared<QtHostPlatform>();
    services.wifi = std::make_shared<LinuxWifiNameProvider>();
    services.assets = std::make_shared<FileAssetBundle>();
    // The engine library is linked into the process; its functions are found by name.
    services.makeNativec = [] { return std::make_shared<NativecEngine>(); };
    // Each factory builds a new object on every call, unlike the audio entry below.
    services.makeEngineMemory = [] { return std::make_shared<EngineBuffersMemory>(); };
    services.makeColourDetector = [] { return std::make_shared<NativeColourDetector>(); };
    services.makePreprocessor = [] { return std::make_shared<ImagePreprocessor>(); };
    services.makeRobotSession = [] { return std::make_shared<RobotSessionController>(); };
    services.makeOtaClient = [](const QUrl& endpoint) { return std::make_shared<RobotOtaClient>(endpoint); };
    // One audio service for the whole process: the page, the library and the palettes share it.
    auto audio = std::make_shared<QtAudioService>();
    // Returns the same captured instance on every call.
    services.audioService = [audio] { return audio; };
    services.makeDetectorService = [] { return std::make_shared<DetectorService>(); };
    services.loadVisionModel = [] { return loadVisionModelPackage(); };
    services.gamepads = std::make_shared<SdlGamepadSource>();
    return services;
}

}  // namespace lv
