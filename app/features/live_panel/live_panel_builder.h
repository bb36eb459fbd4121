#pragma once

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/live_panel/live_panel_sizes.h"

namespace lv {

class CameraColumn;
class DesignBrainPageState;
class LivePanel;
class MjpegView;
class PersistentLivePanelSubtree;
class PinHint;
class VisualTargetsLegend;
class AnimatedBox;
class WaveWidget;
struct CameraStreamView;

// The page's live-panel builder: on every build in play mode it derives the
// sizes from the window, brings the wave plot box, the camera column, the
// legend and the pin hint up to date, and hands them to the panel. The views
// it made are kept while they stand (the camera stream keeps its connection,
// the plot its history); once the screen drops the panel they go with it and
// the next build makes them anew.
class LivePanelBuilder {
public:
    explicit LivePanelBuilder(DesignBrainPageState& page);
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

    DesignBrainPageState& page_;
    std::unique_ptr<Views> views_;
};

}  // namespace lv
