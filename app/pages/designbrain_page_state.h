#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QSet>
#include <QWheelEvent>
#include <QPointer>
#include <QSizeF>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "app/components/mjpeg_view.h"
#include "app/controllers/card_commits.h"
#include "app/controllers/neuron_tuning.h"
#include "app/features/live_tuning/live_synapse_inspector.h"
#include "app/features/live_tuning/live_synapse_inspector_controller.h"
#include "app/features/tune_neuron/tune_neuron_card.h"
#include "app/state/designbrain_async_lifecycle.h"
#include "app/state/designbrain_page_fields.h"
#include "app/state/designbrain_page_statics.h"
#include "app/services/designbrain_services.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/domain/model/infinite_drop_target.h"
#include "canvas/presentation/view/positioned_drag_target.h"

namespace lv {

class CanvasLayout;
class EngineBuffers;
struct BrainDocumentContent;
struct BrainDocumentRead;
class LivePanelBuilder;
class PersistentLivePanelSubtree;
class RenameLumenvoleDialog;
class RobotSettingsHandlers;
struct CapturedEdge;
struct CardCallbacks;
struct CameraGestureDiagnostic;

// The side card rows of the main screen, tried in this order; `none` when no
// row applies (or a camera or distance edge cannot be resolved).
enum class SideCardRow { none, tuneNeuron, camera, distance, microphone, speaker, motorOrSynapse, led };

struct LivePanelSizes;
struct LabNotebookAnnotationOverlayCardConfig;

// Where the live panel stands on the screen; its height is its own.
struct LivePanelPlacement {
    double left = 0, top = 0, width = 0;
};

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
    // The guard itself, for work that must notice when this page retires it.
    std::shared_ptr<DesignBrainAsyncLifecycle> asyncGuard() const { return _asyncLifecycle; }

    // ---- Teardown (designbrain_page_teardown.cpp)
    std::shared_ptr<CapturedShutdownDrain> _quiesceAndCapture(bool forWindows = false);
    void _disposeSynchronousUiOwners(CapturedShutdownDrainBuilder& builder);
    std::function<void()> _captureEngineInputRelease();
    void _unregisterHardwareKeyboardHandlers();
    void dispose();

    // ---- Lifecycle and window events (designbrain_page_lifecycle.cpp)
    void didChangeAppLifecycleState(AppLifecycleState state) override;
    UiFuture<AppExitResponse> didRequestAppExit() override;
    // The window's close asks this first: true when the window may close.
    // With unsaved changes a playing brain is paused (the robot told to
    // stop), then the user is asked; a cancelled close leaves it paused.
    UiFuture<bool> mayCloseWindow();
    void onWindowClose() override;
    void onWindowMaximize() override;
    void onWindowUnmaximize() override;
    void onWindowEnterFullScreen() override;
    void onWindowLeaveFullScreen() override;

    // ---- The canvas and its layout (designbrain_page_canvas.cpp)
    // The first build's canvas: initCanvas, then clearBridge, once per page.
    void _initializeCanvasControllerOnce();
    // Builds the tail handle, the placed viewport node, the fifteen-node list,
    // the fixed nodes' drawn neurons and the controller with everything the
    // page gives it, and registers the listeners.
    void initCanvas();
    // Back to the empty brain: fresh connection maps, thirteen drawn neurons,
    // the fixed neurons' defaults. The caller removes user nodes and edges first.
    void clearBridge();
    void _registerCanvasControllerListeners(const std::shared_ptr<InfiniteCanvasController>& controller);
    void _unregisterCanvasControllerListeners();
    // User neurons (canvas positions 15 and on) may be dragged, or not.
    void allowMoveNodes();
    void disallowMoveNodes();
    const NodePtr& tailNode() const { return fixedNodes.tailNode; }
    // The controller's move constraint: user neurons stay inside the brain's outline.
    QPointF _constrainToBrainOutline(const NodePtr& node, QPointF proposed) const;
    // The brain outline the move constraint tests, for the current layout.
    void _buildCoreBrainPainter();
    // Records the node and edge counts as the saved state; nothing unsaved.
    void _setCleanBaseline();
    void _onControllerAnnotationChanged();
    void _onControllerInteractionChanged();
    void _controllerAnnotation();
    void _controllerInteraction();

    // ---- Canvas interaction while designing (designbrain_page_interaction.cpp)
    void _interactionPress(InfiniteCanvasController& controller);
    void _emptyPress(InfiniteCanvasController& controller);
    void _linkingPress(InfiniteCanvasController& controller);
    void _nodePress(InfiniteCanvasController& controller, const NodePtr& node);
    void _loadNeuronCard(InfiniteCanvasController& controller, const NodePtr& node);
    void _interactionRelease(InfiniteCanvasController& controller);
    // Hides the tail handle and forgets the pressed neurons it would drag from:
    // their nodes are going (a delete, a brain load).
    void _forgetPressedNeurons();
    // Plays sound 0, 1 or 2 keeping its handle (the touch, spikes and stretch sounds).
    void _playKeptSound(int index);
    void _fadeOutSound(std::optional<AudioHandle>& handle);
    void _showTooltip(const NodePtr& node, const QString& message);
    // Shows a fixed node's name; false for any other node.
    bool _showFixedNodeTooltip(const NodePtr& node);
    std::optional<QPointF> _pointerOnCanvas() const;
    // A canvas point in the box coordinates of zone `zone`'s outline.
    QPointF _inZone(int zone, QPointF canvasPoint) const;
    int _zoneCount() const;

    // ---- Input beside the canvas (designbrain_page_input.cpp)
    // The palette's drag reports: {"modeIdx": item}, -1 when a drag ends nowhere.
    void leftToolbarCallback(const QVariantMap& command);
    // Ends every pointer gesture on the canvas: no hover, selection, link or press.
    void resetMouse();
    // Two-finger trackpad scrolling pans the canvas, the same screen distance at every zoom.
    bool _panByTrackpad(const QWheelEvent& event);
    // The scroll is over this page, and not over a list or card that scrolls itself.
    bool _scrollLandsOnPage(const QWheelEvent& event) const;
    void _toggleInputDebug();
    // Puts a key press in front of the debugger's text; never consumes the event.
    bool _onDebugKeyEvent(const QKeyEvent& event);

    // ---- Drop zones on the robot drawing (designbrain_page_drops.cpp)
    // The drop targets for the current layout: the nine zones and the brain,
    // stacked by the hover state. Builds the zone and brain outlines on the way.
    std::vector<InfiniteDropTarget> getDragTargets();
    // A free spot inside the brain for a neuron dropped on a zone.
    QPointF getUniqueZone(QPointF centre, const SensorZone& zone, double scale);
    // No node's 15 x 15 box overlaps the one centred on the point.
    bool isEmptyArea(QPointF point) const;
    NodePtr _makeUserNeuron(QPointF at, int payload);
    // True, and the user told why, when the brain holds the most neurons the
    // robot can run, so no way of adding a neuron adds one.
    bool _refuseNeuronBeyondCapacity();
    // A new user neuron in two steps: its engine index, key and behaviour-list
    // entries; then, once the caller has written its per-neuron entries, its
    // node and drawing at the end of the canvas list.
    NodeKey _beginUserNeuron();
    NodePtr _placeUserNeuron(const NodeKey& key, QPointF at, const std::optional<QString>& label, int isExcitatory);
    void _onZoneDragMove(int zone, const CanvasDragDetails& details, QRectF box);
    void _onZoneDragLeave();
    void _onZoneDrop(int zone, const CanvasDragDetails& details);
    void _onBrainDragMove(const CanvasDragDetails& details, QRectF box);
    void _onBrainDragLeave();
    void _onBrainDrop(const CanvasDragDetails& details);
    std::optional<QPointF> _dragIconCentre(const CanvasDragDetails& details) const;
    bool _isSimulationPlaying() const;
    void _rebuildIfLive();
    void _debouncedDropRebuild();
    void _playTouchSound();
    void _stopTouchSound();
    void _scheduleDropPlacedSound(const QString& label);
    void _reuploadAfterNewNeuron();
    // Takes the window size as the frame's and moves the viewport node to the window's far corner.
    void initializeFrame();
    // The screen build's layout step, for the page's current size: follows
    // the orientation and the size, lays the canvas out again when either
    // changed, and refreshes the drop targets.
    void _layOutCanvas(QSizeF window);
    // A change of orientation marks the layout stale.
    void _followOrientation();
    // The fixed nodes placed anew, the brain box carried along with the eye,
    // the canvas brought home after the next frame.
    void _relayOutCanvas();
    // After a window size change: the viewport node at the far corner, the
    // layout once more and, while playing, the neuron circles made anew.
    void _finishResize();
    void repositionContactNeurons();
    void silentRepositionNeurons(const nlohmann::ordered_json& document);
    void _animateCanvasToReset(bool animate = true, std::function<void()> onComplete = {},
                               std::function<void()> onCancelled = {});
    CanvasLayout& canvasLayout() { return *canvasLayout_; }

    // ---- Robot settings cards (designbrain_page_cards.cpp)
    // The side card of the open edge menu in design mode, wired to the page's
    // handlers and guards; null when no card is open. `existing` (the card
    // shown now) is updated and returned when it is of the kind asked for.
    QWidget* buildRobotSettingsCard(QWidget* parent, QWidget* existing = nullptr);
    RobotSettingsHandlers _settingsCardHandlers();
    // The press and release sounds every card plays.
    CardCallbacks _cardSounds();
    // The LED card's press and release sounds, whose handles nobody keeps.
    CardCallbacks _ledCardSounds();
    // The camera cards' guard: their edge is still the selected one. Logs its decision.
    bool isCapturedCameraEdgeSelected(const CapturedEdge& captured);
    void recordCameraDiagnostic(const CapturedEdge& captured, const CameraGestureDiagnostic& diagnostic);

    // ---- Operations of the neighbouring subsystems (designbrain_page_services.cpp)
    void initMemoryAllocation();
    void initNativeC(bool flag, bool preserveParams = false);
    // Points the engine-input writer at the current views.
    void _attachEngineInputs();
    void _upgradeSuspendedForStructuralEdit();
    // The engine's buffers; null while the engine memory has none.
    EngineBuffers* _engineBuffers() const;
    // The canvas controller; throws StateError before the canvas is set up.
    InfiniteCanvasController& _requireCanvas() const;
    UiFuture<void> _loadBrainThumbnailBackground();
    // ---- Vision (designbrain_page_vision.cpp)
    void initImageDetector();
    bool containRecognition(const Recognition& recognition, const QStringList& areaParts) const;
    bool containImage(const QRectF& box, const QStringList& areaParts) const;
    // Counts the eye connections that target objects; the play toggle calls it.
    void countEyeSensorConnection();
    QSet<QString> _activeAiLabelsForCameraOverlay() const;
    void _onDetectionResult(const DetectionResult& result);
    // Clears every eye input (colours and objects), the targets found and their markers.
    void _forgetCameraSight();
    // One sound of the start-up batch did not load; the others still do.
    static void _recordAudioAssetLoadFailure(const AudioAssetLoadFailure& failure);
    static void _recordAudioEngineInitFailure(std::exception_ptr error, const QString& stackTrace,
                                              bool engineInitialized);
    void _onCaptureChanged();
    void _onLiveTuningFlagChanged();

    // ---- Live synapse tuning (designbrain_page_live_tuning.cpp)
    // Always hidden in this build; the run, its mutations and the robot
    // session must exist before anyone asks.
    LiveTuningAvailability _liveTuningAvailability() const;
    bool _liveTuneActive() const;
    bool _usesPhoneLiveSynapseInspector() const;
    // Keeps the canvas out of live-tune mode and, while playing, deselects everything.
    void _syncLiveTuneGate();
    // A fresh inspector over the current canvas controller, replacing any earlier one.
    void _installPhoneLiveSynapseInspector();
    void _onPhoneLiveSynapseInspectorChanged();
    // Nothing before the canvas exists.
    void _closePhoneLiveSynapseInspector(PhoneLiveSynapseInspectorCloseReason reason);
    // True for user-neuron to user-neuron edges (the live-tune edge filter).
    bool _isLiveTuneNeuronEdge(const EdgePtr& edge) const;
    bool _isCurrentEligibleLiveTuneEdge(const EdgePtr& edge) const;
    std::vector<EdgePtr> _selectedLiveTuneEdges() const;
    // The connection key; throws "Neuron not found: ..." when an end is missing.
    QString _liveTuneEdgeKey(const EdgePtr& edge) const;
    bool _liveTuneSelectionIsCut() const;
    bool _applyLiveTuneEdge(const EdgePtr& edge, double weight);
    void _applyLiveTuneWeight(double weight);
    void _toggleLiveTuneCutRestore();
    // The inspector card as the page would show it for `snapshot`.
    LiveSynapseInspector::Setup _liveSynapseInspectorSetup(const PhoneLiveSynapseInspectorSnapshot& snapshot,
                                                           bool compact);
    int phoneInspectorListenerId() const { return phoneInspectorListenerId_; }

    void _setSimulationKeyHandlerRegistered(bool on);
    void _setRemoteKeyHandlerRegistered(bool on);
    void _setDebugKeyHandlerRegistered(bool on);
    // Play asks this first: without a started engine it refuses, with a log line.
    bool _refusePlayWithoutEngine();
    bool _playControlBlocked() const;

    // ---- Loading a brain document (designbrain_page_load.cpp)
    // Replaces the brain with the document `name` in the brains' folder (or
    // the file at `filePath`), or with an empty brain for "-1". True when the
    // brain was replaced completely.
    UiFuture<bool> selectSavedBrain(const QString& name, const QString& filePath = {});
    UiFuture<bool> _selectSavedBrain(QString name, QString filePath, std::int64_t epoch);
    bool _isLoadCurrent(std::optional<std::int64_t> epoch, int generation) const;
    // A brain file opened from the operating system: unsaved changes are asked
    // about first, as the library asks, naming the file; the brain stays when
    // the answer is to keep it or its save fails. The file is taken into the
    // brains' folder only once the brain on the page may go. While a question
    // about unsaved changes is open or its answer is being carried out, the
    // file is refused in a sentence: one question at a time.
    UiFuture<void> _openFileFromSystem(IncomingBrainFile file);
    // Asks about unsaved changes, if there are any, before the brain on the
    // page goes (`opening` names the file that replaces it, if one does); a
    // playing brain is paused first (the robot told to stop) and a cancelled
    // question leaves it paused. True when it may go: nothing unsaved, the
    // changes dropped, or saved. The cross, a save that failed (the user was
    // told) or a page gone: false.
    UiFuture<bool> _settleUnsavedChanges(std::int64_t epoch, QString opening = {});
    // Saves the brain as the same brain, as the library's Save does: the new
    // file replaces the library's copy the brain was opened from or saved to.
    UiFuture<QString> saveKeepingItsFile(QString title, QString description);
    // The title and description every save of the brain on the page is
    // written under (the library's fields): a load gives them from the
    // document it loaded, an empty brain has none.
    void _nameTheBrain(const QString& title, const QString& description);
    void _clearGraphForLoad();
    void _restoreDesignInteractionAfterLoad();

    // ---- The brain library's entry and the save dialog (designbrain_page_library.cpp)
    // Opens the library dialog for the toolbar's Library action.
    UiFuture<void> _admitLoadBrainControl(std::int64_t epoch);
    UiFuture<void> _showLoadBrainChooser();
    // Opens the save dialog for the toolbar's save command.
    UiFuture<void> _openSaveDialog();
    // The library dialog, shown by whoever builds it: it gets the page's load
    // and save entries and the status map, and completes when it closes.
    using LoadEntry = std::function<UiFuture<bool>(const QString& name, const QString& filePath)>;
    using SaveEntry = std::function<UiFuture<QString>(const QString& title, const QString& description)>;
    std::function<UiFuture<void>(LoadEntry, SaveEntry, std::shared_ptr<AnyMap>)> showLoadBrainDialog;

    // ---- Saving a brain document (designbrain_page_save.cpp)
    // Writes the brain as a new file; its path, or "" when nothing was written.
    UiFuture<QString> saveCurrentBrain(const QString& title, const QString& description);
    UiFuture<QString> _saveCurrentBrain(QString title, QString description, std::int64_t epoch);
    // The largest square of the picture around the brain; the input when anything fails.
    QByteArray _cropScreenshotToBrainSquare(const QByteArray& png, double tx, double ty) const;
    // The square cut from a picture: side min(W, H), centred on the picture's
    // centre moved by (tx, ty), kept inside the picture.
    static QRectF _brainSquareRect(QSizeF picture, double tx, double ty);
    QString _captureDiagnosticContext(const QString& path, double pixelRatio) const;
    // Renders the screenshot region (the canvas view) at one pixel per logical pixel.
    std::function<QByteArray()> captureScreenshotRegion;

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
    // Grows the per-neuron canvas lists to `count` entries (the neuron count
    // when negative); never shrinks them.
    void _ensureNeuronListsSized(int count = -1);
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

    // ---- Editing neurons and connections (designbrain_page_editing.cpp)
    // Applies a behaviour chosen on the tune card to the first selected neuron.
    void neuronTypeChangeCallback(const QString& name);
    // The canvas controller's link callback: types the new edge and writes its defaults.
    void fillCreatedAxon(const NodeKey& from, const NodeKey& to);
    void linkNeuronConnection(const QString& text);
    void linkSensoryConnection(const QString& label, const NodePtr& source, const NodePtr& target,
                               const EdgePtr& edge);
    void linkAreaSizeConnection(const NodePtr& source, const NodePtr& target, const QString& side);
    // The placed-object sound of a new edge, 100 ms later while the page is live.
    void _scheduleObjectPlacedSound();
    // Plays a sound whose handle the page owns; `onHandle` gets the handle once it plays.
    // Settles once the request to play has (the handle is stored by then), or at once for no sound.
    UiFuture<void> _playOwnedAudio(const AudioSourcePtr& source, const QString& label, bool looping = false,
                                   std::function<void(AudioHandle)> onHandle = {});
    // Types the edge a drop on a zone of the robot drawing made.
    void _typeZoneDropEdge(int zone, const NodePtr& source, const NodePtr& target, const EdgePtr& edge);
    // Rewrites a pressed neuron's design values from its behaviour (not for "Custom").
    void _applyPressedPreset(const QString& keyText);

    // ---- Taps, card closing and look-ups (designbrain_page_taps.cpp)
    // Tap-up on the design canvas: picks the hovered edge and opens its card
    // and its delete bubble. A tap on a neuron adds nothing to its press.
    void _handleCanvasTapUp();
    // Closes every card; the caller rebuilds. The delay field stays as it is.
    void clearUIMenu();
    NodePtr findNeuronById(const QString& keyText) const;
    NodePtr findNeuronByValueKey(const QString& valKey) const;
    NodePtr findNeuronByValue(int value) const;
    // Opens the card of the selected edge, and commits the open card's fields
    // when the cards close; the edge cards install them.
    std::function<void()> _openEdgeCard;
    std::function<void()> _setDataOnLeave;

    // ---- Edge cards and the commits of card edits (designbrain_page_commits.cpp)
    // Opens the one card that fits the selected edge and fills its fields.
    void selectEdgeMenuType();
    void submitWeightA(const QString& text);
    void submitWeightB(const QString& text);
    void submitWeightC(const QString& text);
    void submitWeightD(const QString& text);
    void submitDelayConnection(const QString& text);
    void submitFrequencyConnection(const QString& text);
    void submitSynapticConnection(const QString& text);
    // Commits the open card's text as the cards close.
    void setDataOnLeave();
    void _stagePendingConnectionEdit(const EdgePtr& edge, const NodePtr& source, PendingConnectionEditKind kind,
                                     const NodePtr& target, double weight);
    // First thing of every canvas interaction: applies a staged weight once another edge is selected.
    void _flushPendingConnectionEditIfSelectionChanged();
    void _setPendingConnectionEdit(std::shared_ptr<PendingConnectionEdit> edit);
    // The brain has edits that are not saved; not while a brain loads or settles.
    void _markBrainUnsaved();

    // ---- Deleting and cloning neurons and edges (designbrain_page_delete.cpp)
    // The canvas's Delete key: the selected neuron when its tail shows, else the selected edges.
    void onDeleteCallback();
    // The context menu's Delete: the selected neuron, else the selected edge.
    void _handleContextMenuDelete();
    // Removes the selected user neuron, every edge touching it and all it kept, then re-uploads.
    void deleteNeuronCallback();
    // Removes the selected edge (or trunk of edges) and its entries.
    void deleteEdgeCallback();
    // The context menu's Clone: a new unconnected neuron beside the selected one.
    void _cloneSelectedNeuronFromContextMenu();
    void _playEraseSound();

    // ---- The robot link (designbrain_page_robot.cpp)
    // Opens the link (the first call makes the session's client), or reopens it.
    UiFuture<QString> startWebSocket();
    void _onRobotState(RobotConnectionState state);
    void _onRobotMessage(const QString& frame);
    // The one way out to the robot: journals the frame and its fate at the send gate, and answers that fate.
    RobotSendDisposition sendToRobot(const QString& text);
    UiFuture<void> _getWifiName();
    void _refreshConnectionPresentation();
    std::shared_ptr<CameraStreamView> _createMjpegComponent();
    // A failed stream, or one that has shown no good frame for
    // kCameraSilenceMs, is degraded: the eyes stop seeing its last picture
    // (inputs, targets and markers clear) until the next good frame.
    static constexpr int kCameraSilenceMs = 500;
    void _markLiveMjpegStreamUnhealthy();
    void _markLiveMjpegStreamFresh();
    bool _isCameraStreamDegraded() const;
    bool isRobotConnected() const;
    // The firmware badge's callbacks (designbrain_page_firmware.cpp): a stop
    // frame and a short wait before the upload; the link reopened after it;
    // whether this computer is still on the robot's Wi-Fi (none: cannot tell).
    static constexpr int kFirmwarePrepareWaitMs = 300;
    UiFuture<void> _prepareRobotForFirmwareUpdate();
    UiFuture<void> _reconnectAfterFirmwareUpdate();
    UiFuture<std::optional<bool>> _isOnRobotNetwork();
    // Telemetry stored in the robot session.
    void setBatteryPercent(int percent);
    void setImuTiltActive(bool active);
    void setImuMotionActive(bool active);
    void setImuTapActive(bool active);

    // ---- The live panel and the robot's rename (designbrain_page_live_panel.cpp)
    // The live panel for this build in play mode, kept under livePanelKey
    // across builds; `onToggleExpanded` is the panel's expand toggle.
    PersistentLivePanelSubtree* _buildLivePanel(QSizeF window, std::function<void()> onToggleExpanded);
    LivePanelBuilder& livePanelBuilder();
    // Opens the rename dialog over the page and returns at once.
    void _showRenameDialog();
    // Sends the new name and the restart frame, leaves play mode with no pins
    // or selection, closes the dialog, and says in a bar whether the robot is rebooting.
    void _renameLumenvole(const QString& name);
    static constexpr QRgb kRenameBarColour = 0xFFFD8164;

    // ---- Nuclei (designbrain_page_nuclei.cpp)
    // Rebuilds the canvas controller's nucleus list, one per neuron, then,
    // after a zero delay, notifies the canvas and rebuilds the page.
    void initializeNucleus();
    // Makes the preset holder over the engine views when there is none,
    // re-applies the behaviour presets and rebuilds the nuclei.
    void refreshNuclei();
    // The first half of a refresh: the preset holder and the presets, no nuclei.
    void _regenerateCircles();
    // The preset holder over the engine's current views, when there is none and the engine has views.
    void _ensureProtoNeuron();
    // New circle records, one per engine index, each behaviour's preset written into the engine.
    void _generateNeuronCircles();
    // Re-applies the presets of every typed neuron; the offsets are not used.
    void setCirclesZoom(const std::vector<QPointF>& offsets, double zoom);

    // ---- The per-tick robot output (designbrain_page_robot_output.cpp)
    // The robot step, first in every tick: composes and sends the frame from
    // the payloads queued since the last tick, flashes the canvas, and empties the queue.
    void processRobotMessages();
    // A held frame stands at the link until the next tick's (see
    // RobotSessionController::sendHeld), and no longer than what the engine
    // made at `heldMadeAtMs` may drive: the link stops the robot then though
    // the window be hung.
    RobotSendDisposition _sendCapturedPaddedMotorCommand(const QString& text,
                                                         std::optional<std::int64_t> heldMadeAtMs = std::nullopt);
    void _recordSuppressedRobotOutput(const QString& text);
    // Wheels, speaker and servo at rest and the LEDs dark, sent at once when
    // a run that may still be driving the robot is taken away.
    void _stopRobotForRetiredRun();
    // What shows a camera frame or a detection, refreshed without a page build:
    // a build per frame would remake the canvas layers and the drop targets.
    void _refreshCameraPreview();
    // A run playing, starting, parking or ramping down: the robot may still move.
    bool _runMayDriveRobot() const;
    void _updateMotionNeurons();
    void _resetCachedMotionOutputsAfterDisconnect();
    // One step (1 to 10) of the robot's ramp-down on Pause.
    void pauseRampDownStep(int step);
    // The edge and nucleus flashes of a tick with payloads.
    void _flashSensorEdges();
    void _flashNuclei();
    // Stamps every edge whose end keys contain the two parts; restarts the synapse flash.
    static void flashEdge(const QString& fromPart, const QString& toPart);

    // ---- The tick and engine output (designbrain_page_simulation.cpp)
    // The engine's payload handler: queues one payload, posted `ageMs` ago,
    // for the next robot step.
    void updateFromSimulation(const QString& text, std::int64_t ageMs = 0);
    UiFuture<void> _updateFromSimulation(const QString& text, std::int64_t madeAtMs, std::int64_t epoch);
    void _publishSimFrame();
    // The placeholder when no pin is plotted, else the wave plot of the two pins.
    void _chooseLivePlot();
    void _onControllerPlaySelectionChanged();
    void _controllerPlaySelection();

    // ---- Run control (designbrain_page_play.cpp)
    // The "menuIdx" values of the page's menu commands: the brain library, save, and Play/Pause.
    static constexpr int kLibraryMenuIdx = 5, kSaveMenuIdx = 6, kPlayMenuIdx = 7;
    void rightToolbarCallback(const QVariantMap& command);
    void _rightToolbarCallback(int menuIdx);
    // Play or Pause, as the play button asks.
    void _playControl();
    bool isPlayingMenu() const;
    // Shows the page as not playing (the value is ignored); the engine is not parked.
    void setIsPlayingMenu(bool ignored);
    // The continuation of a fresh Play once the canvas is home.
    void completeFreshRun(int token, int loadGeneration);
    // Uploads the network and starts a fresh engine run; false when it failed.
    bool runSimulation();
    double runNativeC();
    // Before a brain load or reset.
    void _retirePlayForGraphReplacement();
    // Asks the engine thread to stop and returns at once: 0 when it has
    // stopped already, -1 while the page waits for it on a timer.
    int stopNativeThread();
    // A stop asked of the engine that it has not finished yet.
    bool _isEngineStopPending() const { return engineStopPoll_ != nullptr; }
    // Runs `then` once no stop is pending: with true when the engine stopped,
    // false when it did not within kEngineStopDeadlineMs.
    void _whenEngineStopped(std::function<void(bool stopped)> then);
    static constexpr int kEngineStopPollMs = 5;
    static constexpr int kEngineStopDeadlineMs = 2000;
    // Suppresses the payloads, then stops the engine thread with a bound.
    bool retireNativeRun();

    // ---- The tune-neuron card's operations (designbrain_page_tune.cpp)
    // Each acts on the canvas selection's first neuron; the card calls them.
    UiFuture<void> _handleTuneNeuronBehaviorSelected(const QString& behavior);
    void _handleTuneNeuronStyleToggle();
    void _handleTuneNeuronAChanged(double v);
    void _handleTuneNeuronBChanged(double v);
    void _handleTuneNeuronCChanged(double v);
    void _handleTuneNeuronDChanged(double v);
    void _handleTuneNeuronDelayChanged(double v);
    void _handleTuneNeuronMotionSelected(const QString& input);
    void _handleTuneNeuronAuxMotorPowerChanged(double v);
    void _handleTuneNeuronAuxServoRestPositionChanged(double v);
    void _handleTuneNeuronTestInputPressed();
    void _handleTuneNeuronTestInputReleased();
    void _handleTuneNeuronTestInputCanceled();
    UiFuture<void> _handleTuneNeuronExpand();
    // The card's plot saw its tuned neuron spike: the canvas flashes the selected neuron.
    void handleEmbeddedSpike();
    std::int64_t _selectedTuneNeuronLastSpikeTime();
    std::shared_ptr<ValueNotifier<std::int64_t>> _selectedTuneNeuronSpikeFlag();
    TuneNeuronSymbolGeometry _selectedTuneNeuronSymbolGeometry();
    int _selectedTuneNeuronDelayMs();
    // The tune card's values and operations for the selected neuron.
    TuneNeuronCardConfig _tuneNeuronCardConfig();

    // ---- Keyboard and gamepad remote control (designbrain_page_remote.cpp)
    // The tune card's listening control: the next key or gamepad input binds to the selected neuron.
    void _toggleRemoteInputListening();
    // Gamepad events are heard exactly while listening, running input or the debugger is on.
    void _updateGamepadSubscription();
    // The key handler while listening, and the one while a brain runs; true: handled.
    bool _onRemoteKeyBound(const QKeyEvent& event);
    // Lets go of the keystroke that bound a neuron: its handler stays only while listening.
    void _endBindingKeystroke();
    bool _onSimulationKeyEvent(const QKeyEvent& event);
    // Lets go of every held remote input and rewrites the currents: the keyboard
    // went elsewhere (another window, a dialog, another application), so no release will come.
    void _releaseHeldRemoteInputs();
    // Debugger line, binding while listening, and driving while a brain runs.
    void _onGamepadEvent(const GamepadEvent& event);
    static QString _getKeyName(const QKeyEvent& event);
    static QString _getGamepadKeyName(const GamepadEvent& event);
    // Binds the input name to the selected neuron; nothing without a selection.
    void _bindRemoteControlKey(const QString& name);
    // Puts the connected gamepads in front of the debugger's text.
    void _listGamepads();

    // ---- The main screen (designbrain_page_screen.cpp)
    // Which side card the screen shows for the open menu and the selection.
    SideCardRow _sideCardRow() const;
    // The edge-menu selection step of a microphone edge: the engine's type and
    // limit cells of its neuron, as the card will show them. The screen's
    // builds only read them.
    void _selectMicrophoneEdge();
    bool _hasUnboundRemoteNeurons() const;
    // The input current of every remote-control neuron: 50 while its key (or, unbound, the trigger) is held.
    void _updateRemoteControlNeurons();
    void _playContextMenuPressSound();

    // ---- The main screen's handlers (designbrain_page_actions.cpp)
    bool _isPageActive() const;
    void _onInfoButtonDown();
    void _onInfoButtonUp();
    void _onLabNotebookButtonDown();
    void _onLabNotebookButtonUp();
    void _onPlayButtonDown();
    void _onPlayButtonUp();
    void _togglePlayFromButton();
    void _restorePinsAfterPause();
    void _onRemoteTriggerDown();
    void _onRemoteTriggerUp();
    void _onRemoteTriggerCancel();
    void _onLivePinHovering(int neuron);
    void _onLivePinLeft();
    void _onLivePinAccepted(int neuron, int pin);
    void _onLivePinTapped(int neuron);
    void _onWavePlotZoom(double seconds);
    void _toggleLivePanelExpanded();
    LivePanelPlacement livePanelPlacement(const LivePanelSizes& sizes, QSizeF screen, double leftInset,
                                          double topInset) const;
    void _playLedCardPopSound();
    void _playLedCardPressSound();

    // The annotation card for a window of this size: the page's annotation state
    // and the operations behind its controls (designbrain_page_annotation_card.cpp).
    LabNotebookAnnotationOverlayCardConfig _annotationCardConfig(QSizeF window);

    // ---- The lab notebook (designbrain_page_annotation.cpp, framing and
    // thumbnail in designbrain_page_annotation_frame.cpp)
    // A new annotation: empty highlights and description, clicks select.
    void _enterAnnotationMode();
    // Back to designing: highlights cleared, the canvas animated home; the
    // dirty flag is put back as it was once the home move completes.
    void _exitAnnotationMode();
    // Stores the highlighted neurons and synapses as a new annotation, or over
    // the open one, then opens the library on the list. Tracked as "annotation_save".
    UiFuture<void> _saveAnnotation();
    UiFuture<void> _saveAnnotationOwned(std::int64_t epoch);
    // Removes the open annotation (if any) and leaves annotation mode.
    void _deleteEditingAnnotation();
    // Opens an annotation read-only: its items highlighted and framed.
    void _viewAnnotation(const std::shared_ptr<BrainAnnotation>& annotation, int index);
    // Animates the canvas so that the annotation's items fill the free area.
    void _animateCanvasToAnnotation(const BrainAnnotation& annotation);
    // A 256 x 256 PNG around the highlighted items; empty bytes when it cannot be made.
    UiFuture<QByteArray> _captureAnnotationThumbnail();
    // Opens the brain library on this brain's annotations.
    UiFuture<void> _openAnnotationListDialog();
    // Hands the library the page's annotation list and the three annotation callbacks.
    void _publishAnnotationsToLibrary();
    // Takes them back when the page goes, so the library never holds a list that is gone.
    void _withdrawAnnotationsFromLibrary();
    // Replaces the annotation list in place (the library holds the same list).
    void setBrainAnnotations(std::vector<std::shared_ptr<BrainAnnotation>> annotations);
    // The card's callbacks: Edit, Cancel of an edit, Prev/Next, and its key handler.
    void _onAnnotationEdit();
    void _onAnnotationCancelEdit();
    void _onAnnotationStep(int delta);
    // True when the card consumed the key.
    bool _onAnnotationKey(const QKeyEvent& event);
    void _resetAnnotationState(bool on);
    // A live pin tapped while selecting toggles its neuron's highlight.
    void _toggleAnnotationHighlight(const NodePtr& node);
    // Renders the canvas for the thumbnail at the given pixel ratio, as PNG;
    // tests and hosts without a canvas view may replace it.
    std::function<QByteArray(double pixelRatio)> captureAnnotationScreenshot;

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

signals:
    // A rebuild of the page was requested.
    void changed();
    // One sentence the user should read (a load or save that failed).
    void userNotice(const QString& sentence);

private:
    NeuronTuning _neuronTuning();
    // Runs one tune-card edit; a failure is logged and changes nothing more.
    void _runTuneEdit(const char* what, const std::function<void(NeuronTuning&)>& edit);
    // Plays a tune-card sound keeping its handle as the button sound's.
    UiFuture<void> _playTuneCardSound(const AudioSourcePtr& source, const QString& label);
    std::shared_ptr<GamepadSource> _gamepadSource();
    // Puts a line in front of the debugger's text, cut to its limit when asked.
    void _prependInputDebug(const QString& line, bool cut);
    UiFuture<void> _playButtonSound(const AudioSourcePtr& source, const QString& label,
                                    std::optional<AudioHandle>* stopFirst, std::optional<AudioHandle>* keepIn);
    void _releaseRemoteTrigger();
    std::unique_ptr<CanvasLayout> makeCanvasLayout();
    // The drawn neuron and template of each fixed node, in canvas order.
    void _buildFixedSyntheticNeurons();
    // Settles on a later turn of the event loop; fails when the page goes away first.
    UiFuture<void> _nextTurn();
    void _tellUser(const QString& sentence);
    void _settleAfterLoad();
    // Clears the graph and rebuilds canvas, maps and engine from `read`
    // without yielding; throws on the first step that fails.
    void _rebuildFromDocument(BrainDocumentRead& read);
    // The engine steps that follow a rebuild: motor weights, uploads, polarity.
    void _finishEngineAfterRebuild();
    // From the first clean baseline on, a change of the node or edge count marks the brain unsaved.
    void runGuardedEngineBlock();
    void startSoundLoad();
    void _globalScrollRoute(QEvent& event);

    DesignBrainServices deps_;
    std::unique_ptr<FrameScheduler> ownFrames_;
    std::shared_ptr<LivePanelBuilder> livePanelBuilder_;
    // The wait for an engine stop that was asked and not yet done.
    std::unique_ptr<TimerHandle> engineStopPoll_;
    std::int64_t engineStopDeadline_ = 0;
    std::vector<std::function<void(bool)>> afterEngineStop_;
    void _pollEngineStop();
    // A fresh Play that cannot start: the screen shows Play again.
    void _endFailedFreshRun();
    QPointer<RenameLumenvoleDialog> renameDialog_;
    // Declared after the fields it works on, so it goes before them.
    std::unique_ptr<CanvasLayout> canvasLayout_;
    std::shared_ptr<DesignBrainAsyncLifecycle> _asyncLifecycle;
    QPointer<QWidget> element_;
    bool mounted_ = false;
    int captureListenerId_ = 0;
    int liveTuningListenerId_ = 0;
    int phoneInspectorListenerId_ = 0;
    int globalScrollRouteId_ = 0;
    int debugKeyHandlerId_ = 0;
    int remoteKeyHandlerId_ = 0;
    int simulationKeyHandlerId_ = 0;
    bool lifecycleObserverRegistered_ = false;
    bool robotLinkStarted_ = false;
    bool initStarted_ = false;
    int annotationListenerId_ = 0;
    int playSelectionListenerId_ = 0;
    int interactionListenerId_ = 0;
};

}  // namespace lv
