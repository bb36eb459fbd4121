#include "app/features/scaffold/design_scaffold.h"

#include <QBoxLayout>
#include <QEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lv {
namespace {
constexpr double kMargin = 15;
}

QRect LayerAnchor::place(QSize parent, QSize natural) const {
    double x = 0, w = natural.width();
    if (left && right) {
        x = *left;
        w = parent.width() - *left - *right;
    } else if (left) {
        x = *left;
    } else if (right) {
        x = parent.width() - *right - w;
    }
    double y = 0, h = natural.height();
    if (top && bottom) {
        y = *top;
        h = parent.height() - *top - *bottom;
    } else if (top) {
        y = *top;
    } else if (bottom) {
        y = parent.height() - *bottom - h;
    }
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                 static_cast<int>(std::lround(std::max(0.0, w))), static_cast<int>(std::lround(std::max(0.0, h))));
}

PositionedLayer::PositionedLayer(QWidget* content, LayerAnchor anchor, QWidget* parent)
    : QWidget(parent), content_(content), anchor_(anchor) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PositionedLayer::setAnchor(const LayerAnchor& anchor) {
    anchor_ = anchor;
    reposition();
}

void PositionedLayer::reposition() {
    if (parentWidget()) setGeometry(anchor_.place(parentWidget()->size(), sizeHint()));
}

bool PositionedLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) reposition();
    return QWidget::eventFilter(watched, event);
}

void PositionedLayer::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        reposition();
    }
    QWidget::changeEvent(event);
}

AnimatedPositionedLayer::AnimatedPositionedLayer(QWidget* content, LayerAnchor anchor, int durationMs,
                                                 QWidget* parent)
    : PositionedLayer(content, anchor, parent), move_(this) {
    move_.setDuration(durationMs);
    connect(&move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setGeometry(value.toRect()); });
}

QRect AnimatedPositionedLayer::targetGeometry() const {
    return parentWidget() ? anchor().place(parentWidget()->size(), sizeHint()) : geometry();
}

void AnimatedPositionedLayer::reposition() {
    if (!parentWidget()) return;
    const QRect target = targetGeometry();
    if (!placed_ || !isVisible()) {
        // Out of sight the layer only follows; the first place shown is where it starts.
        move_.stop();
        placed_ = isVisible();
        setGeometry(target);
        return;
    }
    if (move_.state() == QAbstractAnimation::Running && move_.endValue().toRect() == target) return;
    if (move_.state() != QAbstractAnimation::Running && geometry() == target) return;
    move_.stop();
    move_.setStartValue(geometry());
    move_.setEndValue(target);
    move_.start();
}

void AnimatedPositionedLayer::hideEvent(QHideEvent* event) {
    move_.stop();
    placed_ = false;
    PositionedLayer::hideEvent(event);
}

namespace {

// The scan's step between the places it tries for a note off the edges.
constexpr int kSpotStep = 6;

struct Stretch {
    int left, right;  // right is one past the last free column
    int width() const { return right - left; }
};

// The free stretches of [from, to) once each taken column range is cut out.
std::vector<Stretch> freeStretches(int from, int to, const std::vector<Stretch>& cuts) {
    std::vector<Stretch> free{{from, to}};
    for (const Stretch& cut : cuts) {
        std::vector<Stretch> next;
        for (const Stretch& s : free) {
            if (cut.right <= s.left || cut.left >= s.right) {
                next.push_back(s);
                continue;
            }
            if (cut.left > s.left) next.push_back({s.left, cut.left});
            if (cut.right < s.right) next.push_back({cut.right, s.right});
        }
        free = std::move(next);
    }
    return free;
}

// The free stretches across `page` between rows `top` and `bottom` (one past
// the last), `margin` away from every taken rectangle and from the sides.
std::vector<Stretch> freeInBand(QSize page, const std::vector<QRect>& taken, int top, int bottom, int margin) {
    std::vector<Stretch> cuts;
    for (const QRect& r : taken)
        if (r.top() < bottom + margin && r.bottom() + 1 + margin > top)
            cuts.push_back({r.left() - margin, r.right() + 1 + margin});
    return freeStretches(margin, page.width() - margin, cuts);
}

// The spot along one edge, narrowed until its height no longer meets another
// taken rectangle; empty when no stretch is left at all.
QRect spotAlong(bool bottom, QSize page, const std::vector<QRect>& taken, const std::function<int(int)>& heightFor,
                int margin, int widest) {
    int width = std::min(widest, page.width() - 2 * margin);
    // A narrower note is taller and may meet more: a few rounds settle it, and
    // a spot that has not settled by then is no spot.
    for (int round = 0; round < 12 && width > 0; ++round) {
        const int height = heightFor(width);
        const int top = bottom ? page.height() - margin - height : margin;
        const auto free = freeInBand(page, taken, top, top + height, margin);
        const int middle = page.width() / 2;
        const auto distance = [middle](const Stretch& s) {
            return s.left > middle ? s.left - middle : s.right < middle ? middle - s.right : 0;
        };
        const Stretch* best = nullptr;
        for (const Stretch& s : free)
            if (!best || s.width() > best->width() || (s.width() == best->width() && distance(s) < distance(*best)))
                best = &s;
        if (!best || best->width() <= 0) return {};
        if (best->width() >= width) {
            const int left = std::clamp(middle - width / 2, best->left, best->right - width);
            return QRect(left, top, width, height);
        }
        width = best->width();
    }
    return {};
}

}  // namespace

QRect freeEdgeSpot(QSize page, const std::vector<QRect>& taken, const std::function<int(int)>& heightFor, int margin,
                   int narrowest, int widest) {
    const QRect bottom = spotAlong(true, page, taken, heightFor, margin, widest);
    if (bottom.width() >= narrowest) return bottom;
    const QRect top = spotAlong(false, page, taken, heightFor, margin, widest);
    if (top.width() >= narrowest) return top;
    // A small window with much on it may leave a gap only when the note
    // stands closer to its neighbours.
    for (const int closer : {margin, margin / 3}) {
        const QRect inner = freeInnerSpot(page, taken, heightFor, closer, narrowest, widest);
        if (!inner.isEmpty()) return inner;
    }
    return leastCoveringSpot(page, taken, heightFor(narrowest), margin, narrowest);
}

QRect freeInnerSpot(QSize page, const std::vector<QRect>& taken, const std::function<int(int)>& heightFor,
                    int margin, int narrowest, int widest) {
    const int widestFitting = std::min(widest, page.width() - 2 * margin);
    if (widestFitting < narrowest) return {};
    // A note's height is asked once per width: a wrapped label lays its text out to answer.
    std::vector<std::pair<int, int>> sizes;
    for (int width = widestFitting; width > narrowest; width -= 16) sizes.emplace_back(width, heightFor(width));
    sizes.emplace_back(narrowest, heightFor(narrowest));
    const int middle = page.width() / 2;
    // As low as it goes, and there as wide as it fits, as near the middle as it allows.
    for (int bottom = page.height() - margin; bottom > margin; bottom -= kSpotStep) {
        for (const auto& [width, height] : sizes) {
            const int top = bottom - height;
            if (top < margin) continue;
            std::optional<int> best;
            for (const Stretch& s : freeInBand(page, taken, top, bottom, margin)) {
                if (s.width() < width) continue;
                const int left = std::clamp(middle - width / 2, s.left, s.right - width);
                if (!best || std::abs(left + width / 2 - middle) < std::abs(*best + width / 2 - middle)) best = left;
            }
            if (best) return QRect(*best, top, width, height);
        }
    }
    return {};
}

QRect leastCoveringSpot(QSize page, const std::vector<QRect>& taken, int height, int margin, int width) {
    // Every taken rectangle is a control or a sensor: the fewer touched the
    // better, and of those spots the one that covers the least of them.
    QRect least((page.width() - width) / 2, std::max(0, page.height() - margin - height), width, height);
    std::pair<int, qint64> leastCovered{std::numeric_limits<int>::max(), 0};
    for (int top = page.height() - margin - height; top >= std::min(margin, page.height() - height); top -= kSpotStep) {
        for (int left = margin; left + width <= page.width() - margin; left += kSpotStep) {
            const QRect spot(left, std::max(0, top), width, height);
            std::pair<int, qint64> covered{0, 0};
            for (const QRect& r : taken) {
                const QRect both = spot.intersected(r.adjusted(-margin, -margin, margin, margin));
                if (both.isEmpty()) continue;
                ++covered.first;
                covered.second += qint64(both.width()) * both.height();
            }
            if (covered < leastCovered) {
                leastCovered = covered;
                least = spot;
            }
        }
    }
    return least;
}

FreeSpotLayer::FreeSpotLayer(QWidget* content, Taken taken, QWidget* parent)
    : PositionedLayer(content, LayerAnchor{}, parent), taken_(std::move(taken)), recheck_(new QTimer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    recheck_->setInterval(250);
    connect(recheck_, &QTimer::timeout, this, [this] {
        if (isVisible()) reposition();
    });
    recheck_->start();
}

void FreeSpotLayer::reposition() {
    if (!parentWidget()) return;
    repositionQueued_ = false;
    // Layers that grow or move by themselves (a panel that expands, a trigger
    // that slides in) may come to stand where this one does.
    for (QObject* sibling : parentWidget()->children())
        if (sibling != this && qobject_cast<PositionedLayer*>(sibling)) sibling->installEventFilter(this);
    constexpr int kMargin = 12, kNarrowest = 120, kWidest = 560;
    QWidget* note = content();
    const auto heightFor = [note](int width) {
        return note->hasHeightForWidth() ? note->heightForWidth(width) : note->sizeHint().height();
    };
    setGeometry(freeEdgeSpot(parentWidget()->size(), taken_ ? taken_() : std::vector<QRect>{}, heightFor, kMargin,
                             kNarrowest, kWidest));
}

bool FreeSpotLayer::eventFilter(QObject* watched, QEvent* event) {
    // The other layers take their places on the same resize, some after this
    // one, and a layer may move or change its size at any time: the spot is
    // found again once the event loop is back.
    const QEvent::Type type = event->type();
    const bool moved = type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide;
    if (moved && watched != this && !repositionQueued_ &&
        (watched == parentWidget() || (watched->parent() == parentWidget() && watched != content()))) {
        repositionQueued_ = true;
        QMetaObject::invokeMethod(this, &FreeSpotLayer::reposition, Qt::QueuedConnection);
    }
    return PositionedLayer::eventFilter(watched, event);
}

DesignScaffold::DesignScaffold(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    setPalette(pal);
}

void DesignScaffold::setLayers(const std::vector<QWidget*>& layers, const std::vector<QWidget*>& kept) {
    for (auto& old : layers_) {
        if (!old || std::find(layers.begin(), layers.end(), old.data()) != layers.end()) continue;
        if (std::find(kept.begin(), kept.end(), old.data()) != kept.end()) old->hide();
        else old->deleteLater();
    }
    layers_.clear();
    for (QWidget* layer : layers) {
        layer->setParent(this);
        layer->raise();
        layer->show();
        layers_.emplace_back(layer);
        if (auto* positioned = qobject_cast<PositionedLayer*>(layer)) {
            positioned->reposition();
        } else {
            layer->setGeometry(rect());
        }
    }
}

void DesignScaffold::resizeEvent(QResizeEvent* event) {
    // Unpositioned layers (the canvas) fill the page.
    for (auto& layer : layers_)
        if (layer && !qobject_cast<PositionedLayer*>(layer.data())) layer->setGeometry(rect());
    QWidget::resizeEvent(event);
}

LayerAnchor DesignScaffold::paletteAnchor(bool isLandscape, double insetBottom, double safeLeft, double safeTop) {
    LayerAnchor anchor;
    if (isLandscape) {
        anchor.left = 0;
        anchor.top = safeTop + kMargin;
    } else {
        anchor.left = insetBottom + safeLeft + kMargin;
        anchor.bottom = 0;
    }
    return anchor;
}

LayerAnchor DesignScaffold::buttonsAnchor(bool isLandscape, double insetBottom, double insetRight, double safeLeft) {
    LayerAnchor anchor;
    if (isLandscape) {
        anchor.left = safeLeft + kMargin;
    } else {
        anchor.right = insetBottom + insetRight + kMargin;
    }
    anchor.bottom = insetBottom + kMargin;
    return anchor;
}

std::vector<PositionedLayer*> DesignScaffold::buildOverlayControls(
    const std::vector<QWidget*>& buttons, bool isLandscape, bool playMode, PaletteCallback paletteCallback,
    const QString& designPaletteKey, const QString& playPaletteKey, double insetBottom, double insetRight,
    double safeLeft, double safeTop, PaletteSounds sounds) {
    const double paletteInset = isLandscape ? safeLeft : insetBottom;
    PaletteBar* palette = nullptr;
    if (playMode) {
        palette = new LiveLeftToolbar(std::move(paletteCallback), paletteInset, isLandscape, std::move(sounds));
        palette->setObjectName(playPaletteKey);
    } else {
        palette = new LeftToolbar(std::move(paletteCallback), paletteInset, isLandscape, std::move(sounds));
        palette->setObjectName(designPaletteKey);
    }

    auto* group = new QWidget;
    group->setAttribute(Qt::WA_TranslucentBackground);
    auto* box = new QBoxLayout(isLandscape ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, group);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) box->addSpacing(static_cast<int>(kMargin));
        box->addWidget(buttons[i]);
    }

    return {new PositionedLayer(palette, paletteAnchor(isLandscape, insetBottom, safeLeft, safeTop)),
            new PositionedLayer(group, buttonsAnchor(isLandscape, insetBottom, insetRight, safeLeft))};
}

}  // namespace lv
