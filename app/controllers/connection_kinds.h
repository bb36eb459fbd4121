#pragma once

#include <QString>
#include <functional>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

class InfiniteCanvasController;
class DesignBrainSimulationSeam;

// The seven kinds of edge, decided by the two nodes an edge joins.
enum class ConnectionKind { eye, distance, motor, speaker, microphone, lights, neuron };

// Types every new edge by the nodes it joins and gives it the defaults of its
// kind in the page's per-connection maps, keeping the canvas controller's
// copies in step; also the small edits the cards make to a synapse weight and
// to what an eye edge sees. The fixed robot nodes are known by their canvas
// position (engine indices 0 to 12), as the engine upload knows them.
class ConnectionKinds {
public:
    struct Hooks {
        std::function<void()> upgradeForStructuralEdit;
        std::function<void()> rebuild;
        // Writes one connection cell in place (the page's live cell writer).
        std::function<void(const NodePtr& source, const NodePtr& target, const QString& kind, double value)>
            liveCell;
        // Schedules the placed-object sound of a new edge.
        std::function<void()> objectPlaced;
        // Marks the brain unsaved.
        std::function<void()> markUnsaved;
    };

    ConnectionKinds(DocumentFields& document, CardFields& cards, EngineFields& engine, DropZoneFields& dropZones,
                    AnyMap& mapSensoryNeuron, AnyMap& mapAreaSize, InfiniteCanvasController& canvas, Hooks hooks);

    // The kind of an edge from `source` to `target`; the first rule that holds decides.
    ConnectionKind classify(const NodePtr& source, const NodePtr& target) const;
    // True for the thirteen fixed robot nodes.
    bool isFixed(const NodePtr& node) const;

    // The controller's link callback: types the last edge from `from` to `to`
    // and writes its defaults; a self link or a link between two fixed nodes
    // is taken back. Writes nothing while a brain loads.
    void fillCreatedAxon(const NodeKey& from, const NodeKey& to);
    // The synapse weight of the selected edge from decimal text, at most 100.
    // Throws FormatError for a text that is not a number, before any change.
    void linkNeuronConnection(const QString& text);
    // What an eye edge reacts to: one of the camera target labels. A label
    // not in the list changes nothing and is logged.
    void linkSensoryConnection(const QString& label, const NodePtr& source, const NodePtr& target,
                               const EdgePtr& edge);
    // The image-column range of an eye edge: "Left", "Right", "Any" or "Custom".
    void linkAreaSizeConnection(const NodePtr& source, const NodePtr& target, const QString& side);
    // Types the edge a drop on zone `zone` of the robot drawing made. Unlike a
    // drawn link it always writes the motor default, keeps the controller's
    // LED copy in step, leaves the LED card alone and writes no engine cell:
    // the drop uploads the whole network.
    void typeZoneDropEdge(int zone, const NodePtr& source, const NodePtr& target, const EdgePtr& edge);

private:
    void writeDefaults(ConnectionKind kind, const NodePtr& source, const NodePtr& target, const EdgePtr& edge);
    void removeEdge(const EdgePtr& edge);
    // The LED maps of a lights edge; `ledCopy`, when given, gets the channel shares too.
    void writeLightsDefaults(const NodePtr& source, const QString& key, AnyMap* ledCopy);
    NodePtr fixedNode(int engineIndex) const;

    DocumentFields& document_;
    CardFields& cards_;
    EngineFields& engine_;
    DropZoneFields& dropZones_;
    AnyMap& mapSensoryNeuron_;
    AnyMap& mapAreaSize_;
    InfiniteCanvasController& canvas_;
    Hooks hooks_;
};

// Links two nodes as the canvas interaction does, inside a structural edit of
// the simulation seam so that a parked run gives way first.
void addDesignBrainAxon(InfiniteCanvasController& controller, const NodeKey& from,
                        DesignBrainSimulationSeam& seam, const NodeKey& to);

}  // namespace lv
