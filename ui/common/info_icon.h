#pragma once

#include <QWidget>

#include "ui/common/svg_drawing.h"

namespace lv {

// The round white "i" badge that leads an explanation row.
class InfoIcon final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 40;
    explicit InfoIcon(QWidget* parent = nullptr, int diameter = kSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SvgDrawing drawing_;
    int diameter_;
};

}  // namespace lv
