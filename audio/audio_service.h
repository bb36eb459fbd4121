#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/foundation/ui_future.h"

namespace lv {

// A loaded sound, owned by whoever loaded it until it is disposed.
struct AudioSource {
    QString asset;
    // The file the engine plays; empty for services that play nothing.
    QString file = {};
    // Tells loads apart, so a released source is known as such.
    std::uint64_t loadId = 0;
};
using AudioSourcePtr = std::shared_ptr<AudioSource>;
// One playing instance of a source; handles start at 1.
using AudioHandle = std::int64_t;
// What a play yields when it started nothing (no engine, no loaded source).
constexpr AudioHandle kNoAudioHandle = 0;

class AudioService {
public:
    virtual ~AudioService() = default;
    virtual bool isInitialized() const = 0;
    // Brings the audio engine up; fails when it cannot, and the next call tries again.
    virtual UiFuture<void> initialize() = 0;
    virtual UiFuture<AudioSourcePtr> loadAsset(const QString& path) = 0;
    // Starts one instance of `source` and yields its handle, or kNoAudioHandle.
    virtual UiFuture<AudioHandle> play(const AudioSourcePtr& source, bool looping) = 0;
    // The four below do nothing for a handle that no longer plays.
    virtual void stop(AudioHandle handle) = 0;
    virtual void fadeVolume(AudioHandle handle, int durationMs, double volume) = 0;
    virtual void scheduleStop(AudioHandle handle, int delayMs) = 0;
    // Switches looping on for a playing instance; there is no way back.
    virtual void setLooping(AudioHandle) {}
    virtual UiFuture<void> disposeSource(const AudioSourcePtr& source) = 0;
};

// Whether the owner of a batch load still wanted its sounds when a load failed.
enum class AudioAssetLifecyclePhase { active, retired };
QString toString(AudioAssetLifecyclePhase phase);

struct AudioAssetLoadFailure {
    int assetIndex = 0;
    AudioAssetLifecyclePhase lifecyclePhase = AudioAssetLifecyclePhase::active;
    QString exceptionClass;
};

// The eight sounds of the design page, by index; null where one did not load.
struct AudioAssetBatchResult {
    std::vector<AudioSourcePtr> sources;
    std::vector<AudioSourcePtr> successfulSources() const;
};

const QStringList& designBrainAudioAssets();

// Runs `initialize`, then loads the eight sounds one at a time in index order
// while `isActive` holds. A sound that fails is skipped, and `onFailure` hears
// of it while the owner is still active; the result fails only when
// `initialize` fails. Nothing starts when the owner is gone already.
UiFuture<AudioAssetBatchResult> loadIndexedAudioAssets(
    std::function<UiFuture<void>()> initialize, std::function<bool()> isActive,
    std::function<UiFuture<AudioSourcePtr>(const QString& path)> load,
    std::function<void(const AudioAssetLoadFailure&)> onFailure);

// The same over one audio service.
UiFuture<AudioAssetBatchResult> loadDesignBrainAudioAssets(
    std::shared_ptr<AudioService> audio, std::function<bool()> isLive,
    std::function<void(const AudioAssetLoadFailure&)> onFailure = {});

}  // namespace lv
