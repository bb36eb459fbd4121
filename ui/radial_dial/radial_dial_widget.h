#pragma once

#include <QLabel>
#include <QWidget>
#include <optional>

#include "ui/common/commit_field.h"
#include "ui/radial_dial/dial_painter.h"
#include "ui/radial_dial/radial_dial_config.h"

namespace lv {

// A small round dial with a caption and a text field. It keeps no value of its
// own: every turn and every accepted text goes to the owner, which passes the
// new value back with setConfig.
//
// An owner that connects textSubmitted receives the raw typed text instead of
// the dial's own parsing.
class RadialDialWidget final : public QWidget {
    Q_OBJECT
public:
    explicit RadialDialWidget(RadialDialConfig config, QWidget* parent = nullptr);
    ~RadialDialWidget() override;

    void setConfig(RadialDialConfig config);
    const RadialDialConfig& config() const { return config_; }

    // The dial's square inside the control.
    QRectF dialRect() const;
    DialPainter painter() const { return {config_.fraction(), QColor::fromRgba(0xFFFD8164), config_.startAngle}; }
    CommitField* field() const { return field_; }
    bool isHintShown() const { return hint_->isVisible(); }
    std::optional<double> lastTurnFraction() const { return lastFraction_; }

signals:
    void changed(double value);
    void textSubmitted(const QString& text);

private:
    friend class DialFace;
    bool turnDown(QPointF inSquare);
    void turnUpdate(QPointF inSquare);
    double turnFraction(QPointF inSquare) const;
    void turnTo(double fraction);
    void submit(const QString& text);
    void layoutControl();

    RadialDialConfig config_;
    std::optional<double> lastFraction_;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    CommitField* field_ = nullptr;
    QWidget* face_ = nullptr;
};

}  // namespace lv
