#pragma once

#include <QSettings>
#include <cstdint>
#include <deque>

#include "app/state/change_notifier.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

namespace lv {

// The hidden switch that makes the data-capture tools reachable: on after
// seven taps on the version badge within five seconds, remembered across
// starts under "dev.options.enabled" (absent while off). The in-memory flag
// changes first; listeners hear of it only once the preferences are written.
class DeveloperOptionsController final : public ChangeNotifier {
public:
    static inline const QString kPreferenceKey = QStringLiteral("dev.options.enabled");
    static constexpr int kTapsToEnable = 7;
    // A tap exactly this old still counts.
    static constexpr std::int64_t kTapWindowMs = 5000;

    DeveloperOptionsController(QSettings* prefs, const Clock& clock) : prefs_(prefs), clock_(clock) {}

    // Reads the preference (absent counts as off) and notifies.
    UiFuture<void> initialize();
    bool enabled() const { return enabled_; }
    // True only for the tap that turns the options on; taps while on are not counted.
    UiFuture<bool> registerVersionBadgeTap();
    // Turns the options off, forgets the preference and starts the tap count afresh.
    UiFuture<void> disable();

private:
    // Fails when the preferences store could not be written.
    void commit();

    QSettings* prefs_;
    const Clock& clock_;
    bool enabled_ = false;
    std::deque<std::int64_t> taps_;
};

}  // namespace lv
