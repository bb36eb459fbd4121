#pragma once

#include <QString>
#include <functional>

#include "core/foundation/listener_list.h"

namespace lv {

// One gamepad event as the gamepad platform reports it.
struct GamepadEvent {
    enum class Type { button, analog };
    QString gamepadId;
    QString key;  // the platform's name of the control
    Type type = Type::button;
    double value = 0.0;
};

// Where gamepad events reach their listeners. The platform's reader emits into
// it; views that answer gamepads are handed one and listen while they live.
class GamepadEvents {
public:
    using Listener = std::function<void(const GamepadEvent&)>;

    int listen(Listener listener) {
        const int id = listeners_.add([this, listener = std::move(listener)] { listener(current_); });
        return id;
    }
    void unlisten(int id) { listeners_.remove(id); }
    int listenerCount() const { return listeners_.size(); }

    void emitEvent(const GamepadEvent& event) {
        current_ = event;
        listeners_.notify();
    }

private:
    ListenerList listeners_;
    GamepadEvent current_;
};

}  // namespace lv
