#include "app/controllers/developer_options_controller.h"

namespace lv {

UiFuture<void> DeveloperOptionsController::initialize() {
    enabled_ = prefs_ && prefs_->value(kPreferenceKey, false).toBool();
    notifyListeners();
    return readyFuture();
}

UiFuture<bool> DeveloperOptionsController::registerVersionBadgeTap() {
    if (enabled_) return readyFuture(false);
    const std::int64_t now = clock_.nowMs();
    taps_.push_back(now);
    while (!taps_.empty() && now - taps_.front() > kTapWindowMs) taps_.pop_front();
    if (static_cast<int>(taps_.size()) < kTapsToEnable) return readyFuture(false);
    taps_.clear();
    enabled_ = true;
    store();
    notifyListeners();
    return readyFuture(true);
}

void DeveloperOptionsController::disable() {
    enabled_ = false;
    store();
    notifyListeners();
}

void DeveloperOptionsController::store() {
    if (prefs_) prefs_->setValue(kPreferenceKey, enabled_);
}

}  // namespace lv
