/*
 * Reads SDL's game-controller subsystem on a 16 ms timer and turns its button and axis events into
 * GamepadEvents, with the instance id as a string and a control name. ensureStarted initialises
 * SDL lazily, on the first poll that has a listener or on the first connectedGamepads call. A
 * failed initialisation is remembered and not retried. open_ maps joystick instance ids to opened
 * controllers: a device-added event rescans all devices, and a removed device closes its own
 * entry. The destructor closes whatever is left and quits the subsystem only if it was started.
 */
#include "app/shell/sdl_gamepad_source.h"

#include <SDL.h>

#include <algorithm>

#include "core/foundation/app_log.h"

namespace lv {
namespace {

constexpr int kPollMs = 16;

}  // namespace

SdlGamepadSource::SdlGamepadSource() {
    timer_.setInterval(kPollMs);
    // Passing this as the context ends the connection when the source is destroyed; poll runs on
    // the thread that owns the timer.
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    // Cheap: the timer only reads SDL while somebody listens.
    timer_.start();
}

SdlGamepadSource::~SdlGamepadSource() {
    timer_.stop();
    // A source that never started opened nothing and initialised no subsystem, so there is nothing
    // to close or quit.
    if (!started_) return;
    for (const auto& [id, controller] : open_) SDL_GameControllerClose(controller);
    open_.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool SdlGamepadSource::ensureStarted() {
    if (started_) return true;
    // failed_ keeps a failed initialisation from being retried, and logged again, on every tick.
    if (failed_) return false;
    // The application keeps its own signal handling and reads pads in the background too.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL_InitSubSystem returns non-zero on failure; the hints above are set before it so they
    // apply to this initialisation.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        failed_ = true;
        AppLog::w(QStringLiteral("Gamepads are not available: %1").arg(QString::fromUtf8(SDL_GetError())));
        return false;
    }
    started_ = true;
    // Controllers already attached at start are opened here; later ones come through device-added
    // events.
    openAll();
    return true;
}

void SdlGamepadSource::openAll() {
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (!SDL_IsGameController(index)) continue;
        // Entries are keyed by instance id, the value that later events carry in `which`, rather
        // than by device index.
        const int id = SDL_JoystickGetDeviceInstanceID(index);
        // Already-open ids are skipped, so repeated rescans never open a controller twice.
        if (open_.count(id)) continue;
        // A controller that fails to open is left out and tried again on the next rescan.
        if (SDL_GameController* controller = SDL_GameControllerOpen(index)) open_[id] = controller;
    }
}

QString SdlGamepadSource::buttonName(int b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: return QStringLiteral("button a");
        case SDL_CONTROLLER_BUTTON_B: return QStringLiteral("button b");
        case SDL_CONTROLLER_BUTTON_X: return QStringLiteral("button x");
        case SDL_CONTROLLER_BUTTON_Y: return QStringLiteral("button y");
        case SDL_CONTROLLER_BUTTON_BACK: return QStringLiteral("select");
        case SDL_CONTROLLER_BUTTON_GUIDE: return QStringLiteral("home");
        case SDL_CONTROLLER_BUTTON_START: return QStringLiteral("start");
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return QStringLiteral("thumb l");
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return QStringLiteral("thumb r");
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return QStringLiteral("bumper left");
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return QStringLiteral("bumper right");
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return QStringLiteral("dpad up");
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return QStringLiteral("dpad down");
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return QStringLiteral("dpad left");
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return QStringLiteral("dpad right");
        case SDL_CONTROLLER_BUTTON_TOUCHPAD: return QStringLiteral("touchpad");
        // Buttons outside the list fall back to their number, e.g. "button 17".
        default: return QStringLiteral("button %1").arg(b);
    }
}

QString SdlGamepadSource::axisName(int a) {
    switch (a) {
        case SDL_CONTROLLER_AXIS_LEFTX: return QStringLiteral("stick l xaxis");
        case SDL_CONTROLLER_AXIS_LEFTY: return QStringLiteral("stick l yaxis");
        case SDL_CONTROLLER_AXIS_RIGHTX: return QStringLiteral("stick r xaxis");
        case SDL_CONTROLLER_AXIS_RIGHTY: return QStringLiteral("stick r yaxis");
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return QStringLiteral("trigger left");
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return QStringLiteral("trigger right");
        // Axes outside the list fall back to their number, e.g. "axis 9".
        default: return QStringLiteral("axis %1").arg(a);
    }
}

double SdlGamepadSource::axisValue(int a, int raw) {
    // A raw 16384 gives about 0.5; -32768 divides to slightly below -1 and is clamped to -1.
    const double value = std::clamp(raw / 32767.0, -1.0, 1.0);
    // SDL counts down as positive; a stick pushed up reads positive here.
    return a == SDL_CONTROLLER_AXIS_LEFTY || a == SDL_CONTROLLER_AXIS_RIGHTY ? -value : value;
}

void SdlGamepadSource::poll() {
    // With no listener, SDL is neither started nor read.
    if (events_.listenerCount() == 0 || !ensureStarted()) return;
    SDL_Event event;
    // Pumping moves pending device input into SDL's queue before it is read.
    SDL_PumpEvents();
    // Takes queued events one at a time, only those whose type lies from axis motion through
    // remap; events of other types stay in SDL's queue, and remap events fall to the default case.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERDEVICEREMAPPED) > 0) {
        switch (event.type) {
            case SDL_CONTROLLERDEVICEADDED:
                openAll();
                break;
            case SDL_CONTROLLERDEVICEREMOVED: {
                // For a removal, `which` is the instance id, the same key open_ uses.
                const auto it = open_.find(event.cdevice.which);
                if (it != open_.end()) {
                    SDL_GameControllerClose(it->second);
                    open_.erase(it);
                }
                break;
            }
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                // A press reports 1.0 and a release 0.0, under the controller's instance id.
                events_.emitEvent({QString::number(event.cbutton.which), buttonName(event.cbutton.button),
                                   GamepadEvent::Type::button,
                                   event.type == SDL_CONTROLLERBUTTONDOWN ? 1.0 : 0.0});
                break;
            case SDL_CONTROLLERAXISMOTION:
                events_.emitEvent({QString::number(event.caxis.which), axisName(event.caxis.axis),
                                   GamepadEvent::Type::analog, axisValue(event.caxis.axis, event.caxis.value)});
                break;
            default:
                break;
        }
    }
}

// Starts SDL if needed and rescans first, so pads attached since the last event are listed. If SDL
// cannot start, the ready future holds an empty list.
UiFuture<std::vector<GamepadInfo>> SdlGamepadSource::connectedGamepads() {
    std::vector<GamepadInfo> list;
    if (!ensureStarted()) return readyFuture(list);
    openAll();
    for (const auto& [id, controller] : open_) {
        const char* name = SDL_GameControllerName(controller);
        // A controller with no name is listed as "Gamepad".
        list.push_back({QString::number(id), name ? QString::fromUtf8(name) : QStringLiteral("Gamepad")});
    }
    return readyFuture(list);
}

}  // namespace lv
