/*
 * Loads the design page's fixed list of sounds one after another, once the audio service has
 * initialized. The result keeps one slot per asset in list order, with null where a load failed. A
 * shared BatchLoad, kept alive by its callbacks, carries the progress. A false isLive before any
 * load settles the batch with what has loaded so far. Only a failed initialize fails the future.
 */
#include "app/services/audio_service.h"

namespace lv {

// Drops the null slots and keeps list order.
std::vector<AudioSourcePtr> AudioAssetBatchResult::successfulSources() const {
    std::vector<AudioSourcePtr> loaded;
    for (const auto& source : sources)
        if (source) loaded.push_back(source);
    return loaded;
}

const QStringList& designBrainAudioAssets() {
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
    std::shared_ptr<AudioService> audio;
    std::function<bool()> isLive;
    AudioAssetBatchResult result;
    UiPromise<AudioAssetBatchResult> promise;

    void loadFrom(int index, const std::shared_ptr<BatchLoad>& self) {
        // Each completion starts the next load, so loads never overlap. A loadAsset that throws
        // counts as a failed load and leaves its slot null. For example, if the second of eight
        // fails, sources[1] stays null and loading goes on at index 2.
        if (index >= designBrainAudioAssets().size() || !isLive()) {
            promise.setValue(result);
            return;
        }
        UiFuture<AudioSourcePtr> load;
        try {
            load = audio->loadAsset(designBrainAudioAssets()[index]);
        } catch (...) {
            load = failedFuture<AudioSourcePtr>(std::current_exception());
        }
        load.onComplete([self, index](const UiFuture<AudioSourcePtr>& done) {
            if (done.hasValue()) self->result.sources[index] = done.value();
            self->loadFrom(index + 1, self);
        });
    }
};

}  // namespace

UiFuture<AudioAssetBatchResult> loadDesignBrainAudioAssets(std::shared_ptr<AudioService> audio,
                                                           std::function<bool()> isLive) {
    auto batch = std::make_shared<BatchLoad>();
    batch->audio = std::move(audio);
    batch->isLive = std::move(isLive);
    batch->result.sources.assign(designBrainAudioAssets().size(), nullptr);
    // A page that is already gone gets all-null slots without initializing audio.
    if (!batch->isLive()) {
        batch->promise.setValue(batch->result);
        return batch->promise.future();
    }
    auto promise = batch->promise;
    runAsFuture([&] { return batch->audio->initialize(); }).onSettledWith([batch](std::exception_ptr error) {
        if (error)
            batch->promise.setError(error);
        else
            batch->loadFrom(0, batch);
    });
    return promise.future();
}

}  // namespace lv
