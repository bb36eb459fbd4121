/*
 * Draws and sizes the live panel's body pieces: the eye-area bars, the camera column, the
 * visual-target legend, the pin hint and the plot placeholder. The bars and the legend each run
 * their own animation: each new target is stored, and a QVariantAnimation then steps a progress or
 * width value, repainting and resizing on every step. The camera column stacks its rounded box
 * over the bars and re-arranges them whenever the box reports a resize. Each widget reports its
 * size through sizeHint, and the panel places them from those hints.
 */
#include "app/features/live_panel/live_panel_body_widgets.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/components/settings_card_parts.h"
#include "app/state/designbrain_page_fields.h"
#include "ui/common/info_icon.h"
#include "ui/text/kel_highlighted_text.h"

namespace lv {
namespace {

using live_panel_content::EyeAreaBar;
using live_panel_content::LegendEntry;

// Rounds to the nearest whole pixel, so 2.5 gives 3 rather than the truncated 2.
int px(double v) { return static_cast<int>(std::lround(v)); }

// Each bar: margins 2 left, 1 top, 2 right.
constexpr double kBarSide = 2;
constexpr double kBarTop = 1;
constexpr double kSwatch = 15;
constexpr double kGlyphBox = 20;
constexpr double kEntryGap = 4;
constexpr double kEntryPad = 2;
constexpr double kPhoneGap = 12;
constexpr double kPhonePad = 8;
constexpr double kHintCircle = 25;
constexpr double kHintGap = 10;
constexpr double kHintRight = 8;

double lerp(double a, double b, double t) { return a + (b - a) * t; }

QFont legendFont() { return cardstyle::emojiFont(14); }
QFont legendNameFont() {
    // The legend's names are set in the emoji face, with the plain face for letters.
    QFont font = cardstyle::textFont(14, QFont::Normal);
    // The emoji family comes first so emoji in names take it, and the plain text family stays as
    // the fallback for letters.
    font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
    return font;
}
QFont titleFont() { return cardstyle::textFont(14, QFont::Bold); }

}  // namespace

EyeAreaBarsView::EyeAreaBarsView(QWidget* parent) : QWidget(parent), animation_(this) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_.setDuration(kLivePanelResizeMs);
    animation_.setEasingCurve(livePanelEasing());
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    // The animation runs from 0 to 1, and each step only stores the progress and repaints; shown()
    // does the blending at paint time.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
}

// Blends each bar from its old geometry towards the target, e.g. at progress 0.5 a track going
// from 100 to 140 shows 120. Only indices present in both lists are blended; the rest show their
// target values.
std::vector<EyeAreaBar> EyeAreaBarsView::shown() const {
    if (progress_ >= 1) return target_;
    std::vector<EyeAreaBar> bars = target_;
    for (std::size_t k = 0; k < bars.size() && k < from_.size(); ++k) {
        bars[k].trackWidth = lerp(from_[k].trackWidth, target_[k].trackWidth, progress_);
        bars[k].segmentLeft = lerp(from_[k].segmentLeft, target_[k].segmentLeft, progress_);
        bars[k].segmentWidth = lerp(from_[k].segmentWidth, target_[k].segmentWidth, progress_);
    }
    return bars;
}

void EyeAreaBarsView::setBars(std::vector<EyeAreaBar> bars) {
    // Equal bars return early, so a running animation is not restarted when the same bars are
    // given again.
    if (bars == target_) return;
    // Starting from what is on screen, not the old target, lets a change that arrives
    // mid-animation carry on from the current bars without a jump.
    from_ = shown();
    const bool sameCount = from_.size() == bars.size();
    target_ = std::move(bars);
    animation_.stop();
    // Only a change to the same non-zero number of bars animates; a change in count, or a first
    // set, jumps straight to the target because there is no old bar to blend from.
    if (sameCount && !from_.empty()) {
        progress_ = 0;
        animation_.start();
    } else {
        progress_ = 1;
    }
    updateGeometry();
    resize(sizeHint());
    update();
}

// Sized for the target, not the animated bars: the widest track plus 2 on each side (a 100 track
// gives 104), and one bar height plus the 1 gap per bar.
QSize EyeAreaBarsView::sizeHint() const {
    double width = 0;
    for (const EyeAreaBar& bar : target_) width = std::max(width, bar.trackWidth + 2 * kBarSide);
    return {px(width), px(target_.size() * (live_panel_content::kBarHeight + kBarTop))};
}

void EyeAreaBarsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::NoPen);
    double y = kBarTop;
    for (const EyeAreaBar& bar : shown()) {
        const QRectF track(kBarSide, y, bar.trackWidth, live_panel_content::kBarHeight);
        p.setBrush(QColor::fromRgba(kTrackColour));
        p.drawRect(track);
        QColor colour = QColor::fromRgba(bar.colour);
        colour.setAlphaF(0.8);
        p.setBrush(colour);
        // Clipping to the track keeps a segment that runs past the track's end, or is given a
        // negative left, inside the grey bar.
        p.drawRect(QRectF(track.left() + bar.segmentLeft, y, bar.segmentWidth, live_panel_content::kBarHeight)
                       .intersected(track));
        y += live_panel_content::kBarHeight + kBarTop;
    }
}

// The preview is made without a parent and handed to the box as its content.
CameraColumn::CameraColumn(QWidget* parent)
    : QWidget(parent), box_(new AnimatedBox(this)), preview_(new LiveCameraPreviewStack), bars_(new EyeAreaBarsView(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    box_->setMargins(QMarginsF(2, 0, 2, 1));
    box_->setCornerRadius(10);
    box_->setContent(preview_);
    // The box resizes as it animates, so the bars are moved under it on every step.
    connect(box_, &AnimatedBox::resized, this, [this] { arrange(); });
}

void CameraColumn::setBox(QSizeF box) { box_->setTargetSize(box); }

void CameraColumn::setBarsShown(bool shown) {
    // Visibility is checked relative to this column, so a hidden ancestor does not make an already
    // shown bars view look hidden and trigger a needless re-arrange.
    if (bars_->isVisibleTo(this) == shown) return;
    bars_->setVisible(shown);
    arrange();
}

// The box and the bars are stacked: the width is the wider of the two, the height their sum;
// hidden bars count as zero.
QSize CameraColumn::sizeHint() const {
    const QSize box = box_->sizeHint();
    const QSize bars = bars_->isVisibleTo(this) ? bars_->sizeHint() : QSize(0, 0);
    return {std::max(box.width(), bars.width()), box.height() + bars.height()};
}

void CameraColumn::arrange() {
    const QSize box = box_->sizeHint();
    box_->move(0, 0);
    bars_->setGeometry(0, box.height(), bars_->sizeHint().width(), bars_->sizeHint().height());
    // Resizing only on a real change avoids an extra resize event; updateGeometry still tells the
    // panel the hint may have moved.
    if (size() != sizeHint()) resize(sizeHint());
    updateGeometry();
}

VisualTargetsLegend::VisualTargetsLegend(QWidget* parent) : QWidget(parent), animation_(this) {
    setAttribute(Qt::WA_TranslucentBackground);
    animation_.setDuration(kLivePanelResizeMs);
    animation_.setEasingCurve(livePanelEasing());
    // The animation steps width_ itself, and every step resizes the legend so the panel follows
    // it.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        width_ = value.toDouble();
        resize(sizeHint());
        updateGeometry();
        update();
    });
}

// A swatch entry takes 15 for the dot, a glyph entry 20, then the 4 gap and the name's width; a
// swatch entry whose name is 50 wide gives 69.
double VisualTargetsLegend::entryWidth(const LegendEntry& entry) const {
    const double lead = entry.swatch ? kSwatch : kGlyphBox;
    return lead + kEntryGap + QFontMetricsF(legendNameFont()).horizontalAdvance(entry.name);
}

// The wider of the title and the widest entry, rounded up so text is not cut by a fraction of a
// pixel.
double VisualTargetsLegend::naturalWidth() const {
    double width = QFontMetricsF(titleFont()).horizontalAdvance(kTitle);
    for (const LegendEntry& entry : entries_) width = std::max(width, entryWidth(entry));
    return std::ceil(width);
}

void VisualTargetsLegend::setContent(std::vector<LegendEntry> entries, bool phoneRow, std::optional<double> width) {
    // Given again with every camera frame, mostly unchanged: nothing to redraw then.
    const bool same = width_ >= 0 && entries == entries_ && phoneRow == phoneRow_;
    entries_ = std::move(entries);
    phoneRow_ = phoneRow;
    // An absent or non-finite width falls back to the content's own width.
    const double target = width && std::isfinite(*width) ? *width : naturalWidth();
    if (same && target_ == target) return;
    // The first content takes its width at once; later changes animate from the current width, but
    // a running animation that already heads to this target is left to finish rather than
    // restarted.
    if (width_ < 0) {
        width_ = target;
    } else if (target != width_ && (animation_.state() != QAbstractAnimation::Running ||
                                    animation_.endValue().toDouble() != target)) {
        animation_.stop();
        animation_.setStartValue(width_);
        animation_.setEndValue(target);
        animation_.start();
    }
    target_ = target;
    resize(sizeHint());
    updateGeometry();
    update();
}

double VisualTargetsLegend::phoneRowLayout(double width, std::vector<QPointF>* places) const {
    const QFontMetricsF title(titleFont());
    const double titleWidth = std::max(title.horizontalAdvance(QStringLiteral("Visual")),
                                       title.horizontalAdvance(QStringLiteral("Targets:")));
    // Two title lines at 1.2 line spacing, matching where paintEvent draws the second line.
    const double titleHeight = 2 * title.height() * 1.2;
    const double left = titleWidth + kPhoneGap;
    const double room = std::max(0.0, width - left);
    double x = 0, y = 0;
    for (const LegendEntry& entry : entries_) {
        const double w = entryWidth(entry);
        if (x > 0 && x + w > room) {
            x = 0;
            y += kEntryHeight + kPhoneGap;
        }
        if (places) places->emplace_back(left + x, kPhonePad + y);
        x += w + kPhoneGap;
    }
    // The row is as tall as the taller of the title and the entries, with 8 of padding above and
    // below.
    const double entriesHeight = entries_.empty() ? 0 : y + kEntryHeight;
    return kPhonePad + std::max(titleHeight, entriesHeight) + kPhonePad;
}

QSize VisualTargetsLegend::sizeHint() const {
    // width_ is -1 before the first setContent; clamping gives a zero-width hint instead of a
    // negative one.
    const double width = std::max(0.0, width_);
    if (phoneRow_) return {px(width), px(phoneRowLayout(width, nullptr))};
    const double title = QFontMetricsF(titleFont()).height();
    // In the column form an empty legend still keeps 20 under the title; otherwise each entry
    // takes 24.
    const double body = entries_.empty() ? kEmptyHeight : entries_.size() * kEntryHeight;
    return {px(width), px(title + body)};
}

void VisualTargetsLegend::paintEntry(QPainter& p, const LegendEntry& entry, QPointF at) const {
    const double mid = at.y() + kEntryHeight / 2;
    double x = at.x();
    if (entry.swatch) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(*entry.swatch));
        p.drawEllipse(QRectF(x, mid - kSwatch / 2, kSwatch, kSwatch));
        x += kSwatch;
    } else {
        p.setPen(Qt::black);
        p.setFont(legendFont());
        p.drawText(QRectF(x, mid - kGlyphBox / 2, kGlyphBox, kGlyphBox), Qt::AlignCenter, entry.glyph);
        x += kGlyphBox;
    }
    x += kEntryGap;
    p.setPen(Qt::black);
    p.setFont(legendNameFont());
    p.drawText(QRectF(x, at.y() + kEntryPad, width() - x + 200, kEntryHeight - 2 * kEntryPad),
               Qt::AlignVCenter | Qt::AlignLeft, entry.name);
}

void VisualTargetsLegend::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setFont(titleFont());
    if (phoneRow_) {
        std::vector<QPointF> places;
        phoneRowLayout(width(), &places);
        const QFontMetricsF metrics(titleFont());
        p.drawText(QPointF(0, kPhonePad + metrics.ascent()), QStringLiteral("Visual"));
        p.drawText(QPointF(0, kPhonePad + metrics.height() * 1.2 + metrics.ascent()), QStringLiteral("Targets:"));
        // The places come from the same layout at the widget's current width, so there is one per
        // entry in the same order.
        for (std::size_t k = 0; k < entries_.size(); ++k) paintEntry(p, entries_[k], places[k]);
        return;
    }
    const QFontMetricsF metrics(titleFont());
    // The title stays on one line and may run past the legend's width.
    p.drawText(QPointF(0, metrics.ascent()), kTitle);
    double y = metrics.height();
    for (const LegendEntry& entry : entries_) {
        paintEntry(p, entry, QPointF(0, y));
        y += kEntryHeight;
    }
}

PinHint::PinHint(QWidget* parent)
    : QWidget(parent), icon_(new InfoIcon(this, static_cast<int>(kHintCircle))), text_(new KelHighlightedText(kText)) {
    text_->setParent(this);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The text gets what is left after the icon, the 10 gap and the 8 right margin, but never less
// than 1; the hint is as tall as the taller of the icon and the wrapped text.
int PinHint::heightForWidth(int width) const {
    const int textWidth = std::max(1, px(width - icon_->width() - kHintGap - kHintRight));
    return std::max(icon_->height(), text_->heightForWidth(textWidth));
}

// Without a width from the panel, the hint reports its height for a width of 300.
QSize PinHint::sizeHint() const { return {300, heightForWidth(300)}; }

void PinHint::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int textLeft = px(icon_->width() + kHintGap);
    const int textWidth = std::max(1, px(width() - textLeft - kHintRight));
    const int textHeight = text_->heightForWidth(textWidth);
    // The icon and the text are each centred vertically, so a text shorter than the icon sits
    // level with the icon's middle.
    icon_->move(0, (height() - icon_->height()) / 2);
    text_->setGeometry(textLeft, (height() - textHeight) / 2, textWidth, textHeight);
}

LivePlotPlaceholder::LivePlotPlaceholder(QWidget* parent) : QWidget(parent) {}

void LivePlotPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(LivePlotChoice::kPlaceholderColor));
    p.setPen(Qt::white);
    p.setFont(cardstyle::textFont(14, QFont::Bold));
    // The text is inset 12 at the sides and 8 at the top and bottom, and wraps within that.
    p.drawText(QRectF(rect()).adjusted(12, 8, -12, -8), Qt::AlignCenter | Qt::TextWordWrap,
               QString::fromLatin1(LivePlotChoice::kPlaceholderText));
}

}  // namespace lv
