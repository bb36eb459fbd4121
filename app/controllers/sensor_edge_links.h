#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {

class EngineBuffers;

// Typed text that is not what the field takes (a number, six hexadecimal digits).
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The settings of edges that end on an actuator or start at a sensor: motor
// weight, speaker frequency, distance range, microphone mode and limits, LED
// colour, brightness and mask. Each operation records them in the page's
// per-connection maps, keeps the canvas controller's copies in step, sets the
// edge's label, strength and colour, and writes the cells that must change at
// once; the full upload turns the maps into every other cell later.
class SensorEdgeLinks {
public:
    // Writes one connection cell in place (the page's live cell writer).
    using LiveCellWriter = std::function<void(const NodePtr& source, const NodePtr& target, const QString& kind,
                                              double value)>;

    // `buffers` is null while the engine has no views: then no cell is
    // written and the maps still are. `rebuild` asks for a rebuild of the page.
    SensorEdgeLinks(DocumentFields& document, CardFields& cards, InfiniteCanvasController& canvas,
                    EngineBuffers* buffers, int neuronSize, LiveCellWriter liveCell, std::function<void()> rebuild);

    // The typed motor weight of the selected edge; at most 100, no lower bound.
    // Throws FormatError for a text that is not a number, before storing.
    void linkMotorConnection(const QString& text);
    // The typed speaker frequency of the selected edge, kept within 31 to 4978 Hz.
    void linkSpeakerConnection(const QString& text);
    // The distance option ("Short", "Medium", "Long", "Custom") of an edge and
    // the target's limits as the distance card left them in the engine.
    void linkDistanceConnection(const QString& option, const NodePtr& source, const NodePtr& target,
                                const EdgePtr& edge);
    // Every microphone edge again: its target's link, mode and limits.
    void linkMicrophoneConnection();
    // Colour (six hexadecimal digits) and brightness of the selected LED edge,
    // then its mask. Throws FormatError for other digits before any change.
    void _updateLedColor(const QString& hex, const QString& brightness);
    // The mask of the selected LED edge, for all three colour channels.
    void _updateLedAddress();

    // The note a tone-mode microphone edge is labelled with: "C" .. "B".
    static QString noteName(int lowerLimit);

private:
    EdgePtr requireSelectedEdge() const;
    double parseNumber(const QString& text) const;
    int engineIndexOf(const NodeKey& key) const;
    QString keyTextAt(int engineIndex) const;
    using CopySetter = void (InfiniteCanvasController::*)(CanvasValueMapPtr);
    // Stores the value under the selected edge, replaces the canvas copy of
    // the map, logs it, labels the edge and writes its live cell.
    void linkSelectedEdge(double value, double strength, AnyMap& map, CopySetter setCopy, const QString& tag,
                          const QString& kind);

    DocumentFields& document_;
    CardFields& cards_;
    InfiniteCanvasController& canvas_;
    EngineBuffers* buffers_;
    const int n_;
    LiveCellWriter liveCell_;
    std::function<void()> rebuild_;
};

}  // namespace lv
