#pragma once

#include "robot/robot_configuration.h"

#include <QColor>
#include <QPainterPath>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/state/animation_controller.h"
#include "app/state/async_mutex.h"
#include "app/state/canvas_layout_fields.h"
#include "app/state/change_notifier.h"
#include "app/state/designbrain_simulation_seam.h"
#include "app/state/engine_mutations.h"
#include "app/state/preference_flag.h"
#include "app/state/robot_output_composer.h"
#include "app/state/sim_frame_publisher.h"
#include "app/state/simulation_controller.h"
#include "app/state/captured_shutdown_drain.h"
#include "app/state/designbrain_fixed_nodes.h"
#include "app/state/late_field.h"
#include "canvas/domain/model/connection.h"
#include "app/services/audio_service.h"
#include "app/services/engine_services.h"
#include "app/services/host_platform.h"
#include "app/services/robot_services.h"
#include "app/services/subscription.h"
#include "app/utils/debouncer.h"
#include "core/foundation/ordered.h"
#include "core/sim_frame/engine_payload.h"

namespace lv {

// What an eye connection's card and label show for a stored target that the
// page's target list does not hold (an object target with no detector model).
inline constexpr char kVisualTargetUnavailable[] = "Visual target unavailable";

// Types of the canvas and the later subsystems; the page only holds them.
class SyntheticNeuron;
class InfiniteCanvasController;
struct InfiniteCanvasEdge;
struct BrainAnnotation;
class GeneralSensorPainter;
class SingleCircle;
class ProtoNeuron;
class DesignCanvasView;
class PhoneLiveSynapseInspectorController;
struct CameraStreamView;
struct PendingConnectionEdit;

using AnyMap = OrderedMap<QString, QVariant>;
using StringMap = OrderedMap<QString, QString>;

// What the live panel shows in place of the wave plot.
struct LivePlotChoice {
    static constexpr QRgb kPlaceholderColor = 0xFF222222;
    static constexpr const char* kPlaceholderText = "Drag a pin onto a neuron to see its activity realtime!";
    // None: the placeholder.
    std::optional<QString> key;
    bool isPlaceholder() const { return !key.has_value(); }
};

// 1. Lifecycle, guard and teardown state.
struct LifecycleFields {
    bool _isQuiesced = false;
    std::int64_t _continuationEpoch = 0;
    bool _showShutdownSurface = false;
    bool _uiOwnersDisposed = false;
    std::shared_ptr<CapturedShutdownDrain> _capturedShutdownDrain;
    std::shared_ptr<DesignBrainSimulationSeam> _retiredSimulationSeam;
    std::function<void()> _engineInputRelease;
    std::unique_ptr<TimerHandle> _wifiNameTimer;
    bool _windowListenerRegistered = false;
    bool _simulationKeyHandlerRegistered = false;
    bool _remoteKeyHandlerRegistered = false;
    bool _debugKeyHandlerRegistered = false;
    Once<DesignBrainWindowGateway*> _windowGateway{"_windowGateway"};
    Once<bool> _isWindows{"_isWindows"};
    Once<bool> _isAndroid{"_isAndroid"};
    Once<bool> _isMacOS{"_isMacOS"};
    Once<std::shared_ptr<WindowsLiveThumbnailFeatureFlag>> _windowsLiveThumbnailFlag{"_windowsLiveThumbnailFlag"};
};

// 2. Services and controllers, one each for the page's life.
struct ServiceFields {
    Once<std::shared_ptr<SimulationController>> _simulationController{"_simulationController"};
    Late<std::shared_ptr<NativeEngine>> nativec{"nativec"};
    Once<std::shared_ptr<RobotSessionController>> _robotSession{"_robotSession"};
    Once<std::shared_ptr<RobotOtaClient>> _robotOtaClient{"_robotOtaClient"};
    Once<std::shared_ptr<DesignBrainSimulationSeam>> _simulationSeam{"_simulationSeam"};
    Once<std::shared_ptr<EngineMutations>> _engineMutations{"_engineMutations"};
    Once<std::shared_ptr<PlayLiveTuningController>> _liveTuningController{"_liveTuningController"};
    Once<std::shared_ptr<SimulationTickDelegates>> _simulationTickDelegates{"_simulationTickDelegates"};
    std::shared_ptr<LiveTuningFeatureFlag> _liveTuningFeatureFlag;
    DesignBrainPlayStartupGate _playStartupGate;
    std::shared_ptr<PhoneLiveSynapseInspectorController> _phoneLiveSynapseInspector;
    std::shared_ptr<SimFramePublisher> _simFramePublisher = std::make_shared<SimFramePublisher>();
    Late<std::shared_ptr<FramePreprocessor>> processor{"processor"};
    Late<std::shared_ptr<CameraStreamView>> mjpegComponent{"mjpegComponent"};
    std::shared_ptr<AudioService> _audioService;
    std::optional<PackageInfo> _packageInfo;
    Once<std::shared_ptr<AnimationController>> _canvasAnimController{"_canvasAnimController"};
    Once<std::shared_ptr<AnimationController>> _synapseAnimController{"_synapseAnimController"};
    // The transform tween of the canvas animation: begin and end as 4 x 4 matrices, row-major.
    Late<std::pair<std::array<double, 16>, std::array<double, 16>>> _canvasAnimation{"_canvasAnimation"};
    // The engine memory the page owns and lends to the native side.
    std::shared_ptr<EngineMemory> engineMemory;
    // Where the guarded engine start-up failed; Play refuses while it holds one.
    std::optional<QString> _engineStartFailure;
};

// The arrow head of the link-tail handle, shared by its painter and the
// interaction, which marks it stale when the selected neuron's style changes.
struct TailHeadState {
    static constexpr double kHalfSize = 5.0;
    QPainterPath tailHeadPath;
    bool tailHeadReady = false;
};

// 4. Canvas collections and canvas-interaction state.
struct CanvasFields {
    // The fixed robot nodes in tooltip order, with their tooltip names.
    std::vector<NodePtr> fixedNodes;
    QStringList fixedNodeNames;
    std::vector<NodePtr> primarySensorNodes;
    // The fixed robot nodes in canvas order (positions 2 to 14), the order of the drop zones.
    std::vector<NodePtr> linkCandidateNodes;
    // The drawn neurons in engine-index order: the very list the canvas
    // controller wires and paints, handed to it when it is made.
    std::shared_ptr<std::vector<std::shared_ptr<SyntheticNeuron>>> syntheticNeurons =
        std::make_shared<std::vector<std::shared_ptr<SyntheticNeuron>>>();
    // Their templates, in the same order (saved with the brain).
    std::vector<std::shared_ptr<SyntheticNeuron>> rawSyntheticNeurons;
    // The wiring records, shared with the canvas controller like the drawn neurons.
    std::shared_ptr<std::vector<Connection>> connections = std::make_shared<std::vector<Connection>>();
    // Keys of the neurons made on this page, in the order they were made.
    std::vector<NodeKey> neuronsKey;
    // The canvas session: the controller the first build made, and the
    // previous interaction's node, its offset then, and the last pressed neuron.
    std::shared_ptr<InfiniteCanvasController> canvasController;
    NodePtr prevSelectedNode;
    std::optional<QPointF> prevSelectedOffsetNode;
    NodePtr prevSelectedNeuron;
    std::shared_ptr<TailHeadState> tailHead = std::make_shared<TailHeadState>();
    std::shared_ptr<InfiniteCanvasController> _listenedCanvasController;
    bool _canvasListenersRegistered = false;
    bool _canvasControllerInitialized = false;
    bool _canvasControllerReady = false;
    Once<std::function<void()>> _controllerInteractionBody{"_controllerInteractionBody"};
    Once<std::function<void()>> _controllerPlaySelectionBody{"_controllerPlaySelectionBody"};
    Once<std::function<void()>> _controllerAnnotationBody{"_controllerAnnotationBody"};
    Late<std::shared_ptr<DesignCanvasView>> mainBody{"mainBody"};
    // The link source and the fixed node of the zone a link in progress targets.
    std::vector<NodeKey> temporaryEdgeKeys;
    int isTemporaryEdge = -1;
    std::shared_ptr<PendingConnectionEdit> _pendingConnectionEdit;
    Late<std::shared_ptr<GeneralSensorPainter>> coreBrainPainter{"coreBrainPainter"};
    std::vector<std::shared_ptr<GeneralSensorPainter>> sensorZonePainters;
    QColor axonTailPaint = QColor::fromRgba(0xFF55EE55);
    QColor inlineNodePaint = QColor(Qt::gray);
    OrderedMap<QString, int> _touchSoundPairKeys;
    bool isDrawTail = false;
    bool isDraggingTail = false;
    bool isMovingNodeFirstTime = true;
    bool wasSelectingEdge = false;
    std::shared_ptr<InfiniteCanvasEdge> _previousSelectedEdge;
    QPointF prevConstrainedPos{0, 0};
    bool prevConstrainedFlag = true;
    bool isCreatePoint = false;
    int menuIdx = 0;
    int modeIdx = -1;
    std::vector<QPointF> arrPosConstraints;
    std::vector<QPointF> arrCirclePositions;
    bool isTooltipOverlay = false;
    double tooltipOverlayX = 10.0;
    double tooltipOverlayY = 10.0;
    QString tooltipOverlayMessage;
    ValueNotifier<int> tooltipNotifier{0};
    QPointF centerZoneOffset{320, 220};
    QPointF brainPosition{190, 50};
};

// 5. The brain document.
struct DocumentFields {
    std::shared_ptr<StringMap> neuronTypes = std::make_shared<StringMap>();  // shared with the canvas controller
    StringMap neuronStyles;
    AnyMap aDesignArray, bDesignArray, cDesignArray, dDesignArray;
    StringMap mapRemoteControlNeuron;
    StringMap mapMotionNeuron;
    OrderedMap<QString, double> mapAuxMotorPower;
    double auxServoRestPosition = 0.0;
    AnyMap mapConnectome;
    AnyMap mapContactsNeuron;
    AnyMap mapDistanceNeuron, mapDistanceLimitNeuron;
    AnyMap mapSpeakerNeuron;
    AnyMap mapMicrophoneNeuron, mapMicrophoneTypeNeuron, mapMicrophoneLimitNeuron;
    AnyMap mapLedNeuron, mapLedNeuronPosition;
    StringMap mapLedHex, mapLedBrightness;
    std::vector<std::shared_ptr<BrainAnnotation>> brainAnnotations;
    StringMap annotationKeyMap;
    QString selectedFileName = QStringLiteral("-");
    std::shared_ptr<AnyMap> brainStatusMap = std::make_shared<AnyMap>();  // shared with the library dialog
    QString brainFileVersion = QStringLiteral("1.0.1");
    int cleanNodeCount = 0;
    int cleanEdgeCount = 0;
    bool isLoadingBrain = false;
    bool isSettlingAfterLoad = false;
    int loadGeneration = 0;
    std::vector<QPointF> rawPos;
    std::optional<QImage> _brainThumbnailBackground;
    // The last sentence shown to the user about a document.
    QString lastNotice;
    // Questions about unsaved changes asked by the page whose answer is not carried out yet.
    int unsavedQuestionsAnswering = 0;
};

// 6. Per-neuron engine state. The buffers and their typed views live behind
// EngineMemory (ServiceFields::engineMemory); what stays here is page-side.
struct EngineFields {
    static constexpr int kEngineNeurons = 220;
    // Camera area limits per engine slot: one entry for every slot the engine has.
    static constexpr int kAreaSizeSlots = kEngineNeurons;

    std::vector<int> mapDelayNeuronList;
    std::vector<int> mapRhytmicNeuronList;
    std::vector<int> mapCountingNeuronList;
    int positionsBufCount = 1;
    int sensorBufCount = 1;
    int limitBufCount = 100;
    int visPrefsValsCount = 160;
    int objectLabelPrefsBase = 80;
    Late<std::vector<std::shared_ptr<SingleCircle>>> squareActiveCirclesPainter{"squareActiveCirclesPainter"};
    Late<std::vector<std::shared_ptr<SingleCircle>>> squareInactiveCirclesPainter{"squareInactiveCirclesPainter"};
    Late<std::vector<std::shared_ptr<SingleCircle>>> neuronActiveCirclesPainter{"neuronActiveCirclesPainter"};
    Late<std::vector<std::shared_ptr<SingleCircle>>> neuronInactiveCirclesPainter{"neuronInactiveCirclesPainter"};
    std::vector<UniqueKey> neuronActiveCircles, neuronInactiveCircles, squareActiveCircles, squareInactiveCircles;
    std::vector<std::shared_ptr<ValueNotifier<std::int64_t>>> neuronSpikeNotifiers;
    std::vector<ElementKey> neuronWidgetKeys;  // labelled "neuronWidget" + number
    std::shared_ptr<ProtoNeuron> protoNeuron;
    ValueNotifier<int> nucleiRefreshNotifier{0};
    ValueNotifier<int> waveRefreshNotifier{0};
    std::array<std::int16_t, kAreaSizeSlots> areaSizeMin{};
    std::array<std::int16_t, kAreaSizeSlots> areaSizeMax{};
    std::array<bool, 3> colorChannelsShown{};
    std::array<bool, 80> objectLabelsShown{};
    // Orders the appends of engine payloads to the robot session's command list.
    AsyncMutex _simulationUpdateMutex;
    // The network changed shape under a live run: the engine still strides its
    // rows by the old neuron count, so its output means nothing until a fresh run.
    bool _runLayoutStale = false;
    bool _malformedPayloadLogged = false;
    AsyncMutex _simulationApplyMutex;
    AsyncMutex _robotMessageMutex;
    int _simulationUpdateMark = -1;
    int _robotMessageResetMark = -1;
};

// 7. Side cards and editing values.
struct CardFields {
    bool isDeleteMenu = false, isNeuronMenu = false, isSynapseMenu = false, isCameraMenu = false,
         isDistanceMenu = false, isMotorMenu = false, isMicrophoneMenu = false, isSpeakerMenu = false,
         isLedMenu = false;
    bool isColorMenuOpen = false;
    QString neuronMenuType = QStringLiteral("Quiet");
    QString neuronStyle = QStringLiteral("Excitatory");
    bool isShowDelayTime = false;
    // The neuron whose card is open. What is typed into the card is its own,
    // wherever the selection has gone since the card opened.
    std::optional<NodeKey> neuronCardKey;
    double sldAWeight = 0.02, sldBWeight = 0.1, sldCWeight = -65.0, sldDWeight = 2.0;
    double sldTimeValue = 0.0;
    double sldSynapticWeight = 25.0;
    double sldSynapticWeightR = 25.0, sldSynapticWeightG = 25.0, sldSynapticWeightB = 25.0;
    double speakerFrequency = 40.0;
    QString selectedVisualTarget = QStringLiteral("Green");
    QVariantMap selectedVisualOption{{QStringLiteral("icon"), QStringLiteral("Green")},
                                     {QStringLiteral("label"), QStringLiteral("Color Green")},
                                     {QStringLiteral("idx"), 2}};
    QString cameraSide = QStringLiteral("Left");
    QString cameraTargetQuery;
    QString selectedDistancePreset = QStringLiteral("Short");
    int distancePresetIndex = 0;
    QString distanceInfoText =
        QStringLiteral("NEURON will SPIKE when on object is in front of the robot at 1 to 8 cm.");
    QString ledMask = QStringLiteral("1111");
    QString ledHex = QStringLiteral("FD8164");
    QString ledBrightness = QStringLiteral("1.00");
    QStringList ledPositionDigits{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    // Text of the debug overlay; the newest line first.
    QString uiDebugLog;
    OrderedMap<QString, double> _liveTuneCutWeights;
    std::exception_ptr _detectorFailure;
    // Why object targets cannot be chosen or seen (no model package installed,
    // the package refused, the detector not started); empty while they can.
    QString objectTargetsUnavailableReason;

    const QStringList neuronBehaviourTypes{
        QStringLiteral("Quiet"),          QStringLiteral("Occassionally active"), QStringLiteral("Highly active"),
        QStringLiteral("Generates bursts"), QStringLiteral("Bursts when activated"), QStringLiteral("Custom"),
        QStringLiteral("Delay"),          QStringLiteral("Remote Control"),       QStringLiteral("Motion"),
        QStringLiteral("Aux Motor")};
    QStringList cameraTargetLabels = builtInCameraTargets();
    StringMap cameraTargetIcons{{QStringLiteral("Movement"), QStringLiteral("\U0001F3C3")}};
    const QStringList distancePresets{QStringLiteral("Short"), QStringLiteral("Medium"), QStringLiteral("Long"),
                                      QStringLiteral("Custom")};
    const QStringList neuronStyleOptions{QStringLiteral("Excitatory"), QStringLiteral("Inhibitory")};

    static QStringList builtInCameraTargets() {
        return {QStringLiteral("Blue"), QStringLiteral("Blue (side)"), QStringLiteral("Green"),
                QStringLiteral("Green (side)"), QStringLiteral("Red"), QStringLiteral("Red (side)"),
                QStringLiteral("Movement")};
    }
};

// 8. Text-field controllers; the labelled ones are disposed at teardown.
struct TextFields {
    TextFieldController tecAWeight, tecBWeight, tecCWeight, tecDWeight;
    TextFieldController tecTimeValue;
    TextFieldController tecFrequencyWeight;
    TextFieldController tecSynapticWeight;
    TextFieldController tecSynapticWeightR, tecSynapticWeightG, tecSynapticWeightB;
    TextFieldController tecLedHex;
    TextFieldController tecCameraTargetSearch;
    TextFieldController tecDistanceMin{QStringLiteral("1")}, tecDistanceMax{QStringLiteral("8")};
    TextFieldController tecAreaSizeMin{QStringLiteral("1")}, tecAreaSizeMax{QStringLiteral("160")};
    TextFieldController tecMicrophoneMin{QStringLiteral("400")}, tecMicrophoneMax{QStringLiteral("800")};
    TextFieldController tecAnnotationDescription;
    ScrollController annotationScrollController;
    FocusNode annotationFocusNode;
};

// 9. The page's seven debouncers, by teardown label.
struct DebouncerFields {
    explicit DebouncerFields(TimerFactory& timers)
        : _dropTargetDebouncer(77, timers),
          _snapNeuronDebouncer(3, timers),
          _aiClassificationDebouncer(2000, timers),
          _noResponseDebouncer(3700, timers),
          _tooltipDebouncer(1000, timers),
          _saveDebouncer(1, timers),
          _hoveringNeuronDebouncer(400, timers) {}
    Debouncer _dropTargetDebouncer;
    Debouncer _snapNeuronDebouncer;
    Debouncer _aiClassificationDebouncer;
    Debouncer _noResponseDebouncer;
    Debouncer _tooltipDebouncer;
    Debouncer _saveDebouncer;
    Debouncer _hoveringNeuronDebouncer;
};

// 10. Play mode and the live panel.
struct PlayFields {
    // The pin ids of livePinNeurons.
    static constexpr int kPin1 = 10, kPin2 = 11;
    int plotNeuronIndex1 = -1, plotNeuronIndex2 = -1;
    OrderedMap<int, int> livePinNeurons;
    int livePinNeuronIndex = -1;
    double plotScale = 2.0;
    double lastCanvasCallbackScale = 2.0;
    bool isChartSelected = false;
    // The live plot: the placeholder, or the wave plot of the two pins keyed by pin1 + "_" + pin2.
    LivePlotChoice waveWidget;
    bool isPlayingInputActive = false;
    bool playTransitionPending = false;
    bool pauseButtonShown = false;
    bool isLivePanelExpanded = false;
    int infoMode = 1;
    ElementKey liveToolbarKey{QStringLiteral("liveToolbarKey")};
    UniqueKey liveToolbarRefreshKey;
    int _resumeCount = 0;
};

// 11. Robot link state; the composer's own fields come with RobotOutputFields.
struct RobotLinkFields : RobotOutputFields {
    bool isRobotLinkOpen = false;
    std::unique_ptr<Subscription> _firmwareProbeSubscription;
    std::unique_ptr<Subscription> _protocolVersionSubscription;
    // Firmware version texts received.
    int robotMessageCount = 0;
    std::int64_t lastRobotTickMs = 0;
    // Ticks the composer has run (also while paused).
    std::int64_t robotTickCount = 0;
    // The "l:" and "r:" values of a pause ramp between its steps, unrounded,
    // and whether the interlock held output when the pause began.
    double rampL = 0.0, rampR = 0.0;
    bool rampLatched = false;
    // When the last tick with engine payloads ran, on the page's clock.
    std::optional<std::int64_t> lastPayloadTickMs;
    // What this tick's robot step made of the engine payloads; the composer sends from it.
    EnginePayloadReduction tickOutput;
    // A composer input that could not be read has been logged once.
    bool _composerSkipLogged = false;
    QString wifiStatusText = QStringLiteral("WiFi: ...");
    QString wifiName;
    QString cameraStreamUrl = RobotConfiguration::fromEnvironment().cameraStreamUrl().toString();
    bool _mjpegUnhealthyPending = false;
    // Runs out when the camera has shown no good frame for a while; every good frame winds it up again.
    std::unique_ptr<TimerHandle> _cameraSilenceTimer;
};

// 12. Remote control and the input debugger.
struct RemoteControlFields {
    std::set<QString> pressedKeys;
    // The name each held key went in under, by its physical key: its release may read
    // differently (Shift turns "2" into "@").
    std::map<quint32, QString> heldKeyNames;
    std::unique_ptr<Subscription> _gamepadSubscription;
    // The key whose press bound a neuron, until its release: the rest of that
    // keystroke belongs to the binding, so Delete or BackSpace bound as a
    // neuron's key does not go on to delete it when let go.
    struct Keystroke {
        int key = 0;
        quint32 scanCode = 0;
    };
    std::optional<Keystroke> bindingKeystroke;
    bool _isListeningForRemoteInput = false;
    bool isRemoteButtonPressed = false;
    bool isTestInputPressed = false;
    QString _remoteControlBoundKeyLabel;
    ValueNotifier<int> remoteBindingVersion{0};
    bool isInputDebugShown = false;
    QString inputDebugText = QStringLiteral("Press keys to see details...");
};

// 13. Lab notebook.
struct NotebookFields {
    bool isAnnotationMode = false;
    bool isViewingAnnotation = false;
    bool isEditingAnnotation = false;
    bool isSelectingAnnotation = false;
    int editingAnnotationIndex = -1;
};

// One drop zone of the robot drawing.
struct SensorZone {
    double left, top;
    QPointF offset;
    QSizeF size;
    std::array<int, 2> zoneArea;
    int xDiff, yDiff, posXDiff, posYDiff;
};

// 15. Drop zones and robot drawings.
struct DropZoneFields {
    StringMap brainDrawingAssets{
        {QStringLiteral("activeComponent"), QStringLiteral("assets/bg/BrainDrawings/No_image.svg")},
        {QStringLiteral("activeBg"), QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg")}};
    QStringList sensorZoneDrawings{
        QStringLiteral("assets/bg/BrainDrawings/DistanceBlack.svg"),
        QStringLiteral("assets/bg/BrainDrawings/CameraBlack.svg"),
        QStringLiteral("assets/bg/BrainDrawings/No_image.svg"),
        QStringLiteral("assets/bg/BrainDrawings/LeftMotorBlack.svg"),
        QStringLiteral("assets/bg/BrainDrawings/RightMotorBlack.svg"),
        QStringLiteral("assets/bg/BrainDrawings/LeftMotorBlack.svg"),
        QStringLiteral("assets/bg/BrainDrawings/RightMotorBlack.svg"),
        QStringLiteral("assets/bg/BrainDrawings/MicBlack.svg"),
        QStringLiteral("assets/bg/BrainDrawings/SpeakerBlack.svg"),
        QStringLiteral("assets/bg/BrainDrawings/LEDBlack.svg")};
    std::array<SensorZone, 10> sensorZones{{
        {150.0, 5.0, {300, 170}, {95, 125}, {-1, -1}, 20, 4, -285, 0},
        {350.0, 0.0, {310, 140}, {175, 100}, {1, 0}, 216, 5, -85, 0},
        {0.0, 0.0, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 0},
        {135.0, 200.0, {240, 220}, {65, 125}, {-1, 0}, 0, 200, -300, 0},
        {655.0, 200.0, {525, 240}, {65, 125}, {1, 0}, 521, 200, 220, 0},
        {135.0, 320.0, {255, 370}, {65, 125}, {-1, 1}, 0, 322, -300, 0},
        {655.0, 320.0, {525, 340}, {65, 125}, {1, 1}, 521, 323, 220, 0},
        {590.0, 0.0, {470, 240}, {130, 160}, {1, -1}, 457, 7, 155, 0},
        {580.0, 460.0, {470, 410}, {145, 140}, {1, 1}, 445, 466, 145, 0},
        {0.0, 480.0, {0, 0}, {165, 110}, {-1, 1}, 0, 485, -300, 0},
    }};
    int dragHoverState = -2;
    int dragHoverZone = -1;
    int dragDropMark = -2;
    int prevSoundIdx = -2;
};

// 16. Sounds, by sound index; handles exist for every index but 3 and 7.
struct SoundFields {
    static constexpr int kSoundCount = 8;
    std::array<AudioSourcePtr, kSoundCount> sources{};  // neuronOnTouchSound ... pageFlipSound
    std::optional<AudioHandle> neuronOnTouchHandle, neuronSpikesHandle, axonStretchHandle, buttonOnPressHandle,
        buttonPopHandle, eraseHandle;
    OrderedSet<AudioHandle> _ownedSoundHandles;
    // Set once the first play failure of the page's life has been logged.
    bool _audioBlocked = false;

    AudioSourcePtr& neuronOnTouchSound() { return sources[0]; }
    AudioSourcePtr& neuronSpikesSound() { return sources[1]; }
    AudioSourcePtr& axonStretchSound() { return sources[2]; }
    AudioSourcePtr& objectPlacedSound() { return sources[3]; }
    AudioSourcePtr& buttonOnPressSound() { return sources[4]; }
    AudioSourcePtr& buttonPopSound() { return sources[5]; }
    AudioSourcePtr& eraseSound() { return sources[6]; }
    AudioSourcePtr& pageFlipSound() { return sources[7]; }
};

// 17. Global element keys the screen attaches to its elements.
struct ElementKeyFields {
    ElementKey cameraPreviewKey{QStringLiteral("cameraPreviewKey")};
    ElementKey livePanelKey{QStringLiteral("livePanelKey")};
    ElementKey wavePlotKey{QStringLiteral("wavePlotKey")};
    ElementKey canvasSubtreeKey{QStringLiteral("canvasSubtreeKey")};
    ElementKey brainDrawingKey{QStringLiteral("brainDrawingKey")};
    ElementKey ledZoneKey{QStringLiteral("ledZoneKey")};
    ElementKey infoButtonKey{QStringLiteral("infoButtonKey")};
    ElementKey labNotebookButtonKey{QStringLiteral("labNotebookButtonKey")};
    ElementKey labNotebookIconKey{QStringLiteral("labNotebookIconKey")};
    ElementKey playButtonKey{QStringLiteral("playButtonKey")};
};

}  // namespace lv
