#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/brain_codec/brain_annotation.h"

namespace lv {

// One annotation of the current brain as a row of the lab notebook: its
// number on an accent badge, its thumbnail (or a plain square), its
// description on at most two lines over its counts, the delete icon and the
// drag handle. An interactive row reports taps and handle drags; a copy made
// for the row that follows the pointer is neither interactive nor shaded.
class LabNotebookAnnotationRow final : public QWidget {
    Q_OBJECT
public:
    // The height of a row's box and the gap under it: together the list's pitch.
    static constexpr int kBoxHeight = 72;
    static constexpr int kThumbnailSize = 52;

    struct Options {
        int marginBelow = 8;
        QColor borderColor = QColor(0xFFE0E0E0);
        bool interactive = true;
        // Room around the box for the shadow of a raised copy; none for rows in the list.
        int shadowRoom = 0;
    };

    LabNotebookAnnotationRow(std::shared_ptr<const BrainAnnotation> annotation, int index, Options options,
                             QWidget* parent = nullptr);

    // "1 neuron  •  0 synapses": the counts line under the description.
    static QString countsText(int neurons, int synapses);

    std::shared_ptr<const BrainAnnotation> annotation() const { return annotation_; }
    int index() const { return index_; }
    const Options& options() const { return options_; }
    bool hasThumbnail() const { return !thumbnail_.isNull(); }
    // The description as drawn: at most two lines, the last ended with an ellipsis when cut.
    QStringList descriptionLines() const;
    QRectF box() const;
    QRect deleteZone() const;
    QRect handleZone() const;
    // A dragged row keeps its place, and the pointer, but draws nothing.
    void setGhost(bool ghost);
    bool isGhost() const { return ghost_; }

    std::function<void()> onTap;
    std::function<void()> onDeleteTap;
    std::function<void(QPointF global)> onDragStart;
    std::function<void(QPointF global)> onDragUpdate;
    std::function<void()> onDragEnd;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Zone { none, body, remove, handle };
    QRectF textBox() const;

    std::shared_ptr<const BrainAnnotation> annotation_;
    int index_;
    Options options_;
    QImage thumbnail_;
    bool ghost_ = false;
    Zone pressed_ = Zone::none;
    QPointF pressGlobal_;
    bool dragging_ = false;
};

}  // namespace lv
