/*
 * Counts version-badge taps in a sliding time window, turns the developer options on at the
 * seventh tap, and keeps or removes the flag in QSettings. Both changes sync the store and report
 * a write failure as a failed future rather than throwing.
 */
#include "app/controllers/developer_options_controller.h"

#include <stdexcept>

namespace lv {

UiFuture<void> DeveloperOptionsController::initialize() {
    enabled_ = prefs_ && prefs_->value(kPreferenceKey, false).toBool();
    notifyListeners();
    return readyFuture();
}

UiFuture<bool> DeveloperOptionsController::registerVersionBadgeTap() {
    if (enabled_) return readyFuture(false);
    const std::int64_t now = clock_.nowMs();
    while (!taps_.empty() && now - taps_.front() > kTapWindowMs) taps_.pop_front();
    taps_.push_back(now);
    if (static_cast<int>(taps_.size()) < kTapsToEnable) return readyFuture(false);
    taps_.clear();
    enabled_ = true;
    try {
        if (prefs_) prefs_->setValue(kPreferenceKey, true);
        commit();
    } catch (...) {
        return failedFuture<bool>(std::current_exception());
    }
    notifyListeners();
    return readyFuture(true);
}

UiFuture<void> DeveloperOptionsController::disable() {
    taps_.clear();
    enabled_ = false;
    try {
        if (prefs_) prefs_->remove(kPreferenceKey);
        commit();
    } catch (...) {
        return failedFuture(std::current_exception());
    }
    notifyListeners();
    return readyFuture();
}

void DeveloperOptionsController::commit() {
    if (!prefs_) return;
    prefs_->sync();
    // sync reports no failure itself; only the status afterwards shows whether the write went
    // through.
    if (prefs_->status() != QSettings::NoError)
        throw std::runtime_error("the preferences could not be written: " + prefs_->fileName().toStdString());
}

}  // namespace lv
