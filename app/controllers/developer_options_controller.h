#pragma once

#include <QSettings>
#include <cstdint>
#include <deque>

#include "app/controllers/change_notifier.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

namespace lv {

// The developer-option switch: on after a run of quick taps on the version
// badge, remembered in the preferences under "dev.options.enabled".
class DeveloperOptionsController final : public ChangeNotifier {
public:
    static inline const QString kPreferenceKey = QStringLiteral("dev.options.enabled");
    static constexpr int kTapsToEnable = 7;
    static constexpr int kTapWindowMs = 3000;

    DeveloperOptionsController(QSettings* prefs, const Clock& clock) : prefs_(prefs), clock_(clock) {}

    UiFuture<void> initialize();
    bool enabled() const { return enabled_; }
    // True when this tap turned the options on.
    UiFuture<bool> registerVersionBadgeTap();
    void disable();

private:
    void store();

    QSettings* prefs_;
    const Clock& clock_;
    bool enabled_ = false;
    std::deque<std::int64_t> taps_;
};

}  // namespace lv
