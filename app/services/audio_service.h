#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/foundation/ui_future.h"

namespace lv {

// A loaded sound, owned by the audio service until disposed.
struct AudioSource {
    QString asset;
};
using AudioSourcePtr = std::shared_ptr<AudioSource>;
using AudioHandle = std::int64_t;

class AudioService {
public:
    virtual ~AudioService() = default;
    virtual bool isInitialized() const = 0;
    // Brings the audio engine up; fails when it cannot.
    virtual UiFuture<void> initialize() = 0;
    virtual UiFuture<AudioSourcePtr> loadAsset(const QString& path) = 0;
    virtual UiFuture<AudioHandle> play(const AudioSourcePtr& source, bool looping) = 0;
    // The three below do nothing unless the engine is up.
    virtual void stop(AudioHandle handle) = 0;
    virtual void fadeVolume(AudioHandle handle, int durationMs, double volume) = 0;
    virtual void scheduleStop(AudioHandle handle, int delayMs) = 0;
    virtual UiFuture<void> disposeSource(const AudioSourcePtr& source) = 0;
};

// The eight sounds of the design page, by index; null where one did not load.
struct AudioAssetBatchResult {
    std::vector<AudioSourcePtr> sources;
    std::vector<AudioSourcePtr> successfulSources() const;
};

const QStringList& designBrainAudioAssets();

// Initialises the engine, then loads the eight sounds one by one while `isLive`
// holds. A sound that fails is skipped; the result fails only when the engine
// cannot come up.
UiFuture<AudioAssetBatchResult> loadDesignBrainAudioAssets(std::shared_ptr<AudioService> audio,
                                                           std::function<bool()> isLive);

}  // namespace lv
