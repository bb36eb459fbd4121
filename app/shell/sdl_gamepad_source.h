#pragma once

#include <QObject>
#include <QTimer>
#include <map>

#include "app/services/gamepad_source.h"

struct _SDL_GameController;

namespace lv {

// The gamepads SDL's game-controller layer sees. SDL is started on the first
// listen and read every 16 ms while someone listens; where it cannot start
// (no device layer, as on a build machine) the source stays silent and lists nothing.
//
// Controls are named so that the remote-control keycaps recognise them:
// "button a" .. "button y", "select", "start", "home", "thumb l", "thumb r",
// "bumper left", "bumper right", "dpad up" .. "dpad right", "touchpad",
// the sticks "stick l xaxis", "stick l yaxis", "stick r xaxis", "stick r yaxis"
// (up and right positive), "trigger left" and "trigger right".
class SdlGamepadSource final : public QObject, public GamepadSource {
public:
    SdlGamepadSource();
    ~SdlGamepadSource() override;

    GamepadEvents& events() override { return events_; }
    UiFuture<std::vector<GamepadInfo>> connectedGamepads() override;

    static QString buttonName(int sdlButton);
    static QString axisName(int sdlAxis);
    // An axis reading as the source reports it: -1 to 1, y axes turned so that up is positive.
    static double axisValue(int sdlAxis, int raw);

private:
    bool ensureStarted();
    void poll();
    void openAll();

    GamepadEvents events_;
    QTimer timer_;
    bool started_ = false;
    bool failed_ = false;
    std::map<int, _SDL_GameController*> open_;
};

}  // namespace lv
