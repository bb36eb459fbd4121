#pragma once

#include <QString>
#include <set>

#include "app/state/designbrain_page_fields.h"
#include "core/foundation/gamepad_events.h"

class QKeyEvent;

namespace lv {

class EngineInputs;
class InfiniteCanvasController;

// Remote Control neurons driven from the keyboard and gamepads: the names
// under which inputs are bound and held, and the input current they give.
namespace remote_control {

constexpr double kHeldCurrent = 50.0;
// The debugger's raw key and pad lines keep its text to this many characters.
constexpr int kDebugTextLimit = 1000;

// "Arrow Up" .. "Arrow Right", "Space", else the key's display label.
QString keyName(const QKeyEvent& event);
// "Pad:" + id + ":" + key, with ":+" or ":-" when the control is deflected that way.
QString gamepadInputName(const GamepadEvent& event);
// A running gamepad event on the held inputs: a control held past half way
// holds its name (one stick direction at a time); anything less releases it.
void driveHeldInputs(std::set<QString>& pressed, const GamepadEvent& event);
// A value as the debugger shows it ("1.0", "-0.5").
QString debugNumber(double value);

// Remote Control neurons (node i + 2 for engine index i below `neuronSize`).
bool hasUnboundNeurons(const InfiniteCanvasController& canvas, const StringMap& types, const StringMap& bindings,
                       int neuronSize);
// Writes 50 into the current of every Remote Control neuron whose input (or,
// unbound, the on-screen trigger) is held, 0 into the others of that
// behaviour; other neurons are not touched.
void writeCurrents(const InfiniteCanvasController& canvas, const StringMap& types, const StringMap& bindings,
                   int neuronSize, const std::set<QString>& pressed, bool triggerHeld, EngineInputs& inputs);

}  // namespace remote_control
}  // namespace lv
