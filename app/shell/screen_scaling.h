#pragma once

#include <QGraphicsView>

class QApplication;
class QGraphicsProxyWidget;
class QScreen;

namespace lv {

struct ScreenScaling {
    double layoutFactor = 1.0;  // how much larger than the screen the UI is laid out
    double textFactor = 1.0;
    bool scaled() const { return layoutFactor != 1.0; }
};

// Screens whose shortest side is under 600 logical pixels lay the UI out 1.33
// times larger and scale it down, with text at 1.15 times the user's scale.
ScreenScaling screenScalingFor(double shortestSide, double userTextScale = 1.0);
// The same for a screen; no screen is no small screen.
ScreenScaling screenScalingOf(const QScreen* screen);

// The application's text at the scaling's size: the application font, which
// carries the user's own text size, times the text factor.
void applyTextScaling(QApplication& app, const ScreenScaling& scaling);

// The window's content on a small screen: laid out on a surface `factor`
// times the view's size and drawn scaled down into the view. Windows that the
// content opens (dialogs, menus) are drawn on the same surface and scaled with
// it; a modal one blocks what lies under it there as it would on the screen.
// (Qt's own scale factor cannot draw widgets below one device pixel per
// logical pixel, so the scaling is done by the view.)
class ScaledSurface final : public QGraphicsView {
    Q_OBJECT
public:
    ScaledSurface(QWidget* content, double factor, QWidget* parent = nullptr);
    // The widget the content is laid out in, at the larger size.
    QWidget* surface() const { return surface_; }
    double factor() const { return factor_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double factor_;
    QWidget* surface_;
    QGraphicsProxyWidget* proxy_;
};

}  // namespace lv
