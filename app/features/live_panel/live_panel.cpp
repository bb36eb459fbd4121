/*
 * Lays out and paints the live panel's white card. At the top is a header of rename pencil,
 * wrapping status label, battery gauge and expand toggle. Below it, the camera column, colour
 * legend and wave plot are placed in one of four arrangements, followed by an optional pin hint.
 * setInputs adopts the page's views, updates the header parts and animates the content width
 * between its collapsed and expanded values. Every animation step, input change, and child resize
 * or layout request ends in relayout. relayout places everything by absolute geometry from size
 * hints and fixes the panel's own size to the result.
 */
#include "app/features/live_panel/live_panel.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/features/live_panel/animated_box.h"
#include "app/features/live_panel/live_panel_header.h"
#include "app/components/settings_card_parts.h"

namespace lv {
namespace {

constexpr double kCardRadius = 12;
// The card's padding inside its margin: margin and padding make up the inset on each side.
constexpr double kPadding = (LivePanel::kInset - 2 * LivePanel::kMargin) / 2;
constexpr double kExpandedGap = 8;
constexpr double kCollapsedCameraColumn = 217;
constexpr double kCollapsedLegend = 124;
constexpr double kLegendOffset = 113;
constexpr double kScaledRowGap = 16;
constexpr double kScaledRowLeft = 6;
constexpr double kScaledRowRight = 26;

// Every geometry value goes through this nearest-pixel rounding.
int px(double v) { return static_cast<int>(std::lround(v)); }

QSize hintOf(const QWidget* view) { return view ? view->sizeHint() : QSize(0, 0); }

// Places views in runs that wrap at `width`; returns the bottom of the last run.
double wrapRun(const std::vector<QWidget*>& views, double left, double top, double width, bool centred) {
    // Layout starts from one empty run. Because of the emptiness check below, a view wider than
    // the whole width still gets a run of its own and is never dropped.
    std::vector<std::vector<QWidget*>> runs(1);
    double used = 0;
    for (QWidget* view : views) {
        const double w = hintOf(view).width();
        // With a width of 300 and views 200, 150 and 100 wide, the first run holds the 200 view
        // and the second holds 150 and 100 (250).
        if (!runs.back().empty() && used + w > width) {
            runs.emplace_back();
            used = 0;
        }
        runs.back().push_back(view);
        used += w;
    }
    double y = top;
    for (const auto& run : runs) {
        double runWidth = 0, runHeight = 0;
        for (QWidget* view : run) {
            runWidth += hintOf(view).width();
            // A run is as tall as its tallest view, and views are top-aligned within it.
            runHeight = std::max(runHeight, static_cast<double>(hintOf(view).height()));
        }
        // Centring never shifts a run left of `left`, so a run wider than the width starts at
        // `left`.
        double x = left + (centred ? std::max(0.0, (width - runWidth) / 2) : 0);
        for (QWidget* view : run) {
            const QSize hint = hintOf(view);
            view->setGeometry(px(x), px(y), hint.width(), hint.height());
            x += hint.width();
        }
        y += runHeight;
    }
    return y;
}

}  // namespace

LivePanel::LivePanel(QWidget* parent)
    : QWidget(parent),
      pencil_(new RenamePencil(this)),
      status_(new QLabel(this)),
      battery_(new BatteryGauge(this)),
      toggle_(new ExpandToggle(this)),
      widthAnimation_(this) {
    // Only the card and its shadow are painted; the margin around them stays transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    status_->setFont(cardstyle::textFont(14, QFont::Bold));
    status_->setTextFormat(Qt::PlainText);
    // The status can be a whole instruction ("… Pause, then Play to re-arm."): it wraps, never cut.
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    widthAnimation_.setDuration(kLivePanelResizeMs);
    widthAnimation_.setEasingCurve(livePanelEasing());
    // Every step of the width animation lays out the whole panel again, so the height follows the
    // width as the status text and the runs rewrap.
    connect(&widthAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        contentWidth_ = value.toDouble();
        relayout();
    });
    connect(pencil_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onRename) inputs_.onRename();
    });
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onToggleExpanded) inputs_.onToggleExpanded();
    });
}

double LivePanel::targetContentWidth() const {
    // The content column is the chosen panel width minus the inset, which covers both sides
    // together.
    return (inputs_.isExpanded ? inputs_.expandedWidth : inputs_.collapsedWidth) - kInset;
}

LivePanel::Arrangement LivePanel::arrangement() const {
    const auto& in = inputs_;
    // Order matters. Expanded phone portrait wins first. Any other portrait view on a non-large
    // screen is collapsed phone. Landscape or expanded gives a row. Only collapsed portrait on a
    // large screen is left for the scaled row.
    if (in.isPhonePortraitExpanded) return Arrangement::phonePortraitExpanded;
    if (!in.isLandscape && !in.isLargeScreen) return Arrangement::phonePortraitCollapsed;
    if (in.isLandscape || in.isExpanded) return Arrangement::row;
    return Arrangement::scaledRow;
}

void LivePanel::adopt(QWidget* view) {
    if (!view) return;
    if (view->parent() != this) view->setParent(this);
    // Installing again only moves the filter to the front: each view is heard once.
    view->installEventFilter(this);
    view->show();
}

void LivePanel::setInputs(LivePanelInputs inputs) {
    // Views of the previous build that this one no longer shows are hidden, not taken.
    for (QWidget* old : {inputs_.wavePlot.data(), inputs_.cameraColumn.data(), inputs_.visualTargets.data(),
                         inputs_.pinHint.data()})
        if (old && old->parent() == this && old != inputs.wavePlot && old != inputs.cameraColumn &&
            old != inputs.visualTargets && old != inputs.pinHint)
            old->hide();
    // The old inputs are replaced only after the hide check above, which needs both the old and
    // the new views.
    inputs_ = std::move(inputs);
    for (QWidget* view : {inputs_.wavePlot.data(), inputs_.cameraColumn.data(), inputs_.visualTargets.data()})
        adopt(view);
    // The pin hint is adopted, which shows it, and then its visibility follows showPinHint.
    // relayout places it only when it is shown.
    if (inputs_.pinHint) {
        adopt(inputs_.pinHint);
        inputs_.pinHint->setVisible(inputs_.showPinHint);
    }

    pencil_->setVisible(!inputs_.statusText.contains(kNoRobotText));
    battery_->setVisible(inputs_.isConnected);
    battery_->setPercent(inputs_.batteryPercent);
    toggle_->setExpanded(inputs_.isExpanded);
    toggle_->watch(inputs_.canvasAnimation);

    const double target = targetContentWidth();
    // A negative width means the panel has not been sized yet, so the first target is taken at
    // once. relayout does nothing until this happens.
    if (contentWidth_ < 0) {
        contentWidth_ = target;
    } else if (widthAnimation_.endValue() != QVariant(target) ||
               widthAnimation_.state() != QAbstractAnimation::Running) {
        if (contentWidth_ != target) {
            widthAnimation_.stop();
            widthAnimation_.setStartValue(contentWidth_);
            widthAnimation_.setEndValue(target);
            widthAnimation_.start();
        }
    }
    relayout();
}

bool LivePanel::eventFilter(QObject* watched, QEvent* event) {
    // Adopted views report size changes through LayoutRequest and Resize, which lay the panel out
    // again. The event is not consumed, so the views still handle it.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

double LivePanel::layoutBody(double left, double top, double width) {
    QWidget* camera = inputs_.cameraColumn;
    QWidget* legend = inputs_.visualTargets;
    QWidget* wave = inputs_.wavePlot;
    const auto place = [](QWidget* view, double x, double y) {
        if (view) view->setGeometry(px(x), px(y), hintOf(view).width(), hintOf(view).height());
    };
    switch (arrangement()) {
    case Arrangement::phonePortraitCollapsed: {
        const QSize c = hintOf(camera);
        // Collapsed phone portrait centres the camera and pins the legend kLegendOffset to the
        // right of the centre line, over the camera (hence the raise). The wave plot is centred
        // below the camera.
        place(camera, left + (width - c.width()) / 2, top);
        place(legend, left + width / 2 + kLegendOffset, top);
        if (legend) legend->raise();
        return wrapRun({wave}, left, top + c.height(), width, true);
    }
    case Arrangement::phonePortraitExpanded:
        // Expanded phone portrait wraps all three views into runs. The runs are centred only in
        // portrait on a non-large screen.
        return wrapRun({camera, legend, wave}, left, top, width, !inputs_.isLandscape && !inputs_.isLargeScreen);
    case Arrangement::row: {
        // When collapsed, the gap is whatever the collapsed content width leaves after the camera
        // column and the legend. For example, a content width of 360 gives 360 − 217 − 124 = 19.
        // The check below turns a negative or NaN gap into 0.
        double gap = inputs_.isExpanded ? kExpandedGap
                                        : inputs_.collapsedWidth - kInset - kCollapsedCameraColumn - kCollapsedLegend;
        if (!(gap >= 0)) gap = 0;
        const QSize c = hintOf(camera), l = hintOf(legend);
        // The camera and the legend are centred vertically on the taller of the two, and the wave
        // plot wraps below them from the left.
        const double rowHeight = std::max(c.height(), l.height());
        place(camera, left, top + (rowHeight - c.height()) / 2);
        place(legend, left + c.width() + gap, top + (rowHeight - l.height()) / 2);
        return wrapRun({wave}, left, top + rowHeight, width, false);
    }
    case Arrangement::scaledRow: {
        const QSize c = hintOf(camera), l = hintOf(legend), w = hintOf(wave);
        const double natural =
            kScaledRowLeft + c.width() + kScaledRowGap + l.width() + kScaledRowGap + w.width() + kScaledRowRight;
        // What does not fit comes out of the right padding first, then out of the gaps.
        double excess = std::max(0.0, natural - width);
        // Example: a natural width of 500 in a width of 450 gives an excess of 50, which is 24
        // after the right padding, so each gap becomes 16 − 12 = 4. From an excess of 58 the gaps
        // are 0, and beyond that the row is wider than the width.
        excess = std::max(0.0, excess - kScaledRowRight);
        const double gap = std::max(0.0, kScaledRowGap - excess / 2);
        const double rowHeight = std::max({c.height(), l.height(), w.height()});
        double x = left + kScaledRowLeft;
        place(camera, x, top + (rowHeight - c.height()) / 2);
        x += c.width() + gap;
        place(legend, x, top + (rowHeight - l.height()) / 2);
        x += l.width() + gap;
        place(wave, x, top + (rowHeight - w.height()) / 2);
        // The scaled row never wraps, so the body ends at the bottom of the one row.
        return top + rowHeight;
    }
    }
    return top;
}

void LivePanel::relayout() {
    // The flag stops re-entry, because setFixedSize and the children's setGeometry calls can send
    // Resize or LayoutRequest back through eventFilter. A negative width means setInputs has not
    // yet given a target.
    if (relayingOut_ || contentWidth_ < 0) return;
    relayingOut_ = true;
    const double cw = std::max(0.0, contentWidth_);
    const double left = kMargin + kPadding;
    double y = kMargin + kPadding;

    // Header: pencil and label on the left; gauge and toggle on the right.
    double right = left + cw;
    // The header fills from the right: the toggle at the edge, then the gauge 4 pixels before it,
    // centred vertically in an 18-pixel slot. The label gets whatever width is left.
    toggle_->setGeometry(px(right - toggle_->width()), px(y), toggle_->width(), toggle_->height());
    right -= toggle_->width();
    if (battery_->isVisible()) {
        const int w = battery_->sizeHint().width();
        battery_->setGeometry(px(right - w - 4), px(y + (kHeaderHeight - 18) / 2), w, 18);
        right -= w + 4;
    }
    double x = left;
    if (pencil_->isVisible()) {
        pencil_->move(px(x), px(y));
        x += pencil_->width();
    }
    const double labelWidth = std::max(0.0, right - x - 4);
    status_->setText(inputs_.statusText);
    const double headerHeight =
        std::max(kHeaderHeight, static_cast<double>(status_->heightForWidth(std::max(px(labelWidth), 1))));
    status_->setGeometry(px(x), px(y), px(labelWidth), px(headerHeight));
    y += headerHeight + kHeaderGap;

    // The body is clipped at the content column's edge.
    y = layoutBody(left, y, cw);
    if (inputs_.pinHint && inputs_.showPinHint) {
        // A pin hint with height-for-width is measured at the content width; any other keeps its
        // size hint height.
        const int h = inputs_.pinHint->hasHeightForWidth() ? inputs_.pinHint->heightForWidth(px(cw))
                                                           : inputs_.pinHint->sizeHint().height();
        inputs_.pinHint->setGeometry(px(left), px(y), px(cw), h);
        y += h;
    }
    y += kPadding + kMargin;
    // The panel is the content width plus the inset wide, and reaches down to the body's end plus
    // the bottom padding and margin. Only a change calls setFixedSize and updateGeometry, so the
    // parent lays out again only when needed.
    const QSize total(px(cw + kInset), px(y));
    if (size() != total) {
        setFixedSize(total);
        updateGeometry();
    }
    // Always repaints, since isExpanded may have changed the shadow depth.
    update();
    relayingOut_ = false;
}

void LivePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The raised card's shadow: deeper when expanded.
    const int elevation = inputs_.isExpanded ? 12 : 4;
    p.setPen(Qt::NoPen);
    for (int k = elevation; k > 0; k -= 2) {
        const double spread = std::min(kMargin, k / 3.0);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(card.adjusted(-spread, -spread / 2, spread, spread * 1.2), kCardRadius + spread,
                          kCardRadius + spread);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, kCardRadius, kCardRadius);
}

}  // namespace lv
