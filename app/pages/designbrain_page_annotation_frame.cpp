// The lab notebook's two geometric operations on the design page: framing an
// opened annotation beside its card, and the square thumbnail of the
// highlighted items taken when an annotation is saved.
#include <QImage>
#include <cmath>
#include <limits>

#include "app/controllers/annotation_framing.h"
#include "app/controllers/annotation_keys.h"
#include "app/controllers/canvas_layout.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_annotation.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"

namespace lv {
namespace {

// The framing move over an opened annotation lasts 700 ms; it is the last argument of
// animateCanvasTo below.
constexpr int kFramingDurationMs = 700;
constexpr const char* kFramingLabel = "canvas_scale_animation_callback";

}  // namespace

// Gathers the canvas positions of the annotation's neurons and of both ends of each stored edge,
// asks annotation_framing::frame for a target and scale that fit them beside the card, and
// animates there. Keys that no longer resolve add no point. When frame gives no result, the canvas
// stays where it is.
void DesignBrainPageState::_animateCanvasToAnnotation(const BrainAnnotation& annotation) {
    const auto controller = canvas.canvasController;
    if (!controller) return;
    const auto _findByStoredKey = [&](const QString& key) {
        return annotation_keys::resolve(key, controller->nodes, document.annotationKeyMap);
    };
    std::vector<QPointF> points;
    for (const QString& key : annotation.neuronKeys)
        if (const NodePtr node = _findByStoredKey(key)) points.push_back(node->offset);
    // An edge adds the positions of its two ends, not a shape of its own. A string that does not
    // split is skipped, and one end that fails to resolve still leaves the other.
    for (const QString& edgeString : annotation.edgeStrings) {
        const auto parts = annotation_keys::splitEdgeString(edgeString);
        if (!parts) continue;
        if (const NodePtr source = _findByStoredKey(parts->first)) points.push_back(source->offset);
        if (const NodePtr target = _findByStoredKey(parts->second)) points.push_back(target->offset);
    }

    annotation_framing::Window window;
    window.width = geometry.screenWidth;
    window.height = geometry.screenHeight;
    window.safeLeft = geometry.safePaddingLeft;
    window.safeTop = geometry.safePaddingTop;
    window.safeRight = geometry.safePadding;
    const auto frame = annotation_framing::frame(points, window, controller->minScale);
    if (!frame) return;

    const double scale = frame->scale;
    QPointer<DesignBrainPageState> self = this;
    // The move runs under the page's async guard, so it ends with the page. A cancel is not an
    // error. Any other failure is logged with its type name. completed runs only when the run
    // finishes, and nothing is admitted once the page is gone.
    const AdmitAnimation admit = [self](UiFuture<void> run, std::function<void()> completed) {
        if (!self) return;
        DesignBrainAdmitOptions<void> options;
        options.ignoreError = AnimationCanceled::matches;
        options.onError = [](std::exception_ptr error, const QString&) {
            AppLog::e(QStringLiteral("The annotation framing animation failed: ") + errorTypeName(error),
                      errorText(error));
        };
        self->_asyncLifecycle->admit<void>(run, [completed](const std::monostate&) { completed(); },
                                           QLatin1String(kFramingLabel), std::move(options));
    };
    // Held weakly so the finished move does not keep a replaced controller alive. If the
    // controller is gone by then, the callback does nothing.
    std::weak_ptr<InfiniteCanvasController> weak = controller;
    canvasLayout_->animateCanvasTo(
        frame->target, admit,
        [self, weak, scale] {
            const auto c = weak.lock();
            // The scale is applied only after the move ends, and the animating flag is cleared
            // first, so listeners notified just after see a settled canvas.
            if (!self || self->lifecycle._isQuiesced || !c) return;
            c->isAnimating = false;
            c->setScale(scale);
            c->notifyListeners();
        },
        kFramingDurationMs);
}

// Returns a ready future. The work itself is synchronous. An empty array means no thumbnail: the
// page is gone, there is no controller or screenshot hook, the screenshot is empty, no highlighted
// item is found, the epoch moved on, or something threw. Otherwise the screen box around the
// highlights becomes a square of the screenshot, which is rendered and encoded as PNG.
UiFuture<QByteArray> DesignBrainPageState::_captureAnnotationThumbnail() {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return readyFuture(QByteArray());
    // Checked again after each costly step, so a page left or reset meanwhile yields no thumbnail.
    const auto current = [this, epoch] { return _isContinuationCurrent(epoch); };
    try {
        const auto& controller = canvas.canvasController;
        if (!controller) return readyFuture(QByteArray());
        const QByteArray screenshot = captureAnnotationScreenshot
                                          ? captureAnnotationScreenshot(annotation_framing::kThumbnailPixelRatio)
                                          : QByteArray();
        if (!current() || screenshot.isEmpty()) return readyFuture(QByteArray());

        const Matrix4& m = controller->matrix();
        // Only the x and y scale and the translation of the canvas matrix are read. For example,
        // with scale 2 and translation (100, 50), canvas point (10, 20) maps to screen (120, 90).
        const double sx = m[0], sy = m[5], tx = m[12], ty = m[13];
        const auto toScreen = [&](QPointF p) { return QPointF(sx * p.x() + tx, sy * p.y() + ty); };
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The box starts inverted, so the first item sets it. If nothing widens it, minX stays
        // infinite and the check further down returns empty.
        double minX = inf, minY = inf, maxX = -inf, maxY = -inf;
        const auto _expandScreen = [&](QPointF centre, double radius) {
            minX = std::min(minX, centre.x() - radius);
            maxX = std::max(maxX, centre.x() + radius);
            minY = std::min(minY, centre.y() - radius);
            maxY = std::max(maxY, centre.y() + radius);
        };
        const auto _checkPath = [&](const QPainterPath* path) {
            if (!path) return;
            const QRectF bounds = path->boundingRect();
            for (const QPointF& corner : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()})
                _expandScreen(toScreen(corner), 0.0);
        };
        for (const QString& text : controller->annotationHighlightKeys) {
            const NodePtr node = findNeuronById(text);
            if (!node) continue;
            // A node counts as a disc of half its larger side, scaled to screen pixels. A 40 by 30
            // node at scale 1.5 widens the box by 30 px around its centre.
            const double r = std::max(node->size.width(), node->size.height()) / 2.0;
            _expandScreen(toScreen(node->offset), r * std::abs(sx));
        }
        for (const EdgePtr& edge : controller->annotationHighlightEdges) {
            if (!edge) continue;
            const QString from = edge->from.text();
            _checkPath(controller->edgeHitPaths.find(from + QLatin1Char('_') + edge->to.text()));
            // The whole axon of the source comes into the square, not only this edge's segment.
            for (const QString& trunkKey : controller->edgeHitPaths.trunkKeys(from))
                _checkPath(controller->edgeHitPaths.find(trunkKey));
        }
        // Highlight keys that match no neuron, and edges without hit paths, leave nothing to
        // frame.
        if (!std::isfinite(minX)) return readyFuture(QByteArray());

        QImage image;
        // A screenshot that does not decode throws into the catch below, which logs it only while
        // the capture is still current and returns empty.
        if (!image.loadFromData(screenshot, "PNG") || image.isNull())
            throw std::runtime_error("the canvas screenshot could not be decoded");
        if (!current()) return readyFuture(QByteArray());
        const QRect source = annotation_framing::sourceSquare(QRectF(QPointF(minX, minY), QPointF(maxX, maxY)),
                                                              image.size());
        QImage thumbnail = annotation_framing::renderThumbnail(image, source);
        image = QImage();  // the full screenshot is not needed any more
        if (!current()) return readyFuture(QByteArray());
        return readyFuture(annotation_framing::encodePng(thumbnail));
    } catch (...) {
        if (current())
            AppLog::e(QStringLiteral("Annotation thumbnail live capture error: ") +
                          _captureDiagnosticContext(QStringLiteral("annotation-thumbnail-live"),
                                                    annotation_framing::kThumbnailPixelRatio),
                      errorText(std::current_exception()));
        return readyFuture(QByteArray());
    }
}

}  // namespace lv
