/*
 * Places the persistent live panel on the page's layers. PersistentLivePanelSubtree reparents the
 * panel widget into one long-lived holder that can move between layers. LivePanelLayer places that
 * holder at a stored place and can animate its moves with move_. positionPlayLivePanelForTuning
 * chooses between two paths. With a desktop layout, it puts the holder, possibly inside a
 * FittedContent view, on a new layer at a fixed rectangle. Without one, it reuses the layer
 * already holding the subtree. Layout requests travel upward: the holder updates its geometry, and
 * the layer places itself again.
 */
#include "app/features/live_panel/live_panel_layers.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLayout>
#include <cmath>

#include "app/features/live_panel/animated_box.h"

namespace lv {
namespace {

// Rounds half away from zero: 10.5 gives 11 and -10.5 gives -11.
int px(double v) { return static_cast<int>(std::lround(v)); }

// Shows a widget laid out at a fixed size, scaled to fit the view (never
// distorted), at the top centre.
class FittedContent final : public QGraphicsView {
public:
    // The content is fixed at its natural size and hosted in the scene through a proxy. The scene
    // rectangle is that natural box, which is what the top-centre alignment works on.
    FittedContent(QWidget* content, QSizeF natural) : natural_(natural) {
        setScene(&scene_);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        setStyleSheet(QStringLiteral("background: transparent"));
        // QGraphicsScene::addWidget takes only a widget with no parent, so the content is detached
        // first.
        content->setParent(nullptr);
        content->setFixedSize(natural.toSize());
        proxy_ = scene_.addWidget(content);
        scene_.setSceneRect(QRectF(QPointF(0, 0), natural));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QGraphicsView::resizeEvent(event);
        if (natural_.isEmpty()) return;
        // The smaller ratio wins, so nothing is stretched. For example, 400 x 600 content in a 300
        // x 600 view scales by 0.75 and shows 300 x 450 at the top. An empty natural size is
        // skipped to avoid dividing by zero.
        const double scale = std::min(width() / natural_.width(), height() / natural_.height());
        setTransform(QTransform::fromScale(scale, scale));
    }

private:
    QSizeF natural_;
    QGraphicsScene scene_;
    QGraphicsProxyWidget* proxy_ = nullptr;
};

}  // namespace

PersistentLivePanelSubtree::PersistentLivePanelSubtree(ElementKey subtreeKey, QWidget* child, QWidget* parent)
    : QWidget(parent), subtreeKey_(std::move(subtreeKey)), child_(child) {
    setObjectName(subtreeKey_.label);
    setAttribute(Qt::WA_TranslucentBackground);
    if (child_) {
        // The child becomes the holder's own widget, pinned at its origin.
        child_->setParent(this);
        child_->move(0, 0);
        child_->installEventFilter(this);
    }
}

QSize PersistentLivePanelSubtree::sizeHint() const { return child_ ? child_->sizeHint() : QSize(0, 0); }

bool PersistentLivePanelSubtree::event(QEvent* event) {
    // The panel's size follows its content; whoever places the subtree hears of it.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

void PersistentLivePanelSubtree::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the child at the origin after each resize of the holder.
    if (child_) child_->move(0, 0);
}

std::vector<QWidget*> composePlayLiveTuningLayers(const std::vector<QWidget*>& sideLayers,
                                                  const std::vector<QWidget*>& pageLayers) {
    std::vector<QWidget*> layers(pageLayers);
    layers.insert(layers.end(), sideLayers.begin(), sideLayers.end());
    return layers;
}

LivePanelLayer::LivePanelLayer(QWidget* content) : PositionedLayer(content, LayerAnchor{}), move_(this) {
    setObjectName(kKey);
    // Without a size constraint the layout does not force the layer's size, so setGeometry and
    // move_ decide it.
    if (layout()) layout()->setSizeConstraint(QLayout::SetNoConstraint);
    move_.setDuration(kLivePanelResizeMs);
    move_.setEasingCurve(livePanelEasing());
    connect(&move_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setGeometry(value.toRect()); });
}

QRect LivePanelLayer::targetGeometry() const {
    // With no height given, the content's current size hint decides. A holder whose child hints
    // 520 gets 520.
    const double h = height_ ? *height_ : (content() ? content()->sizeHint().height() : 0);
    return QRect(px(left_), px(top_), px(width_), px(h));
}

void LivePanelLayer::setPlace(double left, double top, double width, std::optional<double> height, bool animate) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    animate_ = animate;
    reposition();
}

void LivePanelLayer::reposition() {
    if (!parentWidget()) return;
    const QRect target = targetGeometry();
    // The first placement, or any placement without animation, jumps straight to the target and
    // stops a running move. placed_ makes only later changes animate.
    if (!placed_ || !animate_) {
        move_.stop();
        placed_ = true;
        setGeometry(target);
        return;
    }
    // A move already heading to this target keeps going rather than restarting.
    if (move_.state() == QAbstractAnimation::Running && move_.endValue().toRect() == target) return;
    if (geometry() == target) return;
    // Only a change of place animates; the height follows the content at once.
    if (geometry().topLeft() == target.topLeft() && geometry().width() == target.width()) {
        setGeometry(target);
        return;
    }
    // Starting from the current geometry lets a move that interrupts another continue from where
    // the panel is.
    move_.stop();
    move_.setStartValue(geometry());
    move_.setEndValue(target);
    move_.start();
}

bool LivePanelLayer::event(QEvent* event) {
    const bool handled = PositionedLayer::event(event);
    // After the base class handles a layout request, the layer places itself again, so a change in
    // content height reaches its geometry through targetGeometry.
    if (event->type() == QEvent::LayoutRequest) reposition();
    return handled;
}

PositionedLayer* positionPlayLivePanelForTuning(PersistentLivePanelSubtree* subtree,
                                                const std::optional<PlayLiveTuningDesktopLayout>& layout,
                                                double left, double top, double width) {
    if (!subtree) return nullptr;
    // With a layout, each call makes a new layer, placed at once at the layout's rectangle with a
    // fixed height.
    if (layout) {
        const QRectF r = layout->livePanelRect;
        auto* fitted = fitPlayLiveTuningPortraitContent(subtree, layout->livePanelNaturalSize);
        auto* layer = new LivePanelLayer(fitted);
        layer->setPlace(r.left(), r.top(), r.width(), r.height(), false);
        return layer;
    }
    // Reuses the layer only when it is the subtree's parent and holds the subtree as its content,
    // so a move animates from the current place. Otherwise a fresh layer is made.
    auto* layer = qobject_cast<LivePanelLayer*>(subtree->parentWidget());
    if (!layer || layer->content() != subtree) layer = new LivePanelLayer(subtree);
    layer->setPlace(left, top, width, std::nullopt, true);
    return layer;
}

QWidget* fitPlayLiveTuningPortraitContent(PersistentLivePanelSubtree* subtree, std::optional<QSizeF> size) {
    // Without a natural size, the subtree is used as it is, unscaled.
    if (!size) return subtree;
    return fitContentTopCentre(subtree, *size);
}

QWidget* fitContentTopCentre(QWidget* content, QSizeF natural) { return new FittedContent(content, natural); }

}  // namespace lv
