/*
 * Starts the audio engine, then loads the design page's eight sounds in index order, one at a
 * time. A shared BatchLoad holds the callbacks, the result and the promise. Each completion stores
 * the source or reports the failure, then starts the next index. The batch fails only when
 * initialize fails; a failed load leaves a null slot.
 */
#include "audio/audio_service.h"

#include "core/foundation/error_text.h"

namespace lv {

QString toString(AudioAssetLifecyclePhase phase) {
    return phase == AudioAssetLifecyclePhase::active ? QStringLiteral("active") : QStringLiteral("retired");
}

// Keeps index order and drops the null slots of sounds that failed or were never loaded.
std::vector<AudioSourcePtr> AudioAssetBatchResult::successfulSources() const {
    std::vector<AudioSourcePtr> loaded;
    for (const auto& source : sources)
        if (source) loaded.push_back(source);
    return loaded;
}

const QStringList& designBrainAudioAssets() {
    // Built once, on the first call. A path's position is the assetIndex a failure reports and its
    // slot in the result.
    static const QStringList assets{
        QStringLiteral("assets/audio/NeuronOnTouch.mp3"), QStringLiteral("assets/audio/NeuronSpikes.mp3"),
        QStringLiteral("assets/audio/AxonStretch.mp3"),   QStringLiteral("assets/audio/ObjectPlaced.mp3"),
        QStringLiteral("assets/audio/ButtonOnPress.mp3"), QStringLiteral("assets/audio/ButtonPop.mp3"),
        QStringLiteral("assets/audio/Erase.mp3"),         QStringLiteral("assets/audio/PageFlip.mp3"),
    };
    return assets;
}

namespace {

struct BatchLoad {
    std::function<bool()> isActive;
    std::function<UiFuture<AudioSourcePtr>(const QString&)> load;
    std::function<void(const AudioAssetLoadFailure&)> onFailure;
    AudioAssetBatchResult result;
    UiPromise<AudioAssetBatchResult> promise;

    // One load at a time, asking the owner before each, so a page torn down
    // during loading starts no further load.
    void loadFrom(int index, const std::shared_ptr<BatchLoad>& self) {
        // Reaching the end of the list and an owner that is no longer active both settle the
        // promise with whatever has loaded so far. Every later slot stays null.
        if (index >= designBrainAudioAssets().size() || !isActive()) {
            promise.setValue(result);
            return;
        }
        UiFuture<AudioSourcePtr> next;
        // A load that throws at once becomes a failed future, so it takes the same failure path as
        // a load that fails later.
        try {
            next = load(designBrainAudioAssets()[index]);
        } catch (...) {
            next = failedFuture<AudioSourcePtr>(std::current_exception());
        }
        next.onComplete([self, index](const UiFuture<AudioSourcePtr>& done) {
            if (done.hasValue()) {
                self->result.sources[index] = done.value();
            } else {
                // The phase records whether the owner was still active when the failure arrived.
                // An owner that has retired is not told.
                const bool active = self->isActive();
                AudioAssetLoadFailure failure{index,
                                              active ? AudioAssetLifecyclePhase::active
                                                     : AudioAssetLifecyclePhase::retired,
                                              errorTypeName(done.error())};
                if (active && self->onFailure) self->onFailure(failure);
            }
            // Goes on after a failure too. The next call asks isActive before it starts another
            // load.
            self->loadFrom(index + 1, self);
        });
    }
};

}  // namespace

UiFuture<AudioAssetBatchResult> loadIndexedAudioAssets(
    std::function<UiFuture<void>()> initialize, std::function<bool()> isActive,
    std::function<UiFuture<AudioSourcePtr>(const QString& path)> load,
    std::function<void(const AudioAssetLoadFailure&)> onFailure) {
    auto batch = std::make_shared<BatchLoad>();
    batch->isActive = std::move(isActive);
    batch->load = std::move(load);
    batch->onFailure = std::move(onFailure);
    // One null slot per asset, so a failure or an early stop leaves null at that index.
    batch->result.sources.assign(designBrainAudioAssets().size(), nullptr);
    auto promise = batch->promise;
    if (!batch->isActive()) {
        promise.setValue(batch->result);
        return promise.future();
    }
    // When initialize yields an error the batch future fails with it; otherwise loading starts at
    // index 0.
    runAsFuture([&] { return initialize(); }).onSettledWith([batch](std::exception_ptr error) {
        if (error)
            batch->promise.setError(error);
        else
            batch->loadFrom(0, batch);
    });
    return promise.future();
}

UiFuture<AudioAssetBatchResult> loadDesignBrainAudioAssets(std::shared_ptr<AudioService> audio,
                                                           std::function<bool()> isLive,
                                                           std::function<void(const AudioAssetLoadFailure&)> onFailure) {
    return loadIndexedAudioAssets([audio] { return audio->initialize(); }, std::move(isLive),
                                  [audio](const QString& path) { return audio->loadAsset(path); },
                                  std::move(onFailure));
}

}  // namespace lv
