#include "app/services/inert_services.h"

#include <stdexcept>

namespace lv {
namespace {

class InertSubscription final : public Subscription {
public:
    void pause() override {}
    UiFuture<void> cancel() override { return readyFuture(); }
};

}  // namespace

std::unique_ptr<Subscription> InertRobotSession::subscribeFirmwareProbe(std::function<void(const QString&)>) {
    return std::make_unique<InertSubscription>();
}

std::unique_ptr<Subscription> InertRobotSession::subscribeProtocolVersion(std::function<void(int)>) {
    return std::make_unique<InertSubscription>();
}

UiFuture<AudioSourcePtr> SilentAudioService::loadAsset(const QString& path) {
    return failedFuture<AudioSourcePtr>(
        std::make_exception_ptr(std::runtime_error(("no audio output for " + path).toStdString())));
}

UiFuture<AudioHandle> SilentAudioService::play(const AudioSourcePtr&, bool) {
    return failedFuture<AudioHandle>(std::make_exception_ptr(std::runtime_error("no audio output")));
}

}  // namespace lv
