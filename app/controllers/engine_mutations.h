#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace lv {

// Holds the run revision that engine mutations are stamped with.
class EngineMutations {
public:
    using RevisionSource = std::function<std::optional<std::int64_t>()>;
    explicit EngineMutations(RevisionSource source, std::int64_t revision = 0)
        : source_(std::move(source)), revision_(revision) {}

    // A fresh run starts counting from 0 again.
    void prepareForRun() { revision_ = 0; }
    std::int64_t revision() const { return revision_; }
    std::optional<std::int64_t> engineRunRevision() const { return source_ ? source_() : std::nullopt; }

private:
    RevisionSource source_;
    std::int64_t revision_;
};

// Live synapse tuning while a brain plays; built but hidden on this system.
class PlayLiveTuningController {
public:
    using MutationSink = std::function<std::int32_t(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, double)>;
    PlayLiveTuningController(EngineMutations& mutations, MutationSink sink)
        : mutations_(mutations), sink_(std::move(sink)) {}
    bool isActive() const { return false; }
    EngineMutations& mutations() const { return mutations_; }
    const MutationSink& sink() const { return sink_; }

private:
    EngineMutations& mutations_;
    MutationSink sink_;
};

}  // namespace lv
