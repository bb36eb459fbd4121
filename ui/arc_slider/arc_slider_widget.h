#pragma once

#include <QLabel>
#include <QWidget>

#include "ui/arc_slider/arc_slider_config.h"
#include "ui/arc_slider/arc_slider_painter.h"
#include "ui/common/commit_field.h"
#include "ui/common/pan_input.h"

namespace lv {

// The application's slider: a thick arc about a pivot outside the control, one
// knob (or two for a range) and number fields. It reports every change at once
// with an unrounded value; the owner stores it and passes it back.
//
// The knobs and fields reach past the W x H box the owner asks for, so the
// widget is that box widened on each side by what sticks out; boxOrigin() is
// where the box starts inside the widget, and placeBox() puts the box at a
// point of the parent.
class ArcSliderWidget final : public QWidget {
    Q_OBJECT
public:
    explicit ArcSliderWidget(ArcSliderConfig config, QWidget* parent = nullptr);

    // A new build from the owner: takes the values that changed, leaves the rest.
    void setConfig(ArcSliderConfig config);
    const ArcSliderConfig& config() const { return config_; }

    QPointF boxOrigin() const { return origin_; }
    void placeBox(QPointF topLeftInParent);

    double lowerValue() const { return lowerValue_; }
    double upperValue() const { return upperValue_; }
    bool isDraggingLower() const { return draggingLower_; }
    bool isDraggingUpper() const { return draggingUpper_; }
    ArcSliderPainter painter() const { return ArcSliderPainter::forConfig(config_, lowerValue_, upperValue_); }

    CommitField* lowerField() const { return lowerField_; }
    CommitField* upperField() const { return upperField_; }

    QSize sizeHint() const override { return size(); }

signals:
    void changed(double value);
    void rangeChanged(double lower, double upper);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildFields();
    void layoutControl();
    void panDown(QPointF boxPoint);
    void panUpdate(QPointF boxPoint);
    void panEnd();
    bool grabKnob(QPointF boxPoint);
    void moveHeldKnob(double x);
    void submitLower(const QString& text);
    void submitUpper(const QString& text);
    void pushUpper();
    void pushLower();
    void showLower();
    // What the lower field shows when no drag is under way.
    QString settledLowerText() const;
    void showUpper();
    void report();
    void refresh(const ArcSliderPainter& before);
    void announce();

    ArcSliderConfig config_;
    double lowerValue_ = 0;
    double upperValue_ = 0;
    bool draggingLower_ = false;
    bool draggingUpper_ = false;
    QPointF origin_;
    PanInput pan_;
    CommitField* lowerField_ = nullptr;
    CommitField* upperField_ = nullptr;
    QLabel* lowerCaption_ = nullptr;
    QLabel* upperCaption_ = nullptr;
};

}  // namespace lv
