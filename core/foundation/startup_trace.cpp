/*
 * Records start-up phases against one clock, starting the count at the first phase, logs each one,
 * and freezes a JSON summary of them when seal() is called.
 */
#include "core/foundation/startup_trace.h"

#include "core/foundation/app_log.h"

namespace lv {

StartupTrace::StartupTrace(const Clock& clock) : clock_(clock) {}

StartupTrace& StartupTrace::instance() {
    static StartupTrace trace;
    return trace;
}

std::int64_t StartupTrace::elapsed() const {
    return startedAtMs_ ? clock_.nowMs() - *startedAtMs_ : 0;
}

void StartupTrace::phase(const QString& name) noexcept {
    try {
        // The first phase fixes time zero, so its stamp is always +0ms.
        if (!startedAtMs_) startedAtMs_ = clock_.nowMs();
        phases_.push_back(StartupPhase{name, elapsed()});
        AppLog::i(QStringLiteral("startup: ") + phases_.back().label());
    } catch (...) {
        // A lost phase is better than a failed start-up.
    }
}

void StartupTrace::seal() noexcept {
    // Sealing twice keeps the first context; phases added after a successful seal still reach
    // phases() but not toContext().
    if (sealed_) return;
    sealed_ = true;
    try {
        context_ = buildContext();
    } catch (...) {
    }
}

nlohmann::ordered_json StartupTrace::toContext() const {
    if (context_) return *context_;
    return buildContext();
}

nlohmann::ordered_json StartupTrace::buildContext() const {
    auto labels = nlohmann::ordered_json::array();
    for (const auto& p : phases_) labels.push_back(p.label().toStdString());
    nlohmann::ordered_json context;
    context["phases"] = std::move(labels);
    context["phase_count"] = phases_.size();
    context["total_ms"] = elapsed();
    return context;
}

}  // namespace lv
