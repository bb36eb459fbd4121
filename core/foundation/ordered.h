#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

namespace lv {

// Every per-neuron and per-connection map keeps insertion order: engine slots
// and hit-testing follow it.
template <class Key, class Value>
using OrderedMap = tsl::ordered_map<Key, Value>;

template <class Key>
using OrderedSet = tsl::ordered_set<Key>;

}  // namespace lv
