#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <cstdint>
#include <optional>

namespace lv {

// The numbers behind an axon's look, kept apart from painting so they can be
// checked on their own.
namespace axon {

// How long a synapse end keeps fading from its flash colour to white.
constexpr std::int64_t kFlashMs = 750;
constexpr QRgb kExcitatoryFlash = 0xFF00FF00;
constexpr QRgb kInhibitoryFlash = 0xFFF44336;
constexpr QRgb kHighlight = 0xFFFD8164;
constexpr double kHighlightWidth = 17.0;
// A hovered target, or a selected one while designing, is drawn this much larger.
constexpr double kEnlargedSlotScale = 1.65;
// The side of the squares a hit outline is made of.
constexpr double kOutlineSquare = 15.0;

// The divisor 110 - |floor(w)| is kept within 1..110, so strong weights give
// the widest axon instead of a division by zero or a negative width.
double weightDivisor(double weight);
// Stroke width of a single axon for half the edge's strength; LED edges have
// one fixed width. Never below 1.
double axonWidth(double weight, bool isLedEdge);
// Width of one edge inside a trunk of a source of radius R (10 for a drawn
// neuron, 20 otherwise); never below R / 10 nor below 1.
double trunkEdgeWidth(double strength, bool isLedEdge, double radius);
// Distance of the first control point from the start, for a start and a slot
// `distance` apart: 0.3 of it for a single axon, 0.4 along a trunk branch,
// within 20..100.
double controlPointDistance(double distance, bool alongTrunk);

// Channel by channel, alpha included, from `from` at t = 0 to `to` at t = 1.
QColor blend(QRgb from, QRgb to, double t);
// The synapse interior `elapsedMs` after a flash of `stampMs` (0 = never):
// none once the flash is over.
std::optional<QColor> flashColor(std::int64_t stampMs, std::int64_t nowMs, bool excitatory);

// A synapse triangle (its first three points) shrunk about its centroid
// until its sides lie half a rim of width `rim` inside: a flash filled there
// leaves the black rim drawn under it standing, and needs no stroke.
QPolygonF insideOfRim(const QPainterPath& triangle, double rim);

// The unit vector of v, or the zero vector for a zero v.
QPointF unit(QPointF v);
double length(QPointF v);

// A closed path of 15 x 15 squares, one centred on the point at every whole
// distance 0, 1, 2, ... below the length of each contour of `path`.
QPainterPath getOutlinePath(const QPainterPath& path);

}  // namespace axon
}  // namespace lv
