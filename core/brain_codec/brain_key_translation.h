#pragma once

#include <string>

#include "core/brain_codec/brain_json.h"
#include "core/foundation/ordered.h"

namespace lv {

// Node keys are new objects in every run, so a loaded document's maps are
// re-keyed from the key texts they were saved under ("valKey", or for older
// documents "node_" + index, or the index alone) to the key texts of the nodes
// that now stand for them. Insertion order of the key map decides which
// reading of an ambiguous connection key wins.
using LoadKeyMap = OrderedMap<std::string, std::string>;

// A node-keyed map ("neuronTypes", "neuronStyles", ...): values become their
// trimmed text; with `migrateTypes` the retired behaviour names "Excitatory",
// "Inhibitory", "Positive" and "Negative" become "Quiet". Keys the key map
// does not know are dropped.
OrderedMap<std::string, std::string> translateLoadedNeuron(const Json& map, const LoadKeyMap& keys,
                                                           bool migrateTypes = false);

// A connection-keyed map: "A_B" becomes keys[A] + "_" + keys[B] for the first
// key A of the key map (in its order) whose split leaves a known B. Values
// pass unchanged; entries without such a split are dropped.
Json translateLoadedMap(const Json& map, const LoadKeyMap& keys);

}  // namespace lv
