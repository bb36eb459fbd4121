#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "native/buf_view.h"

namespace lv {

// Carries the engine's run revision, which live engine mutations are stamped
// with; one per page, shared with the live-tuning controller.
class EngineMutations {
public:
    // The engine's current run revision; none before a first run.
    using RevisionSource = std::function<std::optional<std::int64_t>()>;
    explicit EngineMutations(RevisionSource source, std::int64_t revision = 0)
        : source_(std::move(source)), currentRevision_(revision) {}

    // A fresh run has no revision until the engine reports one.
    void prepareForRun() { currentRevision_ = 0; }
    // Checks only: throws ArgumentError ("neuronCount" "must be positive", or
    // "connectome" "must contain at least neuronCount * neuronCount values").
    void attach(const BufView<double>& connectome, int neuronCount) const;
    // Takes the engine's revision; StateError "Engine run has no valid
    // revision" when it reports none above 0.
    std::int64_t beginRun();
    std::int64_t currentRevision() const { return currentRevision_; }

private:
    RevisionSource source_;
    std::int64_t currentRevision_;
};

// Only a save that completed marks the document clean: calls `markClean` and
// answers true when `saved`, else does nothing and answers false.
bool clearDocumentDirtyAfterSuccessfulSave(bool saved, const std::function<void()>& markClean);

// Live synapse tuning while a brain plays; built but hidden on this system.
class PlayLiveTuningController {
public:
    using MutationSink = std::function<std::int32_t(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, double)>;
    // What an accepted weight change would do: mark the document changed,
    // write the engine's matrix cell, and update the edge and the design map.
    struct WeightWriters {
        std::function<void()> markChanged;
        std::function<void(double)> writeEngineCell;
        std::function<void(double)> updateDocument;
    };
    PlayLiveTuningController(EngineMutations& mutations, MutationSink sink)
        : mutations_(mutations), sink_(std::move(sink)) {}
    bool isActive() const { return false; }
    // Tuning is never available here, so every change is refused before any
    // writer runs and nothing reaches the engine.
    bool updateWeight(int /*fromIndex*/, int /*toIndex*/, double /*weight*/, const WeightWriters& /*writers*/) {
        return false;
    }
    // A brain load or reset: the next run starts without a revision.
    void retireForGraphReplacement() { mutations_.prepareForRun(); }
    EngineMutations& mutations() const { return mutations_; }
    const MutationSink& sink() const { return sink_; }

private:
    EngineMutations& mutations_;
    MutationSink sink_;
};

}  // namespace lv
