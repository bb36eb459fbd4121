/*
 * Lays out the design-brain screen as a canvas view with a stack of overlay layers, driven by a
 * DesignBrainPageState that the page owns. The state's changed signal, the tooltip notifier, new
 * safe insets and each resize all call build(). build writes the insets into the state's geometry,
 * sets up the canvas view, asks each layer method for a widget or nullptr, and passes the list to
 * the scaffold. The layer() helper keeps a layer while its content stays the same and swaps it out
 * otherwise. When the live synapse inspector is offered, the whole list is folded into one
 * composition, and the destructor tears the widgets down before the state goes.
 */
#include "app/pages/designbrain_page.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/components/context_menu_widget.h"
#include "app/controllers/annotation_framing.h"
#include "app/controllers/canvas_layout.h"
#include "app/components/left_toolbar.h"
#include "app/components/main_screen_overlays.h"
#include "app/dialogs/load_brain_new_ui.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/components/snack_bar.h"
#include "app/features/firmware_badge/developer_options_card.h"
#include "app/features/firmware_badge/robot_firmware_badge_state.h"
#include "app/features/firmware_badge/robot_firmware_badge_view.h"
#include "app/features/live_panel/animated_box.h"
#include "app/features/live_panel/live_panel_builder.h"
#include "app/features/live_panel/live_panel_layers.h"
#include "app/features/live_panel/live_panel_sizes.h"
#include "app/features/live_tuning/live_synapse_placement.h"
#include "app/features/live_tuning/live_synapse_route_scope.h"
#include "app/features/usb_flash/usb_flash_dialog.h"
#include "app/features/scaffold/design_scaffold.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "robot/robot_firmware_image.h"
#include "ui/wave/wave_widget.h"
#include "vision/model_package_error.h"

namespace lv {
namespace {

// Tint for the play and pause artwork while play control is blocked; otherwise the artwork is
// drawn opaque black.
constexpr QRgb kBlockedTint = 0xFF9E9E9E;
// The trigger button sits this far above the bottom inset. In portrait it also takes the fixed
// width below, and that width is used to centre it.
constexpr int kTriggerBottom = 20;
constexpr int kTriggerPortraitWidth = 240;
constexpr QRgb kNoticeColour = 0xFFFFE0D6;

// The firmware badge: its update flow lives in the state, the view is drawn
// anew whenever the state or the page's values change.
class FirmwareBadgeHost final : public QWidget {
public:
    // The state is reparented to the host, so it is destroyed along with the host.
    FirmwareBadgeHost(RobotFirmwareBadgeState* state, QWidget* parent) : QWidget(parent), state_(state) {
        setObjectName(QStringLiteral("robotFirmwareBadge"));
        setAttribute(Qt::WA_TranslucentBackground);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        state_->setParent(this);
        // Every state change rebuilds the badge view from scratch instead of patching it.
        connect(state_, &RobotFirmwareBadgeState::changed, this, [this] { redraw(); });
        connect(state_, &RobotFirmwareBadgeState::transientMessage, this, [this](const QString& text) {
            SnackBar::show(window(), text, QColor(0xFFE8EAF6));
        });
        redraw();
    }
    RobotFirmwareBadgeState* state() const { return state_; }

    // Callbacks hold the state through a QPointer, so a tap that arrives after the state is gone
    // does nothing.
    void redraw() {
        if (view_) {
            // Gone from the screen at once; deleted once the event that asked for this has run.
            layout_->removeWidget(view_);
            view_->hide();
            view_->deleteLater();
        }
        QPointer<RobotFirmwareBadgeState> state = state_;
        RobotFirmwareBadgeView::Callbacks callbacks;
        callbacks.onBadgeTap = [state] {
            if (state) state->handleBadgeTap();
        };
        callbacks.onUpdatePressed = [state] {
            if (state) state->startFirmwareUpdate();
        };
        callbacks.onRetryProbe = [state] {
            if (state) state->probeOtaReceiver();
        };
        QPointer<QWidget> host = this;
        QWidget* developerCard = nullptr;
        // The developer card exists only while developer options are on, and it is handed to the
        // trailing widget as an extra.
        if (state_->developerOptionsEnabled()) {
            developerCard = new DeveloperOptionsCard(
                {[state, host] {
                     if (state && host) state->openDataCapture(host->window());
                 },
                 [state] {
                     if (state) state->disableDeveloperOptions();
                 }});
        }
        // The dialog runs on its own; the badge does not wait for it.
        QWidget* trailing = makeFirmwareBadgeTrailing(state_->updating(), [host] {
            if (host) showUsbFlashDialog(host->window());
        }, developerCard);
        // Parented to the host, so it is destroyed along with it if redraw never runs again.
        view_ = new RobotFirmwareBadgeView(state_->presentation(), callbacks, trailing, this);
        layout_->addWidget(view_);
        view_->show();
        adjustSize();
        // The new view can change the host's size, so the enclosing layer is resized and
        // re-anchored to keep the badge at its corner.
        if (auto* positioned = qobject_cast<PositionedLayer*>(parentWidget())) {
            positioned->adjustSize();
            positioned->reposition();
        }
    }

private:
    // Owned by this widget through the Qt parent set in the constructor.
    RobotFirmwareBadgeState* state_;
    QVBoxLayout* layout_;
    // A QPointer, so a view that has already been deleted reads as null and is not removed twice.
    QPointer<QWidget> view_;
};

}  // namespace

// routeScope_ is the outer widget that wraps the scaffold; the canvas view is later handed to the
// scaffold as the bottom layer.
DesignBrainPage::DesignBrainPage(DesignBrainServices services, QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<DesignBrainPageState>(std::move(services))),
      routeScope_(new PhoneLiveSynapseInspectorRouteScope(nullptr, this)),
      scaffold_(new DesignScaffold(routeScope_)),
      canvasView_(new DesignCanvasView) {
    setObjectName(QStringLiteral("designBrainPage"));
    routeScope_->setChild(scaffold_);
    // The hooks below are assigned after attach and before initState, so they are in place for
    // anything initState starts.
    state_->attach(this);
    QPointer<DesignBrainPage> page = this;
    state_->showLoadBrainDialog = [page](DesignBrainPageState::LoadEntry load, DesignBrainPageState::SaveEntry save,
                                         std::shared_ptr<AnyMap> status) -> UiFuture<void> {
        // A dialog asked for after the page is gone resolves at once with no effect.
        if (!page) return readyFuture();
        const DesignBrainServices& deps = page->state_->deps();
        BrainLibraryEnvironment env;
        // The host is captured by copy and asked each time, so the directory is read when the
        // dialog needs it.
        env.documentsDirectory = [host = deps.host] { return host->documentsDirectory(); };
        // With no audio factory, the dialog gets a null audio service.
        env.audio = deps.audioService ? deps.audioService() : nullptr;
        env.timers = deps.timers;
        return showLoadBrainDialog(page, std::move(load), std::move(save), std::move(status), std::move(env));
    };
    // The thumbnail of an annotation comes from the canvas alone, without the cards over it.
    state_->captureAnnotationScreenshot = [page](double pixelRatio) -> QByteArray {
        if (!page || !page->canvasView_) return {};
        return annotation_framing::screenshotPng(*page->canvasView_, pixelRatio);
    };
    // A saved brain's thumbnail shows the canvas body too, not the toolbars, cards and buttons over it.
    state_->captureScreenshotRegion = [page]() -> QByteArray {
        if (!page || !page->canvasView_) return {};
        return annotation_framing::screenshotPng(*page->canvasView_, 1.0);
    };
    // The overlay controls are placed once before the first build; later calls return early while
    // the overlay shape stays the same.
    state_->initState();
    placeOverlayControls();
    connect(state_.get(), &DesignBrainPageState::changed, this, [this] { build(); });
    // A load or save that failed says why: the console alone reaches no one.
    connect(state_.get(), &DesignBrainPageState::userNotice, this, [this](const QString& sentence) {
        SnackBar::show(window(), sentence, QColor::fromRgba(kNoticeColour));
    });
    // The tooltip follows its own notifier, between the page's rebuilds.
    QPointer<DesignBrainPage> self = this;
    // The listener handle is kept so the destructor can detach it.
    tooltipListener_ = state_->canvas.tooltipNotifier.addListener([self] {
        if (self) self->build();
    });
    build();
}

// Order matters: cards first, then the listener, then dispose and unmount, then the child widgets,
// all while the state is still whole.
DesignBrainPage::~DesignBrainPage() {
    // Annotation cards hold the state's text, scroll and focus objects: they go
    // before the state does, those still waiting for their deferred deletion too.
    for (auto* card : findChildren<LabNotebookAnnotationOverlayCard*>()) delete card;
    // A notifier that was already disposed is skipped, because removing a listener from it is not
    // attempted.
    if (!state_->canvas.tooltipNotifier.isDisposed()) state_->canvas.tooltipNotifier.removeListener(tooltipListener_);
    // The quiesce is synchronous; the drain it starts finishes without the page.
    state_->dispose();
    // unmount follows dispose. The loop below deletes the first child each time, and each deletion
    // removes it from children(), so the loop stops when the list is empty.
    state_->unmount();
    // The page's widgets were built from the state and hold what it owns (a
    // card's plot listens to its gamepads): they go now, while it is whole,
    // not after it as Qt would delete them. The quiesced state rebuilds nothing.
    while (QObject* child = children().isEmpty() ? nullptr : children().constFirst()) delete child;
}

// Null before the overlay controls are first placed, and null once the palette layer has been
// deleted.
QWidget* DesignBrainPage::palette() const { return paletteLayer_ ? paletteLayer_->content() : nullptr; }

// New insets change the overlay shape, so the build that follows also places new overlay controls.
void DesignBrainPage::setSafeInsets(Insets insets) {
    insets_ = insets;
    build();
}

// Rebuilds the palette and buttons only when the orientation, play mode, palette key or insets
// change. For example, turning an 800 by 600 page to 600 by 800 flips landscape and triggers a
// rebuild.
void DesignBrainPage::placeOverlayControls() {
    // The same test as the canvas's home view, so the palette sits where the view leaves room for it.
    const bool landscape = width() > height();
    const bool playing = state_->isPlayingMenu();
    const auto& play = state_->play;
    // In play mode the refresh key's text is used, and each new key has different text, so a new
    // key forces a new palette.
    const QString paletteKey = playing ? play.liveToolbarRefreshKey.text() : play.liveToolbarKey.label;
    const OverlayShape shape{landscape, playing, paletteKey, insets_};
    if (overlayShape_ == shape) return;
    overlayShape_ = shape;
    QPointer<DesignBrainPage> self = this;
    // The callback holds the page through a QPointer and drops commands once the page is gone.
    const PaletteCallback paletteCallback = [self](const QVariantMap& command) {
        if (self) self->state_->leftToolbarCallback(command);
    };
    const auto& keys = state_->elementKeys;
    infoButton_ = new FloatingButton(QStringLiteral("infoButton"), keys.infoButtonKey.label);
    notebookButton_ = new FloatingButton(keys.labNotebookButtonKey.label, QStringLiteral("design-load-brain-fab"));
    playButton_ = new FloatingButton(QStringLiteral("design-play-pause-control"), keys.playButtonKey.label);
    DesignBrainPageState* page = state_.get();
    QPointer<DesignBrainPageState> guard = page;
    // Turns a handler member pointer into a closure that calls it only while the state is alive:
    // run(&DesignBrainPageState::_onPlayButtonDown) calls guard->_onPlayButtonDown().
    const auto run = [guard](void (DesignBrainPageState::*handler)()) {
        return [guard, handler] {
            if (guard) (guard.data()->*handler)();
        };
    };
    // Each button gets a press handler and a release handler; the third slot stays empty.
    infoButton_->setHandlers({run(&DesignBrainPageState::_onInfoButtonDown), run(&DesignBrainPageState::_onInfoButtonUp), {}});
    notebookButton_->setHandlers(
        {run(&DesignBrainPageState::_onLabNotebookButtonDown), run(&DesignBrainPageState::_onLabNotebookButtonUp), {}});
    playButton_->setHandlers({run(&DesignBrainPageState::_onPlayButtonDown), run(&DesignBrainPageState::_onPlayButtonUp), {}});
    const auto layers = DesignScaffold::buildOverlayControls(
        {infoButton_, notebookButton_, playButton_}, landscape, playing, paletteCallback, play.liveToolbarKey.label,
        play.liveToolbarRefreshKey.text(), insets_.bottom, insets_.right, insets_.left, insets_.top,
        PaletteSounds{state_->deps().audioService, state_->deps().timers});
    // The scaffold returns the palette layer first and the buttons layer second; at() throws if
    // fewer come back.
    paletteLayer_ = layers.at(0);
    buttonsLayer_ = layers.at(1);
    updateFloatingButtons();
}

void DesignBrainPage::updateFloatingButtons() {
    // Returns early until placeOverlayControls has made the buttons.
    if (!infoButton_) return;
    const auto& play = state_->play;
    // Only infoMode 1 shows the active info icon; any other value shows the disabled one.
    infoButton_->setIcon(play.infoMode == 1 ? QStringLiteral("assets/icons/Info.svg")
                                            : QStringLiteral("assets/icons/InfoDisabled.svg"),
                         QStringLiteral("infoIcon"));
    notebookButton_->setIcon(QStringLiteral("assets/icons/LabNotebook.svg"), state_->elementKeys.labNotebookIconKey.label);
    // Blocked only when a simulation controller exists and the state reports play control as
    // blocked.
    const bool blocked = state_->services._simulationController.isSet() && state_->_playControlBlocked();
    const QColor tint = QColor::fromRgba(blocked ? kBlockedTint : 0xFF000000);
    if (play.pauseButtonShown)
        playButton_->setIcon(QStringLiteral("assets/icons/Pause.svg"), QStringLiteral("design-pause-artwork"), tint);
    else
        playButton_->setIcon(QStringLiteral("assets/icons/Play.svg"), QStringLiteral("design-play-artwork"), tint);
}

// Returns the same layer with a new anchor when it already wraps content. Otherwise it schedules
// the old layer for deletion and wraps content in a new one.
PositionedLayer* DesignBrainPage::layer(QPointer<PositionedLayer>& slot, QWidget* content, const LayerAnchor& anchor) {
    if (!slot || slot->content() != content) {
        if (slot) slot->deleteLater();
        slot = new PositionedLayer(content, anchor);
    } else {
        slot->setAnchor(anchor);
    }
    return slot;
}

void DesignBrainPage::build() {
    // Counts every build, including those that stop after the canvas layer.
    ++buildCount_;
    auto& s = *state_;
    // Asks again on every build until the package info has arrived.
    if (!s.services._packageInfo) s._schedulePackageInfoLoad();
    // A quiesced state still gets its canvas set up, but no overlays are built and the scaffold is
    // not touched.
    const bool live = !s.lifecycle._isQuiesced;
    s.geometry.safePadding = insets_.right;
    s.geometry.safePaddingLeft = insets_.left;
    s.geometry.safePaddingTop = insets_.top;
    // The canvas is laid out only after the first resize has given the page a real size.
    if (sized_ && live) s._layOutCanvas(QSizeF(size()));
    buildCanvasLayer();
    if (!live) return;

    placeOverlayControls();
    updateFloatingButtons();
    std::vector<QWidget*> layers{canvasView_};
    const auto add = [&layers](QWidget* layer) {
        if (layer) layers.push_back(layer);
    };
    add(recordingLayer());
    add(firmwareBadgeLayer());
    // The context menu layer joins only in delete-menu mode outside play; buildCanvasLayer fills
    // its menu under the same conditions.
    if (state_->cards.isDeleteMenu && !state_->isPlayingMenu()) add(contextMenuLayer_);
    add(sideCardLayer());
    add(annotationCardLayer());
    add(livePanelLayer());
    add(remoteTriggerLayer());
    add(paletteLayer_);
    add(buttonsLayer_);
    add(inputDebuggerLayer());
    add(tooltipLayer());
    add(bannerLayer());
    add(inputBlockerLayer());
    // When the inspector composition applies, it replaces the whole list, canvas included.
    if (QWidget* composed = liveSynapseComposition(layers)) layers = {composed};
    // Layers that keep state are hidden while their condition fails, never remade.
    scaffold_->setLayers(layers, {recordingLayer_, badgeLayer_, contextMenuLayer_, sideCardLayer_, triggerLayer_,
                                  debuggerLayer_, tooltipLayer_, bannerLayer_, inputBlocker_});
}

// at() on the drawing assets throws if either name is missing.
void DesignBrainPage::buildCanvasLayer() {
    const auto& drawings = state_->dropZones.brainDrawingAssets;
    DesignCanvasView::Setup canvas;
    canvas.isInitialized = state_->geometry.isInitialized;
    canvas.controller = state_->canvas.canvasController;
    canvas.width = width();
    canvas.height = height();
    canvas.activeComponent = drawings.at(QStringLiteral("activeComponent"));
    canvas.background = drawings.at(QStringLiteral("activeBg"));
    canvas.dragPayloadFormat = QString::fromLatin1(kNeuronDragMime);
    // The frame pacer is passed only when a simulation controller exists.
    if (state_->services._simulationController.isSet())
        canvas.framePacer = (*state_->services._simulationController)->framePacer();
    // A neuron's press already opened its card and bubble; the tap's own step
    // is what gives a tapped connection its bubble.
    QPointer<DesignBrainPageState> tapped = state_.get();
    canvas.onTapUp = [tapped](QPointF) {
        if (tapped) tapped->_handleCanvasTapUp();
    };
    const auto& controller = state_->canvas.canvasController;
    // Without a delete menu the layer shows none.
    CanvasContextMenuOverlay::Setup menu;
    // Play mode shows live pins and no menu; otherwise the delete menu is set up. In any other
    // case menu stays default, so the layer shows nothing.
    if (state_->isPlayingMenu()) {
        LivePinOverlay::Setup pins;
        pins.controller = controller;
        pins.pinnedNeurons = state_->play.livePinNeurons;
        pins.highlightedNeuron = state_->play.livePinNeuronIndex;
        pins.neuronCount = DesignBrainPageStatics::instance().neuronSize;
        pins.payloadFormat = canvas.dragPayloadFormat;
        QPointer<DesignBrainPageState> page = state_.get();
        pins.callbacks.onHover = [page](int neuron, int) {
            if (page) page->_onLivePinHovering(neuron);
        };
        pins.callbacks.onLeave = [page](int) {
            if (page) page->_onLivePinLeft();
        };
        pins.callbacks.onAccept = [page](int neuron, int pin) {
            if (page) page->_onLivePinAccepted(neuron, pin);
        };
        pins.callbacks.onTap = [page](int neuron) {
            if (page) page->_onLivePinTapped(neuron);
        };
        canvas.livePins = pins;
    } else if (state_->cards.isDeleteMenu) {
        menu.controller = controller;
        menu.isDeleteMenu = true;
        menu.isAnnotationMode = state_->notebook.isAnnotationMode;
        menu.showLabels = state_->play.infoMode != 0;
        QPointer<DesignBrainPageState> page = state_.get();
        menu.onClone = [page] {
            if (page) page->_cloneSelectedNeuronFromContextMenu();
        };
        menu.onDelete = [page] {
            if (page) page->_handleContextMenuDelete();
        };
        menu.onPressSound = [page] {
            if (page) page->_playContextMenuPressSound();
        };
        // The menu widget is made by the overlay on demand; placeMenu positions it above the
        // anchor only when it really is a ContextMenuWidget.
        menu.makeMenu = [](const CanvasContextMenuOverlay::MenuActions& actions, QWidget* parent) -> QWidget* {
            return new ContextMenuWidget({actions.onClone, actions.onDelete, actions.onPressSound, actions.showClone,
                                          actions.showLabels},
                                         parent);
        };
        menu.placeMenu = [](QWidget& shown, QPointF anchor) {
            if (auto* pill = qobject_cast<ContextMenuWidget*>(&shown)) pill->placeAbove(anchor);
        };
    }
    canvasView_->setUp(canvas);
    // The menu lies over the badges, in a layer of its own over the canvas.
    if (!contextMenuLayer_) contextMenuLayer_ = new CanvasContextMenuLayer(this);
    contextMenuLayer_->setUp(menu);
    update();
}

// Present only while a capture service exists and is capturing; the badge widget is made once and
// then reused through its layer.
QWidget* DesignBrainPage::recordingLayer() {
    const auto capture = DesignBrainPageStatics::instance().captureService();
    if (!capture || !capture->isCapturing()) return nullptr;
    LayerAnchor anchor;
    anchor.left = 12;
    anchor.top = insets_.top + 8;
    return layer(recordingLayer_, recordingLayer_ ? recordingLayer_->content() : new RecordingBadge, anchor);
}

// Needs both a robot session and an OTA client. The first call creates the badge state and its
// host; later calls pass new values to the existing state.
QWidget* DesignBrainPage::firmwareBadgeLayer() {
    auto& s = *state_;
    if (!s.services._robotSession.isSet() || !s.services._robotOtaClient.isSet()) return nullptr;
    const auto session = *s.services._robotSession;
    RobotFirmwareBadge values;
    values.appVersion = s.services._packageInfo ? s.services._packageInfo->version : QString();
    values.buildNumber = s.services._packageInfo ? s.services._packageInfo->buildNumber : QString();
    values.batteryPercent = session->batteryPercent;
    values.robotMessageCount = s.robotLink.robotMessageCount;
    values.firmwareVersion = session->presentedFirmwareVersion();
    values.protocolVersion = session->negotiatedProtocolVersion();
    values.robotConnected = session->isConnected();
    values.otaClient = *s.services._robotOtaClient;
    values.captureService = DesignBrainPageStatics::instance().captureService();
    values.liveTuningFeatureFlag = s.services._liveTuningFeatureFlag;
    QPointer<DesignBrainPageState> page = state_.get();
    values.isOnRobotNetwork = [page]() -> UiFuture<std::optional<bool>> {
        return page ? page->_isOnRobotNetwork() : readyFuture(std::optional<bool>());
    };
    values.prepareRobotForUpdate = [page] { return page ? page->_prepareRobotForFirmwareUpdate() : readyFuture(); };
    values.reconnectAfterUpdate = [page] { return page ? page->_reconnectAfterFirmwareUpdate() : readyFuture(); };
    if (!badgeState_) {
        // With no asset bundle in the dependencies, a FileAssetBundle is used.
        values.firmwareImageSource = std::make_shared<BundledRobotFirmwareImageSource>(
            s.deps().assets ? s.deps().assets : std::make_shared<FileAssetBundle>());
        RobotFirmwareBadgeState::Environment env;
        env.timers = s.deps().timers;
        env.clock = s.deps().clock;
        env.frames = s.deps().frames;
        env.prefs = s.deps().prefs;
        QPointer<DesignBrainPage> self = this;
        // Shows a modal confirm dialog and resolves at once with whether it was accepted.
        env.confirmUpdate = [self](int battery) {
            RobotFirmwareUpdateConfirmDialog dialog(battery, self);
            return readyFuture(dialog.exec() == QDialog::Accepted);
        };
        auto* state = new RobotFirmwareBadgeState(values, env);
        // Made with no parent; layer() wraps it in the badge layer.
        auto* host = new FirmwareBadgeHost(state, nullptr);
        badgeState_ = state;
        state->initState();
        LayerAnchor anchor;
        anchor.right = 5;
        anchor.top = insets_.top + 5;
        return layer(badgeLayer_, host, anchor);
    }
    // Reuses the image source made at creation, so an update never swaps it.
    values.firmwareImageSource = badgeState_->badge().firmwareImageSource;
    badgeState_->didUpdateWidget(values);
    LayerAnchor anchor;
    anchor.right = 5;
    anchor.top = insets_.top + 5;
    return layer(badgeLayer_, badgeLayer_->content(), anchor);
}

// The state builds the card and is given the current one; the layer follows whatever card comes
// back.
QWidget* DesignBrainPage::sideCardLayer() {
    QWidget* card = state_->buildRobotSettingsCard(this, sideCard_);
    if (!card) {
        // A card left behind would show an edge that is no longer selected.
        if (sideCardLayer_) sideCardLayer_->deleteLater();
        sideCard_ = nullptr;
        return nullptr;
    }
    sideCard_ = card;
    LayerAnchor anchor;
    anchor.top = state_->geometry.safePaddingTop;
    anchor.right = state_->geometry.safePadding + 20;
    return layer(sideCardLayer_, card, anchor);
}

// Outside annotation mode the layer is deleted and the card pointer cleared, so the next entry
// into annotation mode builds a new card.
QWidget* DesignBrainPage::annotationCardLayer() {
    auto& s = *state_;
    if (!s.notebook.isAnnotationMode) {
        if (annotationCardLayer_) annotationCardLayer_->deleteLater();
        annotationCard_ = nullptr;
        return nullptr;
    }
    auto config = s._annotationCardConfig(QSizeF(size()));
    // An existing card takes the new config in place, so whatever it holds carries over between
    // builds.
    if (annotationCard_) annotationCard_->setConfig(std::move(config));
    else annotationCard_ = new LabNotebookAnnotationOverlayCard(std::move(config));
    // Where the side card stands: annotation mode shows no other.
    LayerAnchor anchor;
    anchor.top = s.geometry.safePaddingTop;
    anchor.right = s.geometry.safePadding + 20;
    return layer(annotationCardLayer_, annotationCard_, anchor);
}

// Outside play mode the panel layer is deleted and nothing is returned.
QWidget* DesignBrainPage::livePanelLayer() {
    auto& s = *state_;
    if (!s.isPlayingMenu()) {
        // The panel goes with play mode; its builder makes it afresh on the next Play.
        if (livePanelLayer_) livePanelLayer_->deleteLater();
        return nullptr;
    }
    const QSizeF window(width(), height());
    QPointer<DesignBrainPageState> page = state_.get();
    PersistentLivePanelSubtree* subtree = s._buildLivePanel(window, [page] {
        if (page) page->_toggleLivePanelExpanded();
    });
    // The state can return no subtree, and then no layer is added.
    if (!subtree) return nullptr;
    const LivePanelSizes sizes = LivePanelSizes::derive(window, s.play.isLivePanelExpanded);
    const LivePanelPlacement at = s.livePanelPlacement(sizes, window, insets_.left, insets_.top);
    // Placement comes from sizes derived from the page size and the expanded flag.
    livePanelLayer_ = positionPlayLivePanelForTuning(subtree, std::nullopt, at.left, at.top, at.width);
    return livePanelLayer_;
}

QWidget* DesignBrainPage::livePanel() const { return livePanelLayer_ ? livePanelLayer_->content() : nullptr; }

// Null while there is no panel layer or the builder has no wave plot box.
QWidget* DesignBrainPage::wavePlot() const {
    const AnimatedBox* box = livePanelLayer_ ? state_->livePanelBuilder().wavePlotBox() : nullptr;
    return box ? box->content() : nullptr;
}

QWidget* DesignBrainPage::remoteTriggerLayer() {
    auto& s = *state_;
    const auto& controller = s.canvas.canvasController;
    // Shown only in play mode, with a controller that is playing and at least one unbound remote
    // neuron.
    if (!s.isPlayingMenu() || !controller || !controller->isPlaying || !s._hasUnboundRemoteNeurons()) return nullptr;
    // The button is made once, and its handlers hold the state through a QPointer.
    if (!trigger_) {
        trigger_ = new RemoteControlTriggerButton;
        QPointer<DesignBrainPageState> page = state_.get();
        trigger_->setHandlers({[page] { if (page) page->_onRemoteTriggerDown(); },
                               [page] { if (page) page->_onRemoteTriggerUp(); },
                               [page] { if (page) page->_onRemoteTriggerCancel(); }});
    }
    trigger_->setPressed(s.remote.isRemoteButtonPressed);
    const bool landscape = width() > height();
    LayerAnchor anchor;
    anchor.bottom = insets_.bottom + kTriggerBottom;
    // In landscape the button's width follows the collapsed panel: a collapsed width of 300 gives
    // a 240-wide button, anchored 50 in from the right safe padding.
    const double collapsedWidth = LivePanelSizes::derive(QSizeF(width(), height()), s.play.isLivePanelExpanded).collapsedWidth;
    if (landscape) {
        trigger_->setPreferredWidth(static_cast<int>(collapsedWidth - 60));
        anchor.right = s.geometry.safePadding + 50;
    } else {
        trigger_->setPreferredWidth(kTriggerPortraitWidth);
        // Centred in portrait: a 400-wide page gives left (400 - 240) / 2 = 80.
        anchor.left = (width() - kTriggerPortraitWidth) / 2.0;
    }
    // Same reuse rule as layer(), but with an animated layer that takes the button's move time.
    if (!triggerLayer_ || triggerLayer_->content() != trigger_) {
        if (triggerLayer_) triggerLayer_->deleteLater();
        triggerLayer_ = new AnimatedPositionedLayer(trigger_, anchor, RemoteControlTriggerButton::kMoveMs);
    } else {
        triggerLayer_->setAnchor(anchor);
    }
    return triggerLayer_;
}

// The panel is made once; its close callback toggles the debugger off through the state.
QWidget* DesignBrainPage::inputDebuggerLayer() {
    auto& s = *state_;
    if (!s.remote.isInputDebugShown) return nullptr;
    if (!debugger_) {
        QPointer<DesignBrainPageState> page = state_.get();
        debugger_ = new InputDebuggerPanel([page] {
            if (page) page->_toggleInputDebug();
        });
    }
    debugger_->setText(s.remote.inputDebugText);
    LayerAnchor anchor;
    anchor.right = s.geometry.safePadding + 20;
    anchor.bottom = 100;
    return layer(debuggerLayer_, debugger_, anchor);
}

// The box sits up and left of the stored point: (300, 400) gives left 280 and top 350.
QWidget* DesignBrainPage::tooltipLayer() {
    const auto& c = state_->canvas;
    if (!c.isTooltipOverlay) return nullptr;
    if (!tooltip_) tooltip_ = new CanvasTooltipBox;
    tooltip_->setMessage(c.tooltipOverlayMessage);
    LayerAnchor anchor;
    anchor.left = c.tooltipOverlayX - 20;
    anchor.top = c.tooltipOverlayY - 50;
    return layer(tooltipLayer_, tooltip_, anchor);
}

// The stored failure is rethrown only to read its type. A VisionModelPackageException gives its
// user message, any other std::exception gives what(), and anything else gives a fixed sentence.
QWidget* DesignBrainPage::bannerLayer() {
    const std::exception_ptr failure = state_->cards._detectorFailure;
    if (!failure) return nullptr;
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const VisionModelPackageException& e) {
        message = e.userMessage();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("The object detector is not available.");
    }
    if (!banner_) banner_ = new VisionModelBanner;
    banner_->setMessage(message);
    // Along an edge, clear of every control and of the robot's sensors: a
    // note that covers the camera sensor would stop colour targets, which
    // still work, from being wired. It takes no pointer event either.
    if (!bannerLayer_ || bannerLayer_->content() != banner_) {
        if (bannerLayer_) bannerLayer_->deleteLater();
        QPointer<DesignBrainPage> self = this;
        // The layer asks for the taken areas whenever it places itself. Once the page is gone it
        // gets an empty list.
        bannerLayer_ = new FreeSpotLayer(banner_, [self] { return self ? self->takenAreas() : std::vector<QRect>{}; });
    }
    return bannerLayer_;
}

// Collects the page rectangles the banner must stay clear of. These are the visible positioned
// layers other than the banner itself, then the sensor parts of the drawing or squares around the
// sensor nodes, then every user neuron.
std::vector<QRect> DesignBrainPage::takenAreas() const {
    std::vector<QRect> taken;
    for (const auto& shown : scaffold_->layers()) {
        auto* layer = qobject_cast<PositionedLayer*>(shown.data());
        if (!layer || layer == bannerLayer_ || !layer->isVisible()) continue;
        // A layer on its way somewhere takes the place it is heading for.
        if (auto* moving = qobject_cast<AnimatedPositionedLayer*>(layer))
            taken.push_back(moving->targetGeometry());
        else if (auto* panel = qobject_cast<LivePanelLayer*>(layer))
            taken.push_back(panel->targetGeometry());
        else
            taken.push_back(layer->geometry());
    }
    // With no canvas controller, only the layer rectangles are returned.
    const auto& controller = state_->canvas.canvasController;
    if (!controller) return taken;
    const Matrix4& toPage = controller->matrix();
    // Maps a scene rectangle through the canvas matrix. normalized() copes with a flipping
    // transform, and toAlignedRect() rounds outward to whole pixels.
    const auto onPage = [&toPage](const QRectF& scene) {
        return QRectF(toPage.transformPoint(scene.topLeft()), toPage.transformPoint(scene.bottomRight()))
            .normalized()
            .toAlignedRect();
    };
    // The sensors are drawn much larger than the nodes their wires leave
    // from, and each is a place the user drags connections from: the drawing's
    // own parts say where they stand.
    static const QStringList kSensorParts{QStringLiteral("distance"), QStringLiteral("camera"),
                                          QStringLiteral("leftmotor"), QStringLiteral("rightmotor"),
                                          QStringLiteral("mic"),       QStringLiteral("speaker"),
                                          QStringLiteral("led")};
    bool drawn = false;
    for (const QString& part : kSensorParts) {
        const QRectF scene = canvasView_->drawnPart(part);
        if (scene.isEmpty()) continue;
        taken.push_back(onPage(scene));
        drawn = true;
    }
    // The first two nodes are the canvas's own handles, never drawn, and the
    // lights' colour nodes are parked out of sight. Without a drawing that
    // names its parts, a square around each sensor's node stands in for it.
    using P = CanvasLayout::FixedNodePosition;
    const double sensorSide = 130.0 * state_->geometry.brainScale;
    // Starts at the distance sensor, skips the three colour nodes, and uses each user neuron's own
    // rectangle.
    for (std::size_t i = P::distanceSensor; i < controller->nodes.size(); ++i) {
        if (i >= P::redLed && i <= P::blueLed) continue;
        QRectF scene = controller->nodes[i]->rect();
        if (i < P::firstUserNeuron && !drawn) {
            const QPointF centre = scene.center();
            scene = QRectF(centre.x() - sensorSide / 2, centre.y() - sensorSide / 2, sensorSide, sensorSide);
        }
        taken.push_back(onPage(scene));
    }
    return taken;
}

// Shown only while the simulation is suspending, and made once.
QWidget* DesignBrainPage::inputBlockerLayer() {
    const auto& s = *state_;
    if (!s.services._simulationController.isSet() ||
        (*s.services._simulationController)->state() != SimulationEngineState::suspending)
        return nullptr;
    if (!inputBlocker_) inputBlocker_ = new InputBlocker;
    return inputBlocker_;
}

// The controller is set on the route scope on every build, even when no composition results.
QWidget* DesignBrainPage::liveSynapseComposition(const std::vector<QWidget*>& layers) {
    auto& s = *state_;
    const auto& inspector = s.services._phoneLiveSynapseInspector;
    routeScope_->setController(inspector);
    // A page whose start-up stopped early has no run to tune: asking would stop the program.
    const auto& services = s.services;
    if (!inspector || !services._simulationController.isSet() || !services._engineMutations.isSet() ||
        !services._robotSession.isSet())
        return nullptr;
    const bool offered = s._liveTuningAvailability().interactionAvailable() && s._usesPhoneLiveSynapseInspector();
    const PhoneLiveSynapseInspectorSnapshot snapshot = inspector->snapshot();
    // Composes only when live tuning is offered, the page uses the phone inspector, and the
    // snapshot can build the compact surface.
    if (!offered || !snapshot.canComposeCompactSurface()) return nullptr;

    const QSizeF screen(width(), height());
    const auto layout = PhoneLiveSynapseInspectorLayout::production(
        QMarginsF(insets_.left, insets_.top, insets_.right, insets_.bottom), screen);
    auto* card = new LiveSynapseInspector(s._liveSynapseInspectorSetup(snapshot, layout.landscape));
    const auto surface = PhoneLiveSynapseInspectorCompactSurface::compose(card, layout, snapshot);
    // The card docks where the live panel stands; the overlay controls keep the bottom bar.
    std::vector<QWidget*> others;
    std::vector<QWidget*> controls;
    // The canvas is skipped here because the composition receives it separately, and the live
    // panel is dropped because the dock takes its place.
    for (QWidget* layer : layers) {
        if (layer == canvasView_) continue;
        if (layer == paletteLayer_ || layer == buttonsLayer_) {
            controls.push_back(layer);
        } else if (layer != livePanelLayer_) {
            others.push_back(layer);
        }
    }
    others.push_back(PhoneLiveSynapseInspectorDock::build(surface, card));
    others.push_back(PhoneLiveSynapseInspectorReservedControls::build(layout, controls));
    return new PhoneLiveSynapseInspectorPageComposition(layout, screen, canvasView_, others);
}

// Held remote inputs are released before the base class handles the event.
bool DesignBrainPage::event(QEvent* event) {
    // The keyboard went to another window or a dialog: the releases of the keys
    // held now will not come here, so held remote inputs are let go at once.
    if (state_ && (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::WindowBlocked))
        state_->_releaseHeldRemoteInputs();
    return QWidget::event(event);
}

// The route scope and scaffold are sized first, then the page is marked sized so that build lays
// the canvas out.
void DesignBrainPage::resizeEvent(QResizeEvent* event) {
    routeScope_->setGeometry(rect());
    // At once, even while hidden: the build below places layers by the scaffold's size.
    scaffold_->setGeometry(routeScope_->rect());
    QWidget::resizeEvent(event);
    sized_ = true;
    build();
}

}  // namespace lv
