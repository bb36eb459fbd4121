/*
 * Makes the silent audio service fail every load and every play at once with a runtime error; a
 * failed load names the asset path.
 */
#include "app/services/inert_services.h"

#include <stdexcept>

namespace lv {
UiFuture<AudioSourcePtr> SilentAudioService::loadAsset(const QString& path) {
    return failedFuture<AudioSourcePtr>(
        std::make_exception_ptr(std::runtime_error(("no audio output for " + path).toStdString())));
}

UiFuture<AudioHandle> SilentAudioService::play(const AudioSourcePtr&, bool) {
    return failedFuture<AudioHandle>(std::make_exception_ptr(std::runtime_error("no audio output")));
}

}  // namespace lv
