#pragma once

#include <QSettings>
#include <QString>

#include "app/state/change_notifier.h"
#include "core/foundation/ui_future.h"

namespace lv {

// An observable flag read from one preference; not loaded until initialize().
class PreferenceFlag : public ChangeNotifier {
public:
    PreferenceFlag(QSettings* prefs, QString key) : prefs_(prefs), key_(std::move(key)) {}

    UiFuture<void> initialize() {
        checkAlive();
        value_ = prefs_ && prefs_->value(key_, false).toBool();
        loaded_ = true;
        notifyListeners();
        return readyFuture();
    }
    bool isLoaded() const { return loaded_; }
    bool value() const { return value_; }
    const QString& key() const { return key_; }

private:
    QSettings* prefs_;
    QString key_;
    bool loaded_ = false;
    bool value_ = false;
};

// Whether live synapse tuning is enabled: never in this build. The preference
// is still read at start, and listeners still hear that it was, but what it
// holds changes nothing.
class LiveTuningFeatureFlag : public ChangeNotifier {
public:
    static inline const QString kKey = QStringLiteral("dev.play_live_tuning.enabled");
    explicit LiveTuningFeatureFlag(QSettings* prefs) : prefs_(prefs) {}

    UiFuture<void> initialize() {
        checkAlive();
        if (prefs_) prefs_->value(kKey, false).toBool();
        loaded_ = true;
        notifyListeners();
        return readyFuture();
    }
    bool isLoaded() const { return loaded_; }
    bool enabled() const { return false; }

private:
    QSettings* prefs_;
    bool loaded_ = false;
};

// Live thumbnail capture wanted; loaded, without effect on this platform.
class WindowsLiveThumbnailFeatureFlag : public PreferenceFlag {
public:
    explicit WindowsLiveThumbnailFeatureFlag(QSettings* prefs)
        : PreferenceFlag(prefs, QStringLiteral("windows.live_thumbnail.enabled")) {}
};

}  // namespace lv
