/*
 * Builds the live panel for each play-mode build of the page and keeps its views between builds.
 * The views live in a Views record of QPointers, so once the screen deletes the panel the pointers
 * go null and ensureViews makes a new set. build runs ensureViews, then the stream, then sizes
 * derived from the window, then the wave plot and the camera before handing everything to the
 * panel. refreshCamera repeats only the camera step, for frames and detections between page
 * builds.
 */
#include "app/features/live_panel/live_panel_builder.h"

#include "app/components/mjpeg_view.h"
#include "app/controllers/image_preprocessor.h"
#include "app/controllers/page_vision.h"
#include "app/features/live_panel/animated_box.h"
#include "app/features/live_panel/live_panel.h"
#include "app/features/live_panel/live_panel_content.h"
#include "app/features/live_panel/live_panel_layers.h"
#include "app/features/live_panel/live_panel_body_widgets.h"
#include "app/state/designbrain_page_statics.h"
#include "ui/wave/wave_widget.h"

namespace lv {

// Every view is held by a QPointer, so a view that its owner has deleted reads as null here
// instead of dangling.
struct LivePanelBuilder::Views {
    QPointer<PersistentLivePanelSubtree> subtree;
    QPointer<LivePanel> panel;
    QPointer<AnimatedBox> waveBox;
    QPointer<CameraColumn> camera;
    QPointer<VisualTargetsLegend> legend;
    QPointer<PinHint> pinHint;
    QPointer<MjpegView> stream;
    std::shared_ptr<const CameraStreamView> streamConfig;
    // The wave plot shown and the choice it was made for (none: the placeholder).
    QPointer<QWidget> plot;
    // The outer optional is empty until a plot has been made; the inner one empty means the
    // placeholder. This lets the first build make a plot even when the choice is the placeholder.
    std::optional<std::optional<QString>> plotKey;
};

LivePanelBuilder::LivePanelBuilder(LivePanelPage page) : page_(std::move(page)), views_(std::make_unique<Views>()) {}

LivePanelBuilder::~LivePanelBuilder() {
    // A panel the screen never placed has no owner but this builder.
    if (views_->subtree && !views_->subtree->parent()) delete views_->subtree.data();
}

LivePanel* LivePanelBuilder::panel() const { return views_->panel; }
CameraColumn* LivePanelBuilder::cameraColumn() const { return views_->camera; }
VisualTargetsLegend* LivePanelBuilder::legend() const { return views_->legend; }
AnimatedBox* LivePanelBuilder::wavePlotBox() const { return views_->waveBox; }
MjpegView* LivePanelBuilder::stream() const { return views_->stream; }
WaveWidget* LivePanelBuilder::waveWidget() const { return dynamic_cast<WaveWidget*>(views_->plot.data()); }
PinHint* LivePanelBuilder::pinHint() const { return views_->pinHint; }
PersistentLivePanelSubtree* LivePanelBuilder::subtree() const { return views_->subtree; }

void LivePanelBuilder::ensureViews() {
    if (views_->subtree && views_->panel) return;
    // The panel went with the screen's last play-mode layer: everything starts afresh.
    *views_ = Views();
    auto* panel = new LivePanel;
    panel->setObjectName(QStringLiteral("livePanel"));
    views_->panel = panel;
    views_->subtree = new PersistentLivePanelSubtree(page_.elementKeys.livePanelKey, panel);
    // The plot box, camera column, legend and pin hint are made as children of the panel, so they
    // go away together with it.
    views_->waveBox = new AnimatedBox(panel);
    views_->waveBox->setObjectName(page_.elementKeys.wavePlotKey.label);
    views_->waveBox->setMargins(QMarginsF(LivePanelSizes::kWaveMargin, LivePanelSizes::kWaveMargin,
                                            LivePanelSizes::kWaveMargin, LivePanelSizes::kWaveMargin));
    views_->waveBox->setCornerRadius(10);
    views_->camera = new CameraColumn(panel);
    views_->camera->setObjectName(page_.elementKeys.cameraPreviewKey.label);
    views_->legend = new VisualTargetsLegend(panel);
    views_->pinHint = new PinHint(panel);
}

void LivePanelBuilder::updateStream() {
    // Without a camera service the current stream, if any, is kept as it is.
    if (!page_.services.mjpegComponent.isSet()) return;
    const std::shared_ptr<const CameraStreamView> config = *page_.services.mjpegComponent;
    // The config is compared by pointer, so only a new camera view object reconnects; the same one
    // keeps the running stream.
    if (views_->stream && views_->streamConfig == config) return;
    // A new camera view (the link came back) reconnects; the old one lets go of its stream.
    if (views_->stream) views_->stream->deleteLater();
    views_->streamConfig = config;
    auto* stream = new MjpegView(config);
    stream->setObjectName(QStringLiteral("liveCameraStream"));
    views_->stream = stream;
    stream->start();
}

void LivePanelBuilder::updateWavePlot(const LivePanelSizes& sizes) {
    const auto& play = page_.play;
    // The plot is only remade when the chosen plot changes; otherwise the existing one is kept,
    // and only its box is resized below.
    if (!views_->plotKey || *views_->plotKey != play.waveWidget.key) {
        QWidget* plot = nullptr;
        if (play.waveWidget.isPlaceholder()) {
            plot = new LivePlotPlaceholder;
        } else {
            WaveWidget::Parameters parameters;
            parameters.neuronIdx1 = play.plotNeuronIndex1;
            parameters.neuronIdx2 = play.plotNeuronIndex2;
            const auto publisher = page_.services._simFramePublisher;
            parameters.frameNotifier = [publisher]() -> const SimFrame& { return publisher->frame().value(); };
            const QPointer<QObject> page = page_.owner;
            EngineFields* engine = &page_.engine;
            PlayFields* playFields = &page_.play;
            // Subscribes the plot to refreshes and returns its unsubscribe step. Both halves check
            // that the page still exists and that the notifier is not disposed, and otherwise do
            // nothing.
            parameters.refreshNotifier = [page, engine](std::function<void()> listener) -> std::function<void()> {
                if (!page || engine->waveRefreshNotifier.isDisposed()) return [] {};
                const int id = engine->waveRefreshNotifier.addListener(std::move(listener));
                return [page, engine, id] {
                    if (page && !engine->waveRefreshNotifier.isDisposed())
                        engine->waveRefreshNotifier.removeListener(id);
                };
            };
            parameters.windowSeconds = play.plotScale;
            // Writes the plot's window back to the page, so a later rebuild of the plot opens at
            // the same window.
            parameters.onWindowChanged = [page, playFields](double seconds) {
                if (page) playFields->plotScale = seconds;
            };
            plot = new WaveWidget(std::move(parameters), *page_.deps().timers);
        }
        // The old plot is deleted later, after the new one has taken its place in the box.
        if (views_->plot) views_->plot->deleteLater();
        views_->plot = plot;
        views_->plotKey = play.waveWidget.key;
        views_->waveBox->setContent(plot);
    }
    views_->waveBox->setTargetSize(sizes.wavePlotBox());
}

void LivePanelBuilder::updateCamera(const LivePanelSizes& sizes) {
    auto& statics = DesignBrainPageStatics::instance();
    // Info mode is mode 1, and only then do the overlays, the eye-area bars and the colour
    // highlights show.
    const bool info = page_.play.infoMode == 1;
    const QSizeF box = sizes.cameraBox();
    auto vision = statics.visionSession();

    live_panel_content::VisionInputs in;
    in.recognitions = &vision->aiObjectsInfo;
    in.cameraTargetLabels = page_.cards.cameraTargetLabels;
    in.cameraTargetIcons = &page_.cards.cameraTargetIcons;
    in.objectLabelsShown = page_.engine.objectLabelsShown;
    in.colorChannelsShown = page_.engine.colorChannelsShown;
    in.lastActiveColors = statics.lastActiveColors;
    in.centroids = ImagePreprocessor::centroids();
    const live_panel_content::CameraOverlay overlay = live_panel_content::cameraOverlay(in, box);

    LiveCameraPreviewInputs preview;
    preview.stream = views_->stream.data();
    preview.debugImage = statics.colorDebugImage;
    preview.showOverlays = info;
    preview.isStreamHealthy = page_.services._robotSession.isSet() &&
                              (*page_.services._robotSession)->streamHealth() == RobotStreamHealth::healthy;
    // A degraded stream is marked stale; with no robot session it is never stale.
    if (views_->stream)
        views_->stream->setStale(page_.services._robotSession.isSet() &&
                                 (*page_.services._robotSession)->streamHealth() == RobotStreamHealth::degraded);
    // Highlights are only painted when there is a colour debug image and info mode is on.
    if (statics.colorDebugImage && info)
        preview.highlightPainter.emplace(vision->results, page_._activeAiLabelsForCameraOverlay());
    preview.dots = overlay.dots;
    preview.markers = overlay.markers;

    views_->camera->setBox(box);
    views_->camera->preview()->setInputs(std::move(preview));
    views_->camera->setBarsShown(info);
    if (info) {
        const qsizetype targets = page_.cards.cameraTargetLabels.size();
        // The bars are only recomputed while shown; hidden bars keep their last set.
        views_->camera->bars()->setBars(live_panel_content::eyeAreaBars(
            *statics.mapSensoryNeuron, *statics.mapAreaSize, targets, sizes.eyeBarTrackWidth()));
    }
    // An expanded phone portrait panel lays the legend out as a row, 14 narrower than the panel;
    // every other case uses the column width from the sizes.
    views_->legend->setContent(overlay.legend, sizes.isPhonePortraitExpanded,
                               sizes.isPhonePortraitExpanded ? std::optional<double>(sizes.expandedWidth - 14)
                                                             : std::optional<double>(sizes.legendWidth()));
}

void LivePanelBuilder::refreshCamera(QSizeF window) {
    // Does nothing before the first build and after the screen has dropped the panel, since there
    // are no views to update.
    if (!views_->subtree || !views_->panel || !views_->camera || !views_->legend) return;
    updateCamera(LivePanelSizes::derive(window, page_.play.isLivePanelExpanded));
}

PersistentLivePanelSubtree* LivePanelBuilder::build(QSizeF window, std::function<void()> onToggleExpanded) {
    ensureViews();
    // The stream is brought up to date before updateCamera, which hands it to the preview.
    updateStream();
    const LivePanelSizes sizes = LivePanelSizes::derive(window, page_.play.isLivePanelExpanded);
    updateWavePlot(sizes);
    updateCamera(sizes);

    LivePanelInputs in;
    in.statusText = page_.robotLink.wifiStatusText;
    in.isConnected = page_.isRobotConnected();
    // With no robot session the battery reads 80.
    in.batteryPercent = page_.services._robotSession.isSet() ? (*page_.services._robotSession)->batteryPercent : 80;
    // The callback holds the page by QPointer and does nothing once the page has gone.
    in.onRename = [page = page_.owner, rename = page_._showRenameDialog] {
        if (page) rename();
    };
    in.onToggleExpanded = std::move(onToggleExpanded);
    // When the service is unset the panel gets no canvas animation.
    if (page_.services._canvasAnimController.isSet()) in.canvasAnimation = *page_.services._canvasAnimController;
    in.isLandscape = sizes.isLandscape;
    in.isLargeScreen = sizes.isLargeScreen;
    in.isExpanded = sizes.isExpanded;
    in.isPhonePortraitExpanded = sizes.isPhonePortraitExpanded;
    in.isWideLayout = sizes.isWideLayout;
    in.expandedWidth = sizes.expandedWidth;
    in.collapsedWidth = sizes.collapsedWidth;
    in.wavePlot = views_->waveBox.data();
    in.cameraColumn = views_->camera.data();
    in.visualTargets = views_->legend.data();
    // The pin hint shows under the same info-mode test that shows the eye-area bars.
    in.showPinHint = page_.play.infoMode == 1;
    in.pinHint = views_->pinHint.data();
    views_->panel->setInputs(std::move(in));
    return views_->subtree;
}

}  // namespace lv
