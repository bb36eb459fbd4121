#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/foundation/clock.h"

namespace lv {

struct StartupPhase {
    QString name;
    std::int64_t elapsedMs = 0;

    // "main_enter +0ms"
    QString label() const { return name + QStringLiteral(" +") + QString::number(elapsedMs) + QStringLiteral("ms"); }
    QString toString() const { return label(); }
};

// How long start-up took: named phases stamped from the first one, sealed once
// into a small context. Never throws: a trace must not break start-up.
class StartupTrace {
public:
    explicit StartupTrace(const Clock& clock = Clock::system());

    static StartupTrace& instance();

    void phase(const QString& name) noexcept;
    void seal() noexcept;
    bool isSealed() const { return sealed_; }
    // The kept context once sealed; before that a fresh one that is not kept.
    nlohmann::ordered_json toContext() const;
    const std::vector<StartupPhase>& phases() const { return phases_; }

private:
    nlohmann::ordered_json buildContext() const;
    std::int64_t elapsed() const;

    const Clock& clock_;
    std::optional<std::int64_t> startedAtMs_;
    std::vector<StartupPhase> phases_;
    std::optional<nlohmann::ordered_json> context_;
    bool sealed_ = false;
};

}  // namespace lv
