#pragma once

#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/state/animation_controller.h"
#include "app/state/canvas_layout_fields.h"
#include "app/utils/debouncer.h"
#include "canvas/presentation/model/matrix4.h"
#include "core/foundation/ui_future.h"

namespace lv {

class InfiniteCanvasController;

// A brain document whose layout facts cannot be read.
class BrainLayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Safe-area insets of the window; zero on the desktop.
struct CanvasWindowInsets {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// What the layout asks of the page it belongs to.
struct CanvasLayoutHooks {
    std::function<bool()> isQuiesced;
    std::function<bool()> isMounted;
    // The simulation is playing: only then does the zoom follower act.
    std::function<bool()> isPlaying;
    std::function<CanvasWindowInsets()> insets;
    // Hands the nucleus layer one point per canvas node and the zoom.
    std::function<void(const std::vector<QPointF>& offsets, double zoom)> setCirclesZoom;
    // Admits the future of an animated home move to the page's async guard,
    // which runs `completed` once the move finishes: not when it was
    // cancelled, and not once the page is torn down.
    std::function<void(UiFuture<void> future, std::function<void()> completed)> admitHomeAnimation;
};

using AdmitAnimation = std::function<void(UiFuture<void> future, std::function<void()> completed)>;

// Fits the robot drawing to the window, places the thirteen fixed nodes on
// it, carries the user's neurons along when the fit changes, brings the
// canvas to its home view and, while a brain plays, keeps the controller's
// view scale in step with the zoom. It works on the page's geometry fields
// and the canvas controller it is attached to.
class CanvasLayout {
public:
    // Canvas node positions of the fixed nodes (0 the tail handle, 1 the viewport node).
    enum FixedNodePosition {
        distanceSensor = 2, leftEye, rightEye, leftMotorForward, rightMotorForward, leftMotorBackward,
        rightMotorBackward, microphone, speaker, lights, redLed, greenLed, blueLed, firstUserNeuron
    };
    // Half the width of the robot drawing, in frame units.
    static constexpr double kDrawingHalfWidth = 245.0;
    // No home view scales the brain below this: a zero or negative scale would
    // collapse or mirror the canvas.
    static constexpr double kMinHomeScale = 0.1;
    static constexpr double kExpandedMinScale = 0.15;
    static constexpr const char* kHomeAnimationLabel = "canvas_reset_animation_callback";

    CanvasLayout(GeometryFields& geometry, QPointF& centerZoneOffset, const bool& isLivePanelExpanded,
                 Debouncer& snapNeuronDebouncer, CanvasLayoutHooks hooks);
    ~CanvasLayout();
    CanvasLayout(const CanvasLayout&) = delete;
    CanvasLayout& operator=(const CanvasLayout&) = delete;

    // Starts following the controller's transform and driving it from the canvas animation.
    void attach(std::shared_ptr<InfiniteCanvasController> controller, std::shared_ptr<AnimationController> canvasAnimation,
                std::shared_ptr<AnimationController> synapseAnimation);
    void detach();
    bool isAttached() const { return controller_ != nullptr; }

    // Fits the drawing to geometry.screenWidth x screenHeight and places the fixed nodes.
    void repositionContactNeurons();
    // Re-places the user's neurons of a just-loaded document saved at another window size.
    // Throws BrainLayoutError when the document lacks a numeric window size.
    void silentRepositionNeurons(const nlohmann::ordered_json& document);

    // The home view for the current window and panel state; sets the controller's
    // lower zoom limit while the live panel is expanded.
    Matrix4 homeTransform();
    // `onCancelled` runs when another canvas animation cuts the move short
    // (not when the page goes).
    void animateCanvasToReset(bool animate = true, std::function<void()> onComplete = {},
                              std::function<void()> onCancelled = {});
    // Animates the view from where it is to `target` on the shared canvas
    // animation (cancelling a run still going), optionally with a new
    // duration the animation keeps; `admit` decides when `completed` runs.
    // False when there is nothing to animate with.
    bool animateCanvasTo(const Matrix4& target, const AdmitAnimation& admit, std::function<void()> completed,
                         std::optional<int> durationMs = std::nullopt, std::function<void()> cancelled = {});
    // The canvas animation's tween, from the view at its start to the home view.
    const std::optional<std::pair<Matrix4, Matrix4>>& canvasAnimation() const { return tween_; }

    // Runs on every change of the view transform.
    void transformNeuronListener();
    void transformNeuronPosition(double scale);
    // The zoom of a transform: how far the image of (1, 0) lies from that of (0, 0).
    static double transformScale(const Matrix4& matrix);
    // The matrix between two home views at animation progress t (0 to 1), eased in and out.
    static Matrix4 tween(const Matrix4& begin, const Matrix4& end, double t);

private:
    void applyTween();
    bool quiesced() const { return hooks_.isQuiesced && hooks_.isQuiesced(); }

    GeometryFields& geometry_;
    QPointF& centerZoneOffset_;
    const bool& isLivePanelExpanded_;
    Debouncer& snapNeuronDebouncer_;
    CanvasLayoutHooks hooks_;

    std::shared_ptr<InfiniteCanvasController> controller_;
    std::shared_ptr<AnimationController> canvasAnimation_;
    std::shared_ptr<AnimationController> synapseAnimation_;
    int transformListener_ = 0;
    int animationListener_ = 0;
    std::optional<std::pair<Matrix4, Matrix4>> tween_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lv
