#pragma once

#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/live_panel/live_panel_sizes.h"
#include "app/services/designbrain_services.h"
#include "app/state/designbrain_page_fields.h"

namespace lv {

class CameraColumn;
class LivePanel;
class MjpegView;
class PersistentLivePanelSubtree;
class PinHint;
class VisualTargetsLegend;
class AnimatedBox;
class WaveWidget;
struct CameraStreamView;

// What the builder reads of the page: the field groups it shows, and the few
// answers only the page itself gives. The page hands these over, so the
// builder never sees the page state.
struct LivePanelPage {
    // The page; the plot's callbacks do nothing once it has gone.
    QPointer<QObject> owner;
    ElementKeyFields& elementKeys;
    ServiceFields& services;
    PlayFields& play;
    EngineFields& engine;
    CardFields& cards;
    RobotLinkFields& robotLink;
    std::function<const DesignBrainServices&()> deps;
    std::function<bool()> isRobotConnected;
    std::function<QSet<QString>()> _activeAiLabelsForCameraOverlay;
    std::function<void()> _showRenameDialog;
};

// The page's live-panel builder: on every build in play mode it derives the
// sizes from the window, brings the wave plot box, the camera column, the
// legend and the pin hint up to date, and hands them to the panel. The views
// it made are kept while they stand (the camera stream keeps its connection,
// the plot its history); once the screen drops the panel they go with it and
// the next build makes them anew.
class LivePanelBuilder {
public:
    explicit LivePanelBuilder(LivePanelPage page);
    ~LivePanelBuilder();

    // The persistent subtree (keyed by the page's live-panel key) holding the
    // panel for this build. `onToggleExpanded` is the page's expand toggle.
    PersistentLivePanelSubtree* build(QSizeF window, std::function<void()> onToggleExpanded);
    // After a camera frame or a detection: only what shows them (the preview,
    // its markers and the visual-target legend), without a page build. Does
    // nothing before the first build.
    void refreshCamera(QSizeF window);

    LivePanel* panel() const;
    CameraColumn* cameraColumn() const;
    VisualTargetsLegend* legend() const;
    AnimatedBox* wavePlotBox() const;
    MjpegView* stream() const;
    WaveWidget* waveWidget() const;
    PinHint* pinHint() const;
    PersistentLivePanelSubtree* subtree() const;

private:
    struct Views;
    void ensureViews();
    void updateStream();
    void updateWavePlot(const LivePanelSizes& sizes);
    void updateCamera(const LivePanelSizes& sizes);
    void updateLegend(const LivePanelSizes& sizes);

    LivePanelPage page_;
    std::unique_ptr<Views> views_;
};

}  // namespace lv
