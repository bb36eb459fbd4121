#pragma once

#include <QColor>
#include <QPointF>
#include <QStaticText>
#include <QString>
#include <optional>

#include "canvas/domain/model/infinite_canvas_node.h"

class QPainter;

namespace lv {

class InfiniteCanvasController;

// What a sensor or actuator edge shows in the round badge near the middle of
// its axon: a glyph in a font and size, or a colour swatch.
struct EdgeBadge {
    QString glyph;
    QString font;
    double size = 0.0;
    std::optional<QColor> swatch;

    bool operator==(const EdgeBadge&) const = default;
};

namespace edge_badges {

inline const QString kEmojiFont = QStringLiteral("NotoEmoji");
inline const QString kHanddrawnFont = QStringLiteral("KelHanddrawn");
constexpr double kBadgeRadius = 12.5;
constexpr double kSwatchRadius = 10.5;
constexpr double kLabelSize = 14.0;
constexpr double kLabelWidth = 100.0;

// The badge of the edge from `source` to `target`, from the controller's
// copies of the page's per-connection maps; none for an edge between
// ordinary neurons or a value that names nothing.
std::optional<EdgeBadge> chooseBadge(const InfiniteCanvasController& controller, const InfiniteCanvasNode& source,
                                     const InfiniteCanvasNode& target);

// The text layout of a glyph or a label, from the controller's cache or made
// and stored there.
const QStaticText& glyphLayout(InfiniteCanvasController& controller, const QString& glyph, const QString& font,
                               double size);
const QStaticText& labelLayout(InfiniteCanvasController& controller, const QString& label);
// The font a family name of the drawings stands for, at a pixel size.
QFont fontFor(const QString& family, double size);

// Paints the badge centred on `centre`.
void paintBadge(QPainter& painter, InfiniteCanvasController& controller, const EdgeBadge& badge, QPointF centre);
// Paints the edge's label with its top-left corner at `topLeft`.
void paintLabel(QPainter& painter, InfiniteCanvasController& controller, const QString& label, QPointF topLeft);

}  // namespace edge_badges
}  // namespace lv
