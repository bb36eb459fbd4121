/*
 * Builds the distance card: four preset tiles, an info row, a ruler drawing lit over the chosen
 * span, and a range arc slider that shows only for the custom preset. Tiles and slider report
 * through the config's callbacks, each gated by callbacks.stillSelected(). The owner answers by
 * passing a new config to setConfig, and refresh() pushes that config into every child widget.
 * distancePresetFor gives what each preset writes, and distanceRulerClip maps centimetres to the
 * lit fraction of the ruler.
 */
#include "app/features/robot_settings/distance_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/arc_slider/arc_slider_widget.h"

namespace lv {
namespace {
// Fixed width of the title, so it lines up with the tile row beneath it.
constexpr int kColumnWidth = 380;
// With the drawing's 400 x 80 proportions, this makes the ruler 68 pixels high.
constexpr int kRulerWidth = 340;
// The ruler drawings are 400 x 80 units.
constexpr int kRulerHeight = kRulerWidth * 80 / 400;
}  // namespace

// Built once on first call. Each entry's position equals its type, and both refresh() (tile i
// against presetIndex) and tile(type) rely on that order.
const std::vector<RobotDistanceOption>& robotDistanceOptions() {
    static const std::vector<RobotDistanceOption> options{
        {QStringLiteral("\U0001F6D1"), {}, 0},
        {QStringLiteral("\u26A0\uFE0F"), {}, 1},
        {QStringLiteral("\U0001F3C1"), {}, 2},
        {QStringLiteral("\U0001F4CF"), {}, 3},
    };
    return options;
}

// Maps a type to its fixed English label, and any type outside 0..3 to an empty string.
QString _distanceOptionLabel(const AppLocalizations&, int type) {
    switch (type) {
        case 0: return QStringLiteral("Near");
        case 1: return QStringLiteral("Medium");
        case 2: return QStringLiteral("Far");
        case 3: return QStringLiteral("Custom");
        default: return {};
    }
}

// Type 3 (custom) starts at 35..65 cm. Any type outside 0..3 yields nullopt, so callers must check
// the result before using it.
std::optional<DistancePreset> distancePresetFor(int type) {
    switch (type) {
        case 0:
            return DistancePreset{QStringLiteral("Short"), 1, 8,
                                  QStringLiteral("NEURON will SPIKE when on object is in front of the robot at 1 to 8 cm.")};
        case 1:
            return DistancePreset{
                QStringLiteral("Medium"), 8, 30,
                QStringLiteral("NEURON will SPIKE when on object is in front of the robot at 8 to 30 cm.")};
        case 2:
            return DistancePreset{
                QStringLiteral("Long"), 30, 100,
                QStringLiteral("NEURON will SPIKE when on object is in front of the robot at 30 to 100 cm distance.")};
        case 3:
            return DistancePreset{
                QStringLiteral("Custom"), 35, 65,
                QStringLiteral("NEURON will SPIKE when on object is in front of the robot at a set distance.")};
        default: return std::nullopt;
    }
}

ClipFractions distanceRulerClip(double start, double end) {
    // Maps cm onto the 400-unit drawing and then to a fraction. For example, 0 cm gives 114/400 =
    // 0.285, 8 cm gives (17.6 + 114)/400 ≈ 0.329, and 130 cm gives exactly 1.0.
    const auto place = [](double cm) { return (cm / 130.0 * 286.0 + 114.0) / 400.0; };
    ClipFractions clip;
    // A span starting at 1 cm or below is lit from the drawing's left edge, so the part before the
    // 0 cm mark is lit too.
    clip.left = start > 1 ? place(start) : 0.0;
    // Ends beyond 130 cm would map past 1.0, so the right edge is capped at the drawing's edge.
    clip.right = std::min(1.0, place(end));
    return clip;
}

DistanceRulerView::DistanceRulerView(QWidget* parent)
    : QWidget(parent),
      fill_(QStringLiteral("assets/icons/RobotRulerFill.svg")),
      ruler_(QStringLiteral("assets/icons/RobotRuler.svg")) {
    setFixedSize(kRulerWidth, kRulerHeight);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DistanceRulerView::setSpan(double start, double end) {
    // Unchanged spans skip the recompute and repaint. The -1 initial values make sure the first
    // call always applies.
    if (start == start_ && end == end_) return;
    start_ = start;
    end_ = end;
    clip_ = distanceRulerClip(start, end);
    update();
}

void DistanceRulerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height());
    // An empty or inverted span draws no fill, and only the ruler outline shows.
    if (clip_.right > clip_.left) {
        p.save();
        // The fill is clipped to the lit fraction and drawn first, so the ruler outline is painted
        // over it.
        p.setClipRect(QRectF(clip_.left * width(), 0, (clip_.right - clip_.left) * width(), height()));
        fill_.paint(p, box);
        p.restore();
    }
    ruler_.paint(p, box);
}

RobotDistanceSettingsCard::RobotDistanceSettingsCard(RobotDistanceSettingsConfig config, QWidget* parent)
    : SettingsCardSurface(parent), config_(std::move(config)) {
    const AppLocalizations& strings = _strings();
    auto* title = addTitle(QStringLiteral("Select a Distance for Spiking"));
    title->setContentsMargins(22, 4, 22, 4);
    title->setFixedWidth(kColumnWidth);

    auto* tileRow = new QHBoxLayout;
    tileRow->setContentsMargins(0, 4, 0, 0);
    // Each option is taken by value, so filling in its label leaves the shared static list
    // untouched.
    for (RobotDistanceOption option : robotDistanceOptions()) {
        if (option.label.isEmpty()) option.label = _distanceOptionLabel(strings, option.type);
        auto* tile = new RoundChoiceTile({QSize(80, 100), 60, 38, 52}, option.icon, option.label, this);
        const int type = option.type;
        // The press sound fires on touch-down. The matching release comes from the tapped handler.
        connect(tile, &RoundChoiceTile::pressedDown, this, [this] { config_.callbacks.press(); });
        // The tile waits for the release sound, then applies the preset.
        connect(tile, &RoundChoiceTile::tapped, this, [this, type] {
            config_.callbacks.release();
            // If the card is no longer the selected one by the time the tap ends, the preset is
            // dropped.
            if (!config_.callbacks.stillSelected()) return;
            if (config_.onPreset) config_.onPreset(type);
        });
        tileRow->addStretch();
        tileRow->addWidget(tile);
        tiles_.push_back(tile);
    }
    tileRow->addStretch();
    column()->addLayout(tileRow);
    column()->addSpacing(4);

    info_ = new CardInfoRow(40, 300, 3, this);
    column()->addWidget(info_);
    column()->addSpacing(8);
    ruler_ = new DistanceRulerView(this);
    column()->addWidget(ruler_, 0, Qt::AlignHCenter);

    // A fixed 10-pixel gap that is hidden together with the slider, so non-custom presets leave no
    // empty space.
    sliderGap_ = new QWidget(this);
    sliderGap_->setFixedHeight(10);
    column()->addWidget(sliderGap_);
    ArcSliderConfig arc;
    arc.min = RobotDistanceSettingsConfig::kMin;
    arc.max = RobotDistanceSettingsConfig::kMax;
    arc.isRange = true;
    arc.unit = QStringLiteral("cm");
    arc.lowerLabel = QStringLiteral("From:");
    arc.upperLabel = QStringLiteral("To:");
    slider_ = new ArcSliderWidget(arc, this);
    // Drags are ignored once the card is no longer selected, so a stale card cannot write a range.
    connect(slider_, &ArcSliderWidget::rangeChanged, this, [this](double lower, double upper) {
        if (!config_.callbacks.stillSelected()) return;
        if (config_.onDistanceRange) config_.onDistanceRange(lower, upper);
    });
    column()->addWidget(slider_, 0, Qt::AlignHCenter);
    column()->addSpacing(10);
    // Applies the initial config to the children built above.
    refresh();
}

void RobotDistanceSettingsCard::setConfig(RobotDistanceSettingsConfig config) {
    config_ = std::move(config);
    refresh();
}

void RobotDistanceSettingsCard::refresh() {
    // Tile i is lit when i equals presetIndex. A presetIndex outside 0..3 lights no tile.
    for (size_t i = 0; i < tiles_.size(); ++i) tiles_[i]->setSelected(static_cast<int>(i) == config_.presetIndex);
    info_->setVisible(config_.infoMode == 1);
    info_->setText(config_.infoText);
    ruler_->setSpan(config_.rangeStart, config_.rangeEnd);
    // Only the custom preset (type 3) exposes the slider. The other presets show just the ruler.
    const bool custom = config_.presetIndex == 3;
    sliderGap_->setVisible(custom);
    slider_->setVisible(custom);
    // The slider's own config is copied, so its bounds, unit and labels stay as built and only the
    // two values change.
    ArcSliderConfig arc = slider_->config();
    arc.lowerValue = config_.rangeStart;
    arc.upperValue = config_.rangeEnd;
    slider_->setConfig(arc);
}

}  // namespace lv
