#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "canvas/domain/model/connection.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/synthetic_neuron.h"

namespace lv {

class InfiniteCanvasController;

// Turns the edge list into drawn connections: each source neuron gives up the
// dendrite nearest its targets to the axon, and each connection gets a synapse
// on the free slot of its target nearest to the source's axon hillock.
//
// The edge layer used to run one full pass per edge; the state after the last
// one depends only on the whole connection list, so rewire() runs that pass
// once. A connection that cannot be wired (its source node, drawn neuron or
// template is missing) is skipped and reported in one log line per pass.
class SyntheticWiring {
public:
    explicit SyntheticWiring(InfiniteCanvasController& controller) : controller_(controller) {}

    // Appends one connection and runs a full pass over all recorded so far.
    void addSyntheticConnection(const NodeKey& from, const NodeKey& to, double weight);
    // Restores every drawn neuron's dendrites from its template.
    SyntheticNeuronList& copyFromRawSynthetics(SyntheticNeuronList& neurons);
    // Places the synapses of every recorded connection.
    void createSyntheticAxon2(SyntheticNeuronList& neurons);
    int findSyntheticNeuronIdx(const QString& keyText) const;

    // Empties the connections and every synapse list, then wires all edges in one pass.
    void rewire(const std::vector<EdgePtr>& edges);
    // What the edge layer does before it paints: rewire when the connections
    // are dirty, and keep the synapse-shape flags in step.
    void rebuildConnectionsIfDirty();

private:
    struct Ends {
        int source = -1;
        int target = -1;
    };

    QString connectionProblem(const NodeKey& from, const NodeKey& to) const;
    Ends endsOf(const Connection& connection) const;
    void unturnEarlierSources();
    void wireRecordedConnections(QStringList& problems);
    void placeAxons(SyntheticNeuronList& neurons, const std::vector<Ends>& ends);
    void placeSynapses(SyntheticNeuronList& neurons, const std::vector<Ends>& ends);
    void noteUndrawableNeurons(QStringList& problems) const;
    static void report(const QStringList& problems);

    InfiniteCanvasController& controller_;
};

}  // namespace lv
