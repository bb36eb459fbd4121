/*
 * Turns the controller's recorded connections into drawn geometry on its synthetic neuron list.
 * Each pass first restores dendrites from the templates. placeAxons then gives each connected
 * source an axon hillock and one of its dendrites as the axon, the neurons are recalculated, and
 * placeSynapses attaches one synapse per connection to its target. Neurons are named by their
 * index in the drawn list, found from node key text through the controller, with -1 for a key that
 * has none. Both rewire() and addSyntheticConnection() check each connection with
 * connectionProblem() before recording it, and report() gathers what was skipped into one warning.
 */
#include "canvas/presentation/model/synthetic_wiring.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "canvas/domain/model/neuron_math.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

// Clears both synapse levels on every dendrite, but leaves the dendrites, their geometry and the
// axon in place.
void emptySynapses(SyntheticNeuron& neuron) {
    for (Dendrite& d : neuron.dendrites) {
        d.sinapseFirstLevel.clear();
        d.sinapseSecondLevel.clear();
    }
}

// The dendrite nearest to a direction, the earlier one on a tie. The second
// measure lets a dendrite just past 0 count as near a direction just below 360
// (10 is 20 away from 350), but not the other way round.
std::size_t nearestDendrite(const std::vector<Dendrite>& dendrites, double direction) {
    // 361 is larger than any gap between two values in 0 to 360, so for directions and angles in
    // that range the first dendrite always sets a choice. With no dendrites the result is 0, so
    // the caller must check that the list is not empty.
    double best = 361.0;
    std::size_t choice = 0;
    for (std::size_t k = 0; k < dendrites.size(); ++k) {
        const double h = std::abs(direction - dendrites[k].angle);
        const double w = std::abs(direction - 360.0 - dendrites[k].angle);
        // The strict comparison keeps the earlier dendrite when two are equally near.
        if (h < best) {
            choice = k;
            best = h;
        }
        if (w < best) {
            choice = k;
            best = w;
        }
    }
    return choice;
}

}  // namespace

int SyntheticWiring::findSyntheticNeuronIdx(const QString& keyText) const {
    return controller_.syntheticNeuronIndexForId(keyText);
}

SyntheticWiring::Ends SyntheticWiring::endsOf(const Connection& connection) const {
    return {findSyntheticNeuronIdx(connection.from.text()), findSyntheticNeuronIdx(connection.to.text())};
}

// The checks run in a fixed order and return the first failure as text; an empty string means the
// connection may be recorded. A source whose key has no index yields no problem, so its connection
// is recorded and later skipped by placeAxons and placeSynapses, which see its source as -1.
QString SyntheticWiring::connectionProblem(const NodeKey& from, const NodeKey& to) const {
    const auto& neurons = *controller_.syntheticNeurons;
    const auto source = controller_.nodes.find(from);
    if (!source) return QStringLiteral("source node missing");
    if (!source->syntheticNeuron) return QStringLiteral("source node has no drawn neuron");
    const int s = findSyntheticNeuronIdx(from.text());
    if (s < 0) return {};  // never indexed: it draws no axon and places no synapse
    if (!neurons[static_cast<std::size_t>(s)]->isDrawable()) return QStringLiteral("source neuron not set up or without template");
    const int t = findSyntheticNeuronIdx(to.text());
    if (t < 0) return QStringLiteral("target has no drawn neuron");
    if (!neurons[static_cast<std::size_t>(t)]->isDrawable()) return QStringLiteral("target neuron not set up or without template");
    return {};
}

// For every drawable neuron: an output neuron keeps its dendrites with their synapses emptied, any
// other neuron gets synapse-free copies of its template's dendrites, and recalculate() then
// rebuilds it. A non-output neuron whose template has no dendrites keeps the dendrites it has.
// Null and undrawable entries are left untouched. Returns the list it was given.
SyntheticNeuronList& SyntheticWiring::copyFromRawSynthetics(SyntheticNeuronList& neurons) {
    for (const auto& neuron : neurons) {
        if (!neuron || !neuron->isDrawable()) continue;
        if (neuron->isOutput) {
            // An actuator keeps its one fixed dendrite.
            emptySynapses(*neuron);
        } else {
            const auto& templateDendrites = neuron->rawSyntheticNeuron()->dendrites;
            // Restoring is needed because placeAxons erases the dendrite it hands to the axon;
            // without it each pass would take away one more dendrite.
            if (!templateDendrites.empty()) {
                neuron->dendrites.clear();
                for (const Dendrite& d : templateDendrites) neuron->dendrites.push_back(d.withoutSynapses());
            }
        }
        neuron->recalculate();
    }
    return neurons;
}

void SyntheticWiring::addSyntheticConnection(const NodeKey& from, const NodeKey& to, double weight) {
    QStringList problems;
    const QString problem = connectionProblem(from, to);
    if (!problem.isEmpty()) {
        // Checked before anything changes, so a skipped edge leaves the last wiring standing.
        report({connectionKey(from, to) + QStringLiteral(" (") + problem + QLatin1Char(')')});
        return;
    }
    // The templates are restored before the append, so the pass starts from the unwired state and
    // covers every recorded connection, with the new one last.
    copyFromRawSynthetics(*controller_.syntheticNeurons);
    controller_.connections->push_back({from, to, weight});
    wireRecordedConnections(problems);
    report(problems);
}

void SyntheticWiring::rewire(const std::vector<EdgePtr>& edges) {
    QStringList problems;
    auto& connections = *controller_.connections;
    // Everything is rebuilt from `edges`: the old connections and every synapse go first, so an
    // edge that is gone leaves no synapse behind.
    connections.clear();
    for (const auto& neuron : *controller_.syntheticNeurons)
        if (neuron) emptySynapses(*neuron);
    for (const auto& edge : edges) {
        const QString problem = connectionProblem(edge->from, edge->to);
        if (problem.isEmpty())
            connections.push_back({edge->from, edge->to, edge->connectionStrength});
        else
            problems << edge->connectionKey() + QStringLiteral(" (") + problem + QLatin1Char(')');
    }
    // With nothing to wire no pass runs, and the dendrites stay as they are.
    if (!connections.empty()) {
        unturnEarlierSources();
        copyFromRawSynthetics(*controller_.syntheticNeurons);
        wireRecordedConnections(problems);
    }
    report(problems);
}

// For each connection but the last, the source's initial axon angle is set to its current axon
// angle. This happens only when the source still has a dendrite to give, or is a non-output neuron
// whose template has dendrites to restore. Sources with no drawn neuron are skipped.
void SyntheticWiring::unturnEarlierSources() {
    // Run edge by edge, every pass but the last leaves the sources it has seen
    // unturned (axon at its initial angle), so the last pass restores them in
    // their unturned shape and takes the axon start from it. A source whose
    // first connection is the last one still has the turn the axon layer gave
    // it. Doing the same here keeps one pass identical to the pass per edge.
    auto& neurons = *controller_.syntheticNeurons;
    const auto& connections = *controller_.connections;
    // `c + 1 < size` leaves out the last connection and stays correct on an empty list, where
    // size() - 1 would wrap round.
    for (std::size_t c = 0; c + 1 < connections.size(); ++c) {
        const int s = findSyntheticNeuronIdx(connections[c].from.text());
        if (s < 0) continue;
        SyntheticNeuron& source = *neurons[static_cast<std::size_t>(s)];
        const bool hasDendriteToGive =
            !source.dendrites.empty() || (!source.isOutput && !source.rawSyntheticNeuron()->dendrites.empty());
        if (hasDendriteToGive) source.newNeuron().initialAxonAngle = source.newNeuron().axonAngle;
    }
}

// The ends are resolved once and used by both placement steps. The order matters: placeSynapses
// measures from the axon hillocks that placeAxons has just written.
void SyntheticWiring::wireRecordedConnections(QStringList& problems) {
    auto& neurons = *controller_.syntheticNeurons;
    std::vector<Ends> ends;
    ends.reserve(controller_.connections->size());
    for (const auto& connection : *controller_.connections) ends.push_back(endsOf(connection));

    placeAxons(neurons, ends);
    for (const auto& neuron : neurons)
        if (neuron && neuron->isDrawable()) neuron->recalculate();
    placeSynapses(neurons, ends);
    noteUndrawableNeurons(problems);
}

// Works in two steps: first it collects the targets of each source, then for each drawable neuron
// it sets the hillock and gives up one dendrite.
void SyntheticWiring::placeAxons(SyntheticNeuronList& neurons, const std::vector<Ends>& ends) {
    // Outgoing connections per source, in connection order.
    std::vector<std::vector<int>> targetsOf(neurons.size());
    for (const Ends& e : ends) {
        if (e.source < 0 || e.target < 0) continue;
        const auto s = static_cast<std::size_t>(e.source), t = static_cast<std::size_t>(e.target);
        // Only targets that are in range and drawable count. A target named by several connections
        // is added once per connection, which pulls the hillock further towards it.
        if (s < neurons.size() && t < neurons.size() && neurons[t] && neurons[t]->isDrawable())
            targetsOf[s].push_back(e.target);
    }

    for (std::size_t i = 0; i < neurons.size(); ++i) {
        const auto& neuron = neurons[i];
        if (!neuron || !neuron->isDrawable()) continue;
        Neuron& g = neuron->newNeuron();
        // The hillock is the mean of the neuron's own position and each target's position shifted
        // by -10 on both axes. Example: a neuron at (0, 0) with one target at (100, 50) gives ((0
        // + 90) / 2, (0 + 40) / 2) = (45, 20). With no targets the hillock is the neuron's own
        // position.
        double sumX = g.x, sumY = g.y;
        int count = 1;
        for (int t : targetsOf[i]) {
            const Neuron& target = neurons[static_cast<std::size_t>(t)]->newNeuron();
            sumX += target.x - 10.0;
            sumY += target.y - 10.0;
            ++count;
        }
        g.axonHillockX = sumX / count;
        g.axonHillockY = sumY / count;
        // No outgoing connection, or nothing left to give up (an actuator whose
        // only dendrite already went): the axon stays as it was.
        if (targetsOf[i].empty() || neuron->dendrites.empty()) continue;

        // The dendrite pointing closest to the hillock becomes the axon: its angle, index and
        // first-level tip become the axon's. It is then erased from the list, so placeSynapses
        // never offers it as a slot.
        const double direction = directionDeg(g.x, g.y, g.axonHillockX, g.axonHillockY);
        const std::size_t choice = nearestDendrite(neuron->dendrites, direction);
        const Dendrite& chosen = neuron->dendrites[choice];
        g.axonAngle = chosen.angle;
        g.initialAxonAngle = chosen.angle;
        g.axonDendriteIndex = static_cast<int>(choice);
        g.axonStartX = chosen.xFirstLevel;
        g.axonStartY = chosen.yFirstLevel;
        neuron->dendrites.erase(neuron->dendrites.begin() + static_cast<std::ptrdiff_t>(choice));
    }
}

// Places the synapses of the recorded connections against the axons as they stand now, without
// moving axons or restoring dendrites.
void SyntheticWiring::createSyntheticAxon2(SyntheticNeuronList& neurons) {
    std::vector<Ends> ends;
    ends.reserve(controller_.connections->size());
    for (const auto& connection : *controller_.connections) ends.push_back(endsOf(connection));
    placeSynapses(neurons, ends);
}

// Synapses are placed target by target, and for each target in connection order, so an earlier
// connection takes the nearer free slot.
void SyntheticWiring::placeSynapses(SyntheticNeuronList& neurons, const std::vector<Ends>& ends) {
    const auto& connections = *controller_.connections;
    // Incoming connections per target, in connection order.
    std::vector<std::vector<std::size_t>> incoming(neurons.size());
    for (std::size_t c = 0; c < ends.size(); ++c) {
        const Ends& e = ends[c];
        if (e.source < 0 || e.target < 0 || static_cast<std::size_t>(e.target) >= neurons.size() ||
            static_cast<std::size_t>(e.source) >= neurons.size())
            continue;
        // Stores the connection index rather than the source, so the weight can be read from the
        // connection list; this relies on `ends` being built from that list in the same order.
        incoming[static_cast<std::size_t>(e.target)].push_back(c);
    }

    std::vector<SinapsePoint> candidates;
    for (std::size_t i = 0; i < neurons.size(); ++i) {
        const auto& target = neurons[i];
        if (incoming[i].empty() || !target || !target->isDrawable()) continue;
        const Neuron& tg = target->newNeuron();
        for (std::size_t c : incoming[i]) {
            const auto& sourceNeuron = neurons[static_cast<std::size_t>(ends[c].source)];
            if (!sourceNeuron || !sourceNeuron->isDrawable()) continue;
            const Sinapse synapse{ends[c].source, connections[c].weight};

            // An output neuron gets all its synapses on its first dendrite, split between the two
            // levels by the source's sign rather than by distance.
            if (target->isOutput) {
                if (target->dendrites.empty()) continue;
                Dendrite& only = target->dendrites.front();
                // Excitatory and inhibitory inputs gather on different tips of an actuator.
                if (sourceNeuron->node()->isExcitatory == 1)
                    only.sinapseSecondLevel.push_back(synapse);
                else
                    only.sinapseFirstLevel.push_back(synapse);
                continue;
            }

            const Neuron& sg = sourceNeuron->newNeuron();
            // Each dendrite offers its first-level tip, and also its second-level tip if it has
            // one. Each distance runs from the source's hillock to the tip placed at the target's
            // position.
            candidates.clear();
            for (std::size_t k = 0; k < target->dendrites.size(); ++k) {
                const Dendrite& d = target->dendrites[k];
                candidates.push_back({static_cast<int>(k),
                                      euclideanDistance(sg.axonHillockX, sg.axonHillockY, tg.x + d.xFirstLevel,
                                                        tg.y + d.yFirstLevel),
                                      true});
                if (d.hasSecondLevel)
                    candidates.push_back({static_cast<int>(k),
                                          euclideanDistance(sg.axonHillockX, sg.axonHillockY, tg.x + d.xSecondLevel,
                                                            tg.y + d.ySecondLevel),
                                          false});
            }
            if (candidates.empty()) continue;
            // stable_sort keeps the build order among equal distances, so on a tie the earlier
            // dendrite wins, and a first level comes before the second level of the same dendrite.
            std::stable_sort(candidates.begin(), candidates.end(), SinapsePoint::closer);

            const auto slotOf = [&](const SinapsePoint& p) -> std::vector<Sinapse>& {
                Dendrite& d = target->dendrites[static_cast<std::size_t>(p.dendriteIndex)];
                return p.isFirstLevel ? d.sinapseFirstLevel : d.sinapseSecondLevel;
            };
            // The nearest slot that holds no synapse yet wins; a slot filled by an earlier
            // connection is passed over.
            const auto freeSlot = std::find_if(candidates.begin(), candidates.end(),
                                               [&](const SinapsePoint& p) { return slotOf(p).empty(); });
            // When every slot is taken, the synapse goes to the first level of the dendrite that
            // owns the nearest point, even when that point is a second level.
            if (freeSlot != candidates.end())
                slotOf(*freeSlot).push_back(synapse);
            else  // every slot taken: crowd onto the first level of the nearest dendrite
                target->dendrites[static_cast<std::size_t>(candidates.front().dendriteIndex)].sinapseFirstLevel.push_back(
                    synapse);
        }
    }
}

// Counts null and undrawable entries on every pass, so the warning comes back each time until
// those neurons are set up.
void SyntheticWiring::noteUndrawableNeurons(QStringList& problems) const {
    int undrawable = 0;
    for (const auto& neuron : *controller_.syntheticNeurons)
        if (!neuron || !neuron->isDrawable()) ++undrawable;
    if (undrawable > 0)
        problems << QStringLiteral("%1 drawn neuron(s) not set up or without template left as they were").arg(undrawable);
}

// Logs one warning per pass, with the items joined by "; ", and logs nothing for an empty list.
void SyntheticWiring::report(const QStringList& problems) {
    if (problems.isEmpty()) return;
    AppLog::w(QStringLiteral("Canvas wiring skipped: ") + problems.join(QStringLiteral("; ")));
}

// Sets the flags the painter reads. After a rewire, or when the shapes are stale, the shape list
// is emptied and collectSynapseShapes is raised so the next paint gathers shapes afresh. Otherwise
// collection is switched off and the gathered shapes stay.
void SyntheticWiring::rebuildConnectionsIfDirty() {
    auto& c = controller_;
    if (c.connectionsDirty) {
        try {
            rewire(c.edges);
        } catch (const std::exception& error) {
            // Nothing may escape a paint; the next structural change tries again.
            AppLog::w(QStringLiteral("Canvas wiring failed."), QString::fromUtf8(error.what()));
        }
        // These run whether or not rewire threw, so a failed pass clears the dirty flag instead of
        // being retried on every paint.
        c.synapseShapes.clear();
        c.connectionsDirty = false;
        c.synapseShapesStale = false;
        c.collectSynapseShapes = true;
    } else if (c.synapseShapesStale) {
        c.synapseShapes.clear();
        c.synapseShapesStale = false;
        c.collectSynapseShapes = true;
    } else {
        c.collectSynapseShapes = false;
    }
}

}  // namespace lv
