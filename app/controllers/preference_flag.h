#pragma once

#include <QSettings>
#include <QString>

#include "app/controllers/change_notifier.h"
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

// Live synapse tuning wanted; read, without effect here.
class LiveTuningFeatureFlag : public PreferenceFlag {
public:
    explicit LiveTuningFeatureFlag(QSettings* prefs)
        : PreferenceFlag(prefs, QStringLiteral("dev.play_live_tuning.enabled")) {}
};

// Live thumbnail capture wanted; loaded, without effect on this platform.
class WindowsLiveThumbnailFeatureFlag : public PreferenceFlag {
public:
    explicit WindowsLiveThumbnailFeatureFlag(QSettings* prefs)
        : PreferenceFlag(prefs, QStringLiteral("windows.live_thumbnail.enabled")) {}
};

}  // namespace lv
