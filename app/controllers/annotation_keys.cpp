/*
 * Converts canvas nodes and edges to the stable strings that annotations store, and resolves those
 * strings back. annotationKeyOf prefers the key map's entry for the node's id, then its valKey,
 * then the id itself. edgeStringOf joins two such keys with the separator. resolve and resolveEdge
 * scan in canvas order and accept a match on any of the three forms.
 */
#include "app/controllers/annotation_keys.h"

namespace lv::annotation_keys {

QString annotationKeyOf(const InfiniteCanvasNode& node, const KeyMap& keyMap) {
    const QString text = node.id();
    if (const auto mapped = keyMap.find(text); mapped != keyMap.end()) return mapped->second;
    if (!node.valKey.isEmpty()) return node.valKey;
    return text;
}

QString edgeStringOf(const InfiniteCanvasEdge& edge, const NodeList& nodes, const KeyMap& keyMap) {
    const QString separator = QLatin1String(kEdgeSeparator);
    const NodePtr source = nodes.find(edge.from);
    const NodePtr target = nodes.find(edge.to);
    // With an end missing, the raw key texts stand in, so the string can still be built.
    if (!source || !target) return edge.from.text() + separator + edge.to.text();
    return annotationKeyOf(*source, keyMap) + separator + annotationKeyOf(*target, keyMap);
}

NodePtr resolve(const QString& key, const NodeList& nodes, const KeyMap& keyMap) {
    for (const NodePtr& node : nodes) {
        if (!node) continue;
        const QString text = node->id();
        const auto mapped = keyMap.find(text);
        const QString stable = mapped != keyMap.end() ? mapped->second : node->valKey;
        // Matching any of the three forms means a string made by any branch of annotationKeyOf
        // still finds its node; when several nodes match, the first wins.
        if (stable == key || node->valKey == key || text == key) return node;
    }
    return nullptr;
}

std::optional<std::pair<QString, QString>> splitEdgeString(const QString& edgeString) {
    const QStringList parts = edgeString.split(QLatin1String(kEdgeSeparator));
    // A key that itself contains the separator splits into more than two parts and is rejected:
    // "a_#_b_#_c" gives none.
    if (parts.size() != 2) return std::nullopt;
    return std::make_pair(parts[0], parts[1]);
}

EdgePtr resolveEdge(const QString& edgeString, const NodeList& nodes, const std::vector<EdgePtr>& edges,
                    const KeyMap& keyMap) {
    const auto parts = splitEdgeString(edgeString);
    if (!parts) return nullptr;
    const NodePtr source = resolve(parts->first, nodes, keyMap);
    const NodePtr target = resolve(parts->second, nodes, keyMap);
    if (!source || !target) return nullptr;
    for (const EdgePtr& edge : edges)
        if (edge && edge->from == source->key && edge->to == target->key) return edge;
    return nullptr;
}

}  // namespace lv::annotation_keys
