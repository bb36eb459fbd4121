#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/components/settings_card_parts.h"
#include "ui/common/svg_drawing.h"

namespace lv {

class ArcSliderWidget;

struct RobotDistanceOption {
    QString icon;
    QString label;
    int type = 0;
};

// The four presets in tile order; their labels are empty until a build fills them.
const std::vector<RobotDistanceOption>& robotDistanceOptions();
// The label a tile shows: "Near", "Medium", "Far", "Custom"; empty for any other type.
QString _distanceOptionLabel(const AppLocalizations& strings, int type);

// What choosing a preset writes: the stored preset name, the two limit cells
// (cm) and the explanation.
struct DistancePreset {
    QString storedName;
    int lower = 0;
    int upper = 0;
    QString infoText;
};
std::optional<DistancePreset> distancePresetFor(int type);

// The lit part of the ruler for a span in centimetres, as fractions of its width:
// 0 cm sits at 114/400 of the drawing and 130 cm at its right edge.
ClipFractions distanceRulerClip(double start, double end);

struct RobotDistanceSettingsConfig {
    static constexpr double kMin = 1, kMax = 130;
    int presetIndex = 0;
    QString infoText;
    double rangeStart = 1;
    double rangeEnd = 8;
    int infoMode = 1;
    std::function<void(int)> onPreset;
    std::function<void(double, double)> onDistanceRange;
    CardCallbacks callbacks;
};

// The ruler in front of the robot, lit over the chosen span.
class DistanceRulerView final : public QWidget {
    Q_OBJECT
public:
    explicit DistanceRulerView(QWidget* parent = nullptr);
    void setSpan(double start, double end);
    ClipFractions clip() const { return clip_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SvgDrawing fill_;
    SvgDrawing ruler_;
    double start_ = -1, end_ = -1;
    ClipFractions clip_;
};

// Sets at which distances in front of the robot the target neuron gets input.
class RobotDistanceSettingsCard final : public SettingsCardSurface {
    Q_OBJECT
public:
    explicit RobotDistanceSettingsCard(RobotDistanceSettingsConfig config, QWidget* parent = nullptr);
    void setConfig(RobotDistanceSettingsConfig config);
    const RobotDistanceSettingsConfig& config() const { return config_; }

    RoundChoiceTile* tile(int type) const { return tiles_.at(static_cast<size_t>(type)); }
    ArcSliderWidget* slider() const { return slider_; }
    CardInfoRow* infoRow() const { return info_; }
    DistanceRulerView* ruler() const { return ruler_; }

private:
    void refresh();

    RobotDistanceSettingsConfig config_;
    std::vector<RoundChoiceTile*> tiles_;
    CardInfoRow* info_ = nullptr;
    DistanceRulerView* ruler_ = nullptr;
    QWidget* sliderGap_ = nullptr;
    ArcSliderWidget* slider_ = nullptr;
};

}  // namespace lv
