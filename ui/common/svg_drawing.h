#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <memory>

class QPainter;
class QSvgRenderer;

namespace lv {

// One of the application's own drawings ("assets/icons/..."). A drawing that
// cannot be found or read is logged once and then simply not drawn.
class SvgDrawing {
public:
    explicit SvgDrawing(QString assetName);
    ~SvgDrawing();
    SvgDrawing(SvgDrawing&&) noexcept;
    SvgDrawing& operator=(SvgDrawing&&) noexcept;

    bool isValid() const;
    void paint(QPainter& painter, const QRectF& target) const;
    // The drawing's shape filled with `color` (its own colours dropped).
    void paintTinted(QPainter& painter, const QRectF& target, const QColor& color) const;

private:
    QString name_;
    std::unique_ptr<QSvgRenderer> renderer_;
};

}  // namespace lv
