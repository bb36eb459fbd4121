#pragma once

#include <vector>

namespace lv {

class DesignBrainPageState;

// The nucleus family of the page's operations.

// Rebuilds the canvas controller's nucleus list from the canvas nodes, then,
// after a zero delay, notifies the controller and rebuilds the page.
void initializeNucleus(DesignBrainPageState& page);
void refreshNuclei(DesignBrainPageState& page);
// One tick's spike flags (by neuron index) flash the nuclei of the neurons that fired.
void flashSpikingNuclei(DesignBrainPageState& page, const std::vector<int>& flags);

}  // namespace lv
