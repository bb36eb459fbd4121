/*
 * Validates a connectome view against a neuron count, and takes the run revision from the source.
 */
#include "app/state/engine_mutations.h"

#include "app/state/state_error.h"

namespace lv {

bool clearDocumentDirtyAfterSuccessfulSave(bool saved, const std::function<void()>& markClean) {
    if (!saved) return false;
    // An empty markClean still answers true.
    if (markClean) markClean();
    return true;
}

void EngineMutations::attach(const BufView<double>& connectome, int neuronCount) const {
    if (neuronCount < 1) throw ArgumentError("neuronCount", "must be positive", neuronCount);
    // The product is taken in 64 bits: 50000 neurons need 2.5e9 cells, beyond int.
    const long long cells = static_cast<long long>(neuronCount) * neuronCount;
    // A null view counts as length 0, so it fails for any positive count.
    const long long length = connectome.isNull() ? 0 : connectome.length();
    if (length < cells)
        throw ArgumentError("connectome", "must contain at least neuronCount * neuronCount values", length);
}

std::int64_t EngineMutations::beginRun() {
    const std::optional<std::int64_t> revision = source_ ? source_() : std::nullopt;
    // On failure currentRevision_ keeps its previous value.
    if (!revision || *revision <= 0) throw StateError("Engine run has no valid revision");
    currentRevision_ = *revision;
    return currentRevision_;
}

}  // namespace lv
