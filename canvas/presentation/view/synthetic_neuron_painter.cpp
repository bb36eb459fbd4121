/*
 * Paints a neuron's recalculated shapes and keeps the last drawing, keyed by the neuron's paint
 * signature, so an unchanged neuron replays its shapes without recalculating. paintNeuronDrawing
 * turns each shape into a fill or a stroke. paint, paintSignature and needsRepaint all compare
 * against the signature stored after the last successful paint.
 */
#include "canvas/presentation/view/synthetic_neuron_painter.h"

#include <QPainter>
#include <QPen>

#include "canvas/domain/model/unset_field_error.h"
#include "core/foundation/app_log.h"

namespace lv {

// A single save/restore surrounds all shapes, so the antialias hint each shape sets does not
// outlast the call.
void paintNeuronDrawing(QPainter& painter, const NeuronDrawing& drawing) {
    painter.save();
    for (const NeuronShape& shape : drawing) {
        painter.setRenderHint(QPainter::Antialiasing, shape.paint.antiAlias);
        if (shape.paint.style == CanvasPaint::Style::fill) {
            painter.fillPath(shape.path, shape.paint.color);
        } else {
            QPen pen(shape.paint.color, shape.paint.strokeWidth);
            painter.strokePath(shape.path, pen);
        }
    }
    painter.restore();
}

void SyntheticNeuronPainter::paint(QPainter& painter, const QSizeF&) {
    if (!neuron_) return;
    // Recalculating only repeats the last paint when nothing it reads has changed.
    if (painted_ && neuron_->paintSignature() == paintedSignature_) {
        paintNeuronDrawing(painter, drawing_);
        return;
    }
    NeuronDrawing drawing;
    // Shapes are collected into a local drawing first. A failed recalculation therefore leaves the
    // stored drawing and signature as they were, and nothing is drawn on that call.
    try {
        neuron_->recalculate(&drawing);
    } catch (const UnsetFieldError& error) {
        if (!failureLogged_) {
            failureLogged_ = true;
            AppLog::w(QStringLiteral("Canvas: a neuron was not drawn because it is not set up yet."),
                      QString::fromStdString(error.what()));
        }
        return;
    }
    paintNeuronDrawing(painter, drawing);
    drawing_ = std::move(drawing);
    // The signature is read after recalculating, so it describes the state the stored shapes came
    // from.
    paintedSignature_ = neuron_->paintSignature();
    painted_ = true;
}

std::optional<std::uint64_t> SyntheticNeuronPainter::paintSignature() const {
    // A painter without a neuron draws nothing, so it reports a fixed signature and stays
    // cacheable.
    if (!neuron_) return 0;
    return neuron_->paintSignature();
}

bool SyntheticNeuronPainter::needsRepaint() const {
    return !painted_ || !neuron_ || neuron_->paintSignature() != paintedSignature_;
}

}  // namespace lv
