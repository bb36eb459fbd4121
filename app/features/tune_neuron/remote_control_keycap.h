#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>

#include "app/state/designbrain_page_fields.h"

class QPainter;

namespace lv {

// The small glyph that shows which input drives a Remote Control neuron: an
// icon for the known gamepad controls and arrow keys, a short label for
// everything else, the remote-control icon when nothing is bound. The tune
// card draws it from the bound key's label; each Remote Control nucleus on
// the canvas from its node's binding.
class RemoteControlKeycap {
public:
    static constexpr const char* kIconFolder = "assets/icons/remoteControlKeys/";

    // With `node` and `remoteControlMap` given and an entry for the node in
    // the map, that entry is the binding; otherwise `keyLabel`.
    RemoteControlKeycap(QString keyLabel, double size, QColor color, NodePtr node = nullptr,
                        const StringMap* remoteControlMap = nullptr);

    // The binding lower-cased and trimmed, as the rules read it.
    QString bindingText() const;
    // The icon's asset path; none when the label is shown.
    std::optional<QString> getIconPath() const;
    QString getLabel() const;

    double iconSide() const { return size_ * 0.9 * 1.25 * 0.9; }
    double labelFontSize() const { return 0.75 * size_ * 1.25 * 0.9; }

    // Draws the glyph centred on `centre`; a long label or large icon reaches
    // past the size x size square rather than being cut.
    void paint(QPainter& painter, QPointF centre) const;

private:
    QString keyLabel_;
    double size_;
    QColor color_;
    NodePtr node_;
    const StringMap* map_;
};

}  // namespace lv
