#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "app/pages/designbrain_async_lifecycle.h"
#include "app/pages/designbrain_page_fields.h"
#include "app/pages/designbrain_page_statics.h"
#include "app/services/designbrain_services.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

class CanvasLayout;

// The directories the page makes under the documents folder at start.
struct DesignBrainDirectories {
    QString captureDirectory;
    QString versionDirectory;
};

// The whole working state of the design page and the services it owns. Its
// method families live in designbrain_page_*.cpp: initialisation, the async
// guard's page operations, teardown, lifecycle and window events, and the
// small operations the neighbouring subsystems provide.
class DesignBrainPageState : public QObject, public AppLifecycleObserver, public WindowListener {
    Q_OBJECT
public:
    explicit DesignBrainPageState(DesignBrainServices deps, QObject* parent = nullptr);
    ~DesignBrainPageState() override;

    // The page element this state belongs to; unmounted once it is gone.
    void attach(QWidget* element);
    void unmount() { mounted_ = false; }
    bool mounted() const { return mounted_ && element_; }
    const DesignBrainServices& deps() const { return deps_; }

    // ---- Initialisation (designbrain_page_init.cpp)
    void initState();
    static UiFuture<DesignBrainDirectories> _prepareDesignBrainDirectories(const UiFuture<QString>& documents);
    void _schedulePackageInfoLoad();

    // ---- Async guard page operations (designbrain_page_async.cpp)
    void _trackResourceFuture(const QString& label, const UiFuture<void>& future);
    void _scheduleDelayed(int delayMs, std::function<void()> callback);
    void _schedulePostFrame(std::function<void()> callback);
    std::optional<std::int64_t> _captureContinuationEpoch() const;
    bool _isContinuationCurrent(std::optional<std::int64_t> epoch) const;
    void setState(const std::function<void()>& fn = {});
    DesignBrainAsyncLifecycle& asyncLifecycle() { return *_asyncLifecycle; }

    // ---- Teardown (designbrain_page_teardown.cpp)
    std::shared_ptr<CapturedShutdownDrain> _quiesceAndCapture(bool forWindows = false);
    void _disposeSynchronousUiOwners(CapturedShutdownDrainBuilder& builder);
    std::function<void()> _captureEngineInputRelease();
    void _unregisterHardwareKeyboardHandlers();
    void dispose();

    // ---- Lifecycle and window events (designbrain_page_lifecycle.cpp)
    void didChangeAppLifecycleState(AppLifecycleState state) override;
    UiFuture<AppExitResponse> didRequestAppExit() override;
    void onWindowClose() override;
    void onWindowMaximize() override;
    void onWindowUnmaximize() override;
    void onWindowEnterFullScreen() override;
    void onWindowLeaveFullScreen() override;

    // ---- The canvas and its layout (designbrain_page_canvas.cpp)
    void _initializeCanvasControllerOnce();
    // Takes the window size as the frame's and moves the viewport node to the window's far corner.
    void initializeFrame();
    // The screen build's layout step, for the page's current size.
    void _layOutCanvas(QSizeF window);
    void repositionContactNeurons();
    void silentRepositionNeurons(const nlohmann::ordered_json& document);
    void _animateCanvasToReset(bool animate = true, std::function<void()> onComplete = {});
    CanvasLayout& canvasLayout() { return *canvasLayout_; }

    // ---- Operations of the neighbouring subsystems (designbrain_page_services.cpp)
    void initMemoryAllocation();
    void initNativeC(bool flag, bool preserveParams = false);
    // Points the engine-input writer at the current views.
    void _attachEngineInputs();
    void _upgradeSuspendedForStructuralEdit();
    UiFuture<void> _getWifiName();
    UiFuture<QString> startWebSocket();
    void processRobotMessages();
    void _publishSimFrame();
    UiFuture<void> _loadBrainThumbnailBackground();
    void initImageDetector();
    std::shared_ptr<CameraStreamView> _createMjpegComponent();
    static void _recordAudioEngineInitFailure(std::exception_ptr error, const QString& stackTrace,
                                              bool engineInitialized);
    void selectSavedBrain(const QString& name, const QString& filePath);
    void _onCaptureChanged();
    void _onLiveTuningFlagChanged();
    void _syncLiveTuneGate();
    void _setSimulationKeyHandlerRegistered(bool on);
    void _setRemoteKeyHandlerRegistered(bool on);
    void _setDebugKeyHandlerRegistered(bool on);
    // Play asks this first: without a started engine it refuses, with a log line.
    bool _refusePlayWithoutEngine();
    bool _playControlBlocked() const;

    // ---- Network upload (designbrain_page_upload.cpp)
    // Resets the behaviours, styles, design values and per-neuron lists.
    void initNeuronType();
    // The whole drawn network into the engine buffers; nothing without engine views.
    void populateMatrix();
    void populateMotorMatrix();
    // Every upload step of a fresh run, from the neuron count to the second
    // motor-contact pass; throws when a step but the second full pass fails.
    void _uploadNetworkForFreshRun();
    // One connection cell in place while editing ("motor", "speaker",
    // "connectome", or a kind containing "led").
    void updateLiveConnectionBuffer(const NodePtr& source, const NodePtr& target, const QString& kind,
                                    double weight);
    // Grows the per-neuron canvas lists to the neuron count.
    void _ensureNeuronListsSized();
    QStringList _dumpMotorBufferColumns(const QString& label);
    NodePtr findNeuronByKey(const NodeKey& key) const;
    NodePtr findNeuronByKeySafe(const NodeKey& key) const;

    // ---- Sensor and actuator edges (designbrain_page_edges.cpp)
    void linkMotorConnection(const QString& text);
    void linkSpeakerConnection(const QString& text);
    void linkDistanceConnection(const QString& option, const NodePtr& source, const NodePtr& target,
                                const EdgePtr& edge);
    void linkMicrophoneConnection();
    void _updateLedColor(const QString& hex, const QString& brightness);
    void _updateLedAddress();

    // Telemetry forwarded into the robot session.
    void setBatteryPercent(int percent);
    void setImuTiltActive(bool active);
    void setImuMotionActive(bool active);
    void setImuTapActive(bool active);

    // ---- Fields, by concern
    LifecycleFields lifecycle;
    ServiceFields services;
    DesignBrainFixedNodes fixedNodes;
    CanvasFields canvas;
    DocumentFields document;
    EngineFields engine;
    CardFields cards;
    TextFields textFields;
    DebouncerFields debouncers;
    PlayFields play;
    RobotLinkFields robotLink;
    RemoteControlFields remote;
    NotebookFields notebook;
    GeometryFields geometry;
    DropZoneFields dropZones;
    SoundFields sounds;
    ElementKeyFields elementKeys;
    ElementKey _screenshotController{QStringLiteral("screenshotController")};
    // The last brain a file-open asked for; the document subsystem loads it.
    QString _requestedBrainPath;

signals:
    // A rebuild of the page was requested.
    void changed();

private:
    std::unique_ptr<CanvasLayout> makeCanvasLayout();
    void runGuardedEngineBlock();
    void startSoundLoad();
    void _globalScrollRoute(QEvent& event);
    int nextRandomBelow(int bound);

    DesignBrainServices deps_;
    std::unique_ptr<FrameScheduler> ownFrames_;
    // Declared after the fields it works on, so it goes before them.
    std::unique_ptr<CanvasLayout> canvasLayout_;
    std::shared_ptr<DesignBrainAsyncLifecycle> _asyncLifecycle;
    QPointer<QWidget> element_;
    bool mounted_ = false;
    int captureListenerId_ = 0;
    int liveTuningListenerId_ = 0;
    int globalScrollRouteId_ = 0;
    bool lifecycleObserverRegistered_ = false;
    bool robotLinkStarted_ = false;
    bool initStarted_ = false;
    std::uint32_t randomState_ = 0x2545F491u;
};

}  // namespace lv
