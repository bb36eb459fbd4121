#pragma once

#include <QCheckBox>
#include <QColor>
#include <QWidget>
#include <array>

#include "ui/common/svg_drawing.h"

namespace lv {

// One LED's checkbox in a corner of the robot picture. It never ticks itself:
// a tap only says which LED was tapped, and the owner decides.
class LedCheckBox final : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int kSize = 48;
    static constexpr double kScale = 1.3;
    explicit LedCheckBox(int index, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void nextCheckState() override {}
};

// The robot seen from above with each lit LED glowing in the chosen colour,
// and a checkbox per LED in its corner (0 top left, 1 top right, 2 bottom left, 3 bottom right).
class RobotTopView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 160;
    explicit RobotTopView(QWidget* parent = nullptr);

    // `mask` character i is "1" when LED i takes part.
    void setState(const QString& mask, const QColor& displayColor, double brightness);
    LedCheckBox* checkBox(int index) const { return boxes_.at(index); }
    static bool isLit(const QString& mask, int index) { return index < mask.size() && mask[index] == u'1'; }

signals:
    void ledTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString mask_;
    QColor color_;
    double brightness_ = 1;
    SvgDrawing robot_;
    std::array<SvgDrawing, 4> highlights_;
    std::array<LedCheckBox*, 4> boxes_{};
};

}  // namespace lv
