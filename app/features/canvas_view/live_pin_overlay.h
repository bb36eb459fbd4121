#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/ordered.h"

class QMimeData;
class QSvgRenderer;

namespace lv {

// One drop target for the live-plot pins, over one user neuron.
class LivePinDropTarget : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(int neuron)> onTap;
        std::function<void(int neuron, int pin)> onHover;
        std::function<void(int neuron)> onLeave;
        std::function<void(int neuron, int pin)> onAccept;
    };

    LivePinDropTarget(int neuronIndex, int highlightedNeuron, Callbacks callbacks, QString payloadFormat,
                      QWidget* parent = nullptr);
    // The view below, which gets the presses and releases of a tap as well.
    void setPassThrough(QWidget* below) { below_ = below; }
    // What a rebuild of the overlay changes, in place: a drag or a tap under
    // way keeps its target.
    void reconfigure(int highlightedNeuron, Callbacks callbacks, QString payloadFormat);

    // Only a pin (a payload of 10 or more) may land here.
    static bool willAccept(std::optional<int> payload) { return payload && *payload >= 10; }
    // Over a neuron that already holds `pin`: only the other pin lands (and replaces it).
    void refusePin(std::optional<int> pin) { refusedPin_ = pin; }
    bool accepts(std::optional<int> payload) const { return willAccept(payload) && payload != refusedPin_; }
    // The steps of a drag over this target, as the view's events drive them.
    bool dragMoved(std::optional<int> payload);
    void dragLeft();
    bool dropped(std::optional<int> payload);
    int neuronIndex() const { return neuronIndex_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::optional<int> payloadOf(const QMimeData* mime) const;
    void passOn(QMouseEvent* event);

    int neuronIndex_;
    int highlightedNeuron_;
    Callbacks callbacks_;
    QString payloadFormat_;
    QPointer<QWidget> below_;
    std::optional<int> refusedPin_;
};

// The picture of a placed pin; it lets every pointer event through.
class PlacedPinView : public QWidget {
    Q_OBJECT
public:
    PlacedPinView(int pin, QWidget* parent);
    ~PlacedPinView() override;
    int pin() const { return pin_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pin_;
    std::unique_ptr<QSvgRenderer> drawing_;
};

// In play mode: a drop target for the live-plot pins over every user neuron
// (over a pinned one, for the other pin only: the latest pin wins), and the
// picture of each pin already placed, laid
// as children of the host over the canvas. It follows the canvas's pan and
// zoom. Outside the targets the canvas below gets every event.
class LivePinOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstNeuron = 13;
    static constexpr int kPin1 = 10;
    static constexpr int kPin2 = 11;

    struct Setup {
        std::shared_ptr<InfiniteCanvasController> controller;
        OrderedMap<int, int> pinnedNeurons;  // neuron index -> pin value
        int highlightedNeuron = -1;
        int firstNeuron = kFirstNeuron;
        int neuronCount = 0;
        int pinCount = 2;
        double targetSize = 20;
        LivePinDropTarget::Callbacks callbacks;
        QString payloadFormat;
        // The canvas under the targets: a tap on a target reaches it too.
        QPointer<QWidget> passThrough;
    };

    explicit LivePinOverlay(QWidget* host);
    ~LivePinOverlay() override;
    void setUp(Setup setup);

    // A neuron node at `offset` (canvas coordinates) under the view transform:
    // its target, centred on the node's centre, 40 (60 highlighted) wider than the node on screen.
    static QRectF dropTargetRect(QPointF offset, const Matrix4& transform, bool highlighted);
    // The 64-wide box of a placed pin's picture, centred on the node's centre;
    // the picture is drawn twice as large about the box's centre.
    static QRectF placedPinBox(QPointF offset, const Matrix4& transform);
    static QString pinAsset(int pin);

    // Empty: the overlay shows nothing.
    void clear();
    const std::vector<QPointer<LivePinDropTarget>>& targets() const { return targets_; }
    const std::vector<QPointer<PlacedPinView>>& pins() const { return pins_; }

private:
    void rebuild();
    void relayout();
    void listenTo(const std::shared_ptr<InfiniteCanvasController>& controller);

    QPointer<QWidget> host_;
    Setup setup_;
    int transformListener_ = 0;
    std::shared_ptr<InfiniteCanvasController> listened_;
    std::vector<QPointer<LivePinDropTarget>> targets_;
    std::vector<QPointer<PlacedPinView>> pins_;
};

}  // namespace lv
