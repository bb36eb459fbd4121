/*
 * Picks a small-screen scaling from a screen's shortest side, enlarges the application font by its
 * text factor, and shows content in a graphics view that lays it out larger and draws it scaled
 * down. ScaledSurface puts the content in a stacked layout on a surface widget, which joins the
 * scene through a proxy scaled by 1/factor. Each resize keeps the proxy at factor times the view's
 * size. SurfaceModality, installed application-wide, makes a modal window shown through a proxy
 * block the scene under it.
 */
#include "app/shell/screen_scaling.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QScreen>
#include <QStackedLayout>
#include <cmath>

namespace lv {
namespace {

// A modal window drawn on the surface blocks the rest of the surface: the
// scene, not the window system, delivers input there.
class SurfaceModality final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Acts only when a modal top-level window is shown; a window with no graphics proxy is
        // left alone.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->isModal())
                if (QGraphicsProxyWidget* proxy = widget->graphicsProxyWidget())
                    proxy->setPanelModality(QGraphicsItem::SceneModal);
        }
        // Returning false lets every event go on to its target, so the filter only observes.
        return false;
    }
};

}  // namespace

ScreenScaling screenScalingFor(double shortestSide, double userTextScale) {
    // NaN and sides of 600 or more give the default {1.0, 1.0}; a 480-pixel side with user scale
    // 1.2 gives {1.33, 1.38}.
    if (std::isnan(shortestSide) || shortestSide >= 600) return {};
    return ScreenScaling{1.33, userTextScale * 1.15};
}

ScreenScaling screenScalingOf(const QScreen* screen) {
    if (!screen) return {};
    const QSize size = screen->size();
    // For a 390 by 844 screen the shortest side is 390, so the screen is scaled, with the default
    // user text scale of 1.0.
    return screenScalingFor(std::min(size.width(), size.height()));
}

void applyTextScaling(QApplication& app, const ScreenScaling& scaling) {
    // Default scaling has a text factor of exactly 1.0, so unscaled screens leave the font
    // untouched.
    if (scaling.textFactor == 1.0) return;
    QFont font = app.font();
    // A point-sized font is scaled in points; a pixel-sized one is rounded, e.g. 13 px × 1.15 =
    // 14.95, which becomes 15. A font with neither is set back unchanged.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scaling.textFactor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * scaling.textFactor)));
    QApplication::setFont(font);
}

ScaledSurface::ScaledSurface(QWidget* content, double factor, QWidget* parent)
    : QGraphicsView(parent), factor_(factor), surface_(new QWidget) {
    setObjectName(QStringLiteral("scaledSurface"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    auto* scene = new QGraphicsScene(this);
    // The scene takes the view's window brush, so any area the surface does not cover matches the
    // window.
    scene->setBackgroundBrush(palette().window());
    setScene(scene);
    surface_->setObjectName(QStringLiteral("scaledSurfaceContent"));
    auto* layout = new QStackedLayout(surface_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The scene owns the surface, and with it the content, from here on.
    proxy_ = scene->addWidget(surface_);
    proxy_->setPos(0, 0);
    // With a factor of 1.33, a surface 1330 pixels wide is drawn in 1000 view pixels.
    proxy_->setScale(1.0 / factor_);
    // The filter is parented to this view, so it is deleted along with it; with no application
    // instance, no filter is installed.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(new SurfaceModality(this));
}

void ScaledSurface::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // The scene rect matches the view, and the scroll bars are off, so the scene never scrolls.
    scene()->setSceneRect(0, 0, width(), height());
    // A 400 by 300 view with factor 1.33 gets a 532 by 399 surface; ceil keeps the scaled-down
    // surface covering the whole view.
    proxy_->resize(std::ceil(width() * factor_), std::ceil(height() * factor_));
}

}  // namespace lv
