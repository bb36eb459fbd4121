#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/components/main_screen_overlays.h"
#include "app/features/firmware_badge/robot_firmware_badge_state.h"
#include "app/features/lab_notebook/lab_notebook_annotation_overlay_card.h"
#include "app/features/scaffold/design_scaffold.h"
#include "app/pages/designbrain_page_state.h"
#include "app/services/designbrain_services.h"

namespace lv {

class CanvasContextMenuLayer;
class DesignCanvasView;
class PhoneLiveSynapseInspectorRouteScope;

// The one screen of the application. It owns the page state, which starts
// every service of the page when the page is created and tears them down
// when it goes, and composes the screen from it on every change: the canvas,
// the badges, the side card, the play mode's panel and trigger, the palette
// and floating buttons, and the overlays, in that order from the bottom.
// Layers that hold state of their own (the canvas, the card being used, the
// live panel with its camera view and wave plot, the badge's update flow)
// are kept across builds and only updated.
class DesignBrainPage : public QWidget {
    Q_OBJECT
public:
    explicit DesignBrainPage(DesignBrainServices services, QWidget* parent = nullptr);
    ~DesignBrainPage() override;

    DesignBrainPageState& state() { return *state_; }
    DesignScaffold* scaffold() const { return scaffold_; }
    // Wraps the whole screen so that Escape closes the live synapse inspector.
    PhoneLiveSynapseInspectorRouteScope* routeScope() const { return routeScope_; }
    DesignCanvasView* canvasView() const { return canvasView_; }
    int buildCount() const { return buildCount_; }

    // The shown layers' content, for those who look at the screen.
    QWidget* sideCard() const { return sideCard_; }
    // The annotation card while annotation mode is on; null otherwise.
    LabNotebookAnnotationOverlayCard* annotationCard() const { return annotationCard_; }
    // The live panel's subtree while playing, and the plot (or its placeholder) inside it.
    QWidget* livePanel() const;
    QWidget* wavePlot() const;
    FloatingButton* infoButton() const { return infoButton_; }
    FloatingButton* labNotebookButton() const { return notebookButton_; }
    FloatingButton* playButton() const { return playButton_; }
    QWidget* palette() const;
    RemoteControlTriggerButton* remoteTrigger() const { return trigger_; }
    // The screen's size and insets as the build reads them; tests set the insets.
    struct Insets {
        double left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Insets&) const = default;
    };
    void setSafeInsets(Insets insets);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    void buildCanvasLayer();
    // Builds the palette and the floating buttons when the orientation, the
    // mode or the live palette's key changed: portrait when the page is not wider than tall.
    void placeOverlayControls();
    void updateFloatingButtons();
    QWidget* recordingLayer();
    QWidget* firmwareBadgeLayer();
    QWidget* sideCardLayer();
    QWidget* annotationCardLayer();
    QWidget* livePanelLayer();
    QWidget* remoteTriggerLayer();
    QWidget* inputDebuggerLayer();
    QWidget* tooltipLayer();
    QWidget* bannerLayer();
    // What the page shows that a note must leave clear, in its coordinates:
    // every layer but the canvas and the note, and every node of the canvas.
    std::vector<QRect> takenAreas() const;
    QWidget* inputBlockerLayer();
    // The page composed around a docked live synapse inspector, or null while
    // there is none to show (always, as tuning is never available here).
    QWidget* liveSynapseComposition(const std::vector<QWidget*>& layers);
    PositionedLayer* layer(QPointer<PositionedLayer>& slot, QWidget* content, const LayerAnchor& anchor);

    std::unique_ptr<DesignBrainPageState> state_;
    PhoneLiveSynapseInspectorRouteScope* routeScope_;
    DesignScaffold* scaffold_;
    DesignCanvasView* canvasView_;
    // The canvas is laid out once the page has a size of its own.
    bool sized_ = false;
    Insets insets_;
    struct OverlayShape {
        bool landscape;
        bool playing;
        QString paletteKey;
        Insets insets;
        bool operator==(const OverlayShape&) const = default;
    };
    std::optional<OverlayShape> overlayShape_;
    int buildCount_ = 0;

    QPointer<PositionedLayer> paletteLayer_, buttonsLayer_;
    QPointer<FloatingButton> infoButton_, notebookButton_, playButton_;
    QPointer<PositionedLayer> recordingLayer_;
    QPointer<PositionedLayer> badgeLayer_;
    QPointer<RobotFirmwareBadgeState> badgeState_;
    QPointer<CanvasContextMenuLayer> contextMenuLayer_;
    QPointer<PositionedLayer> sideCardLayer_;
    QPointer<QWidget> sideCard_;
    QPointer<PositionedLayer> annotationCardLayer_;
    QPointer<LabNotebookAnnotationOverlayCard> annotationCard_;
    QPointer<PositionedLayer> livePanelLayer_;
    QPointer<PositionedLayer> triggerLayer_;
    QPointer<RemoteControlTriggerButton> trigger_;
    QPointer<PositionedLayer> debuggerLayer_;
    QPointer<InputDebuggerPanel> debugger_;
    QPointer<PositionedLayer> tooltipLayer_;
    QPointer<CanvasTooltipBox> tooltip_;
    QPointer<PositionedLayer> bannerLayer_;
    QPointer<VisionModelBanner> banner_;
    QPointer<QWidget> inputBlocker_;
    int tooltipListener_ = 0;
};

}  // namespace lv
