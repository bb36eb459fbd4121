#pragma once

#include <QVariantMap>
#include <QWidget>
#include <functional>

namespace lv {

using PaletteCallback = std::function<void(const QVariantMap&)>;

// Mime type of a palette drag; the payload is the item's integer as text.
inline constexpr char kNeuronDragMime[] = "application/x-lumenvole-neuron";

// A column (landscape) or row (portrait) of draggable palette items. Starting a
// drag reports {"modeIdx": base + item}; a drag dropped nowhere reports -1.
class PaletteBar : public QWidget {
    Q_OBJECT
public:
    PaletteBar(PaletteCallback callback, double inset, bool isLandscape, int modeBase, int itemCount,
               QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isLandscape() const { return isLandscape_; }
    int itemAt(QPoint position) const;
    QRect itemRect(int index) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    virtual void paintItem(QPainter& painter, int index, const QRectF& rect) const = 0;

private:
    void startDrag(int index);

    PaletteCallback callback_;
    double inset_;
    bool isLandscape_;
    int modeBase_;
    int itemCount_;
    int pressedItem_ = -1;
    QPoint pressPosition_;
};

// Design mode: the excitatory (payload 0) and inhibitory (payload 1) neuron.
class LeftToolbar final : public PaletteBar {
    Q_OBJECT
public:
    static constexpr const char* kExcitatoryIcon = "assets/icons/DragMenuIconsExcitatory";
    static constexpr const char* kInhibitoryIcon = "assets/icons/DragMenuIconsInhibitory";

    LeftToolbar(PaletteCallback callback, double inset, bool isLandscape, QWidget* parent = nullptr)
        : PaletteBar(std::move(callback), inset, isLandscape, 0, 2, parent) {}

protected:
    void paintItem(QPainter& painter, int index, const QRectF& rect) const override;
};

// Play mode: the two live-plot pins, reported as 10 and 11.
class LiveLeftToolbar final : public PaletteBar {
    Q_OBJECT
public:
    LiveLeftToolbar(PaletteCallback callback, double inset, bool isLandscape, QWidget* parent = nullptr)
        : PaletteBar(std::move(callback), inset, isLandscape, 10, 2, parent) {}

protected:
    void paintItem(QPainter& painter, int index, const QRectF& rect) const override;
};

// The neuron glyph used by the palette and its drag feedback.
void paintPaletteNeuron(QPainter& painter, const QRectF& rect, bool excitatory);

}  // namespace lv
