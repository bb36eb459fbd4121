#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointF>

#include "app/components/left_toolbar.h"

namespace lvtest {

// Drags the palette's icon with this payload onto `canvas`, moves it to `at`
// (the canvas's own coordinates) and drops it there; returns whether the drop was taken.
inline bool dropPaletteIcon(QWidget* canvas, int payload, QPointF at) {
    QMimeData mime;
    mime.setData(lv::kNeuronDragMime, QByteArray::number(payload));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &dropped);
    return dropped.isAccepted();
}

}  // namespace lvtest
