#pragma once

#include <string>
#include <vector>

#include "core/brain_codec/brain_document.h"

namespace lvtest {

// A sound brain as the save would gather it: the two handles, the thirteen
// fixed neurons in canvas order, `userNeurons` user neurons, one edge of every
// kind, and `connections` neuron-to-neuron edges among the user neurons.
struct SampleBrain {
    lv::BrainDocumentContent content;
    std::vector<std::string> keyTexts;  // per node, in node order

    explicit SampleBrain(int userNeurons = 3, int connections = 2);

    const std::string& keyOf(std::int64_t index) const;
    // The version-2 document the save writes.
    lv::Json v2() const;
};

// The keys of a JSON object, in order.
std::vector<std::string> keysOf(const lv::Json& object);

}  // namespace lvtest
