#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/state/brain_node_rebuild.h"
#include "core/brain_codec/brain_json.h"
#include "core/brain_codec/brain_key_translation.h"

namespace lv {

class InfiniteCanvasController;

// Turns the nodes, edges and maps of a decoded document (its version-1 form)
// into canvas nodes and edges and the page's maps, on a canvas that has been
// cut back to its fifteen permanent nodes. Every node gets a new key, so each
// stored map is re-keyed through the load key map the node pass builds.
// Every fault throws (BrainDocumentException, or the look-ups' own errors);
// the load pipeline decides what a fault costs.
class BrainGraphRebuild {
public:
    struct Target {
        DocumentFields& document;
        const CardFields& cards;
        AnyMap& mapSensoryNeuron;
        AnyMap& mapAreaSize;
        InfiniteCanvasController& canvas;
        BrainNodeRebuildTarget& nodes;
        QString& uiDebugLog;
        // Before each edge is added: a parked run must not keep the old layout.
        std::function<void()> upgradeForStructuralEdit;
        std::function<void(const QString&)> console;
    };

    BrainGraphRebuild(Target target, const Json& document, bool isVersion2);

    // In the order the load runs them.
    void prepareNodes();
    void nodePass();
    void restoreFirstMaps();
    void edgePass();
    void restoreSecondMaps();
    void labelNodes();
    void pruneLedMaps();
    void labelEdges();

    const std::vector<NodeKey>& loadedKeys() const { return loadedKeys_; }
    const std::vector<const Json*>& sortedNodeEntries() const { return sortedEntries_; }
    // The stored node's parameter, or its default when the document has none.
    double parameterOf(const Json& entry, const char* name) const;
    const LoadKeyMap& translateKeys() const { return translate_; }
    bool hasVersion() const { return hasVersion_; }

private:
    NodePtr fixedNode(int engineIndex) const;
    QString fixedKeyText(int engineIndex) const;
    // A stored map re-keyed, when the document holds it as an object.
    AnyMap translatedMap(const char* key, bool required) const;
    void restoreConnectionMap(const char* key, AnyMap& into, bool tolerated);
    void restoreStringMap(const char* key, StringMap& into) const;

    Target t_;
    const Json& doc_;
    const bool isVersion2_;
    const bool hasVersion_;
    std::vector<Json> entries_;  // the node entries with their parameters
    std::vector<const Json*> sortedEntries_;
    OrderedMap<std::string, NodeKey> forceMap_;
    OrderedMap<std::int64_t, const Json*> rawNeuronByIndex_;
    bool isPreMic_ = false;
    std::vector<NodeKey> loadedKeys_;
    LoadKeyMap translate_;
};

}  // namespace lv
