#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <set>
#include <memory>

#include "audio/audio_service.h"

class QAudioOutput;
class QMediaPlayer;
class QTimer;
class QVariantAnimation;

namespace lv {

// The audio service over Qt Multimedia: every play is one media player with
// its own output, so each instance loops, fades and stops on its own.
//
// Where no audio output exists (a build machine, a desktop without sound) the
// service still comes up, loads its sources and hands out handles, but starts
// no player: the multimedia back-ends crash when a player starts without a
// device, and editing must go on without sound rather than fail.
class QtAudioService final : public QObject, public AudioService {
public:
    explicit QtAudioService(QObject* parent = nullptr);
    ~QtAudioService() override;

    bool isInitialized() const override { return initialized_; }
    UiFuture<void> initialize() override;
    UiFuture<AudioSourcePtr> loadAsset(const QString& path) override;
    UiFuture<AudioHandle> play(const AudioSourcePtr& source, bool looping) override;
    void stop(AudioHandle handle) override;
    void fadeVolume(AudioHandle handle, int durationMs, double volume) override;
    void scheduleStop(AudioHandle handle, int delayMs) override;
    void setLooping(AudioHandle handle) override;
    UiFuture<void> disposeSource(const AudioSourcePtr& source) override;

    // True when the last start found an output to play on.
    bool hasOutput() const { return hasOutput_; }
    // Instances that are still sounding (silent services have none).
    int playingCount() const { return static_cast<int>(voices_.size()); }

private:
    struct Voice {
        QPointer<QMediaPlayer> player;
        QPointer<QAudioOutput> output;
        QPointer<QVariantAnimation> fade;
        QPointer<QTimer> stopTimer;
    };
    static bool outputAvailable();
    void release(AudioHandle handle);

    // The engine reference: set by the first start, also when that start fails.
    bool engine_ = false;
    bool initialized_ = false;
    bool hasOutput_ = false;
    AudioHandle lastHandle_ = 0;
    std::map<AudioHandle, Voice> voices_;
    std::uint64_t lastLoad_ = 0;
    std::set<std::uint64_t> loaded_;
};

}  // namespace lv
