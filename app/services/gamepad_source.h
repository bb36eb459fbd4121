#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "app/services/subscription.h"
#include "core/foundation/gamepad_events.h"
#include "core/foundation/ui_future.h"

namespace lv {

// One connected gamepad as the platform lists it.
struct GamepadInfo {
    QString id;
    QString name;
};

// The platform's gamepads: their events, heard while someone listens, and
// the list of those connected.
class GamepadSource {
public:
    virtual ~GamepadSource() = default;
    virtual GamepadEvents& events() = 0;
    virtual UiFuture<std::vector<GamepadInfo>> connectedGamepads() = 0;
};

// No gamepads at all: where the platform has none to offer.
class NoGamepadSource final : public GamepadSource {
public:
    GamepadEvents& events() override { return events_; }
    UiFuture<std::vector<GamepadInfo>> connectedGamepads() override {
        return readyFuture(std::vector<GamepadInfo>{});
    }

private:
    GamepadEvents events_;
};

// A listener on a gamepad source's events, held as the page's subscription;
// pausing or cancelling it stops the listening. It keeps the source alive.
class GamepadEventSubscription final : public Subscription {
public:
    GamepadEventSubscription(std::shared_ptr<GamepadSource> source, GamepadEvents::Listener listener)
        : source_(std::move(source)), id_(source_->events().listen(std::move(listener))) {}
    ~GamepadEventSubscription() override { stop(); }
    void pause() override { stop(); }
    UiFuture<void> cancel() override {
        stop();
        return readyFuture();
    }

private:
    void stop() {
        if (id_ == 0) return;
        source_->events().unlisten(id_);
        id_ = 0;
    }
    std::shared_ptr<GamepadSource> source_;
    int id_ = 0;
};

}  // namespace lv
