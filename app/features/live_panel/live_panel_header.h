#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

namespace lv {

class AnimationController;

// The rename pencil: a 24-point edit glyph in a 40 x 24 tap area.
class RenamePencil final : public QAbstractButton {
    Q_OBJECT
public:
    explicit RenamePencil(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The battery gauge: a 32 x 18 outlined box with a bar of percent / 100 x 24,
// red at 25 % or less; a 2 x 6 nub; then the percentage in bold.
class BatteryGauge final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLowPercent = 25;
    static constexpr double kBarSpan = 24;

    explicit BatteryGauge(QWidget* parent = nullptr);
    void setPercent(int percent);
    int percent() const { return percent_; }
    double barWidth() const;
    QColor barColour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 80;
};

// The expand or collapse toggle. While the canvas animation runs it is
// transparent and takes no taps; its opacity changes over 150 ms.
class ExpandToggle final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 150;

    explicit ExpandToggle(QWidget* parent = nullptr);
    ~ExpandToggle() override;
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    // Follows this animation from now on (every tick re-reads whether it runs).
    void watch(const std::shared_ptr<AnimationController>& animation);
    // Reads the watched animation again.
    void refresh();
    double opacity() const { return opacity_; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void unwatch();

    bool expanded_ = false;
    double opacity_ = 1.0;
    std::weak_ptr<AnimationController> animation_;
    int listenerId_ = -1;
    QVariantAnimation fade_;
};

}  // namespace lv
