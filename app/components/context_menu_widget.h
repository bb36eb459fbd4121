#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <functional>

#include "ui/common/svg_drawing.h"

namespace lv {

// The pill-shaped Clone/Delete menu with its pointer, shown above the selected
// neuron or connections. Whoever shows it puts the pointer's tip on the
// anchor point (placeAbove); the menu itself only draws and reports taps.
class ContextMenuWidget final : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::function<void()> onClone;
        std::function<void()> onDelete;
        std::function<void()> onPressSound;
        // Nodes are selected (not only connections): cloning makes sense.
        bool showClone = true;
        // The info mode is on: the buttons carry their words.
        bool showLabels = true;
    };

    static constexpr QRgb kDeleteColor = 0xFFE96565;
    static constexpr double kPillRadius = 40;
    static constexpr double kButtonDiameter = 52;
    static constexpr double kIconSize = 48;
    static constexpr double kPointerWidth = 40;
    static constexpr double kPointerHeight = 14;
    // Room kept around the pill and pointer for their blurred shadows.
    static constexpr double kShadowRoom = 12;

    explicit ContextMenuWidget(Config config, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The pill, the two buttons' tap areas (Clone is empty when hidden) and the
    // pointer's tip, in the widget's coordinates.
    QRectF pillRect() const;
    QRectF cloneArea() const;
    QRectF deleteArea() const;
    QPointF tipPosition() const;
    // Moves the menu (in its parent's coordinates) so that the tip touches `anchor`.
    void placeAbove(QPointF anchor);

    // The pointer's outline in a w x h box: a downward point with concave sides
    // and a rounded tip at the bottom centre.
    static QPainterPath pointerPath(double w, double h);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Button { none, clone, remove };
    Button buttonAt(QPointF position) const;
    double labelWidth(const QString& word) const;
    QFont labelFont() const;
    void paintButton(QPainter& painter, const QRectF& area, bool isDelete) const;

    Config config_;
    Button pressed_ = Button::none;
    SvgDrawing cloneIcon_{QStringLiteral("assets/icons/Clone.svg")};
    SvgDrawing deleteIcon_{QStringLiteral("assets/icons/Delete.svg")};
};

}  // namespace lv
