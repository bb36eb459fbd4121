/*
 * Maps keyboard and gamepad events to input names and drives the current of each Remote Control
 * neuron from them. Gamepad events are named with an optional ":+" or ":-" direction, and
 * `driveHeldInputs` keeps the set of names held past a threshold. `writeCurrents` then gives each
 * Remote Control neuron the held current when its bound name is in that set, or, when it has no
 * binding, when the trigger is held.
 */
#include "app/controllers/remote_control.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <cmath>

#include "app/state/engine_inputs.h"
#include "app/controllers/neuron_behaviours.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv::remote_control {
namespace {

const QString kRemoteControl = QStringLiteral("Remote Control");
// A gamepad value beyond this size adds a direction to the name.
constexpr double kNameThreshold = 0.3;
// A gamepad value must pass this size to count as held.
constexpr double kHoldThreshold = 0.5;

QString entryOf(const StringMap& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() ? QString() : it->second;
}

// Calls `each` with the key text of every Remote Control neuron, by engine index.
template <class Each>
void forEachRemoteNeuron(const InfiniteCanvasController& canvas, const StringMap& types, int neuronSize, Each each) {
    for (int i = 0; i < neuronSize; ++i) {
        // Canvas node at position i + 2 is engine neuron i; the walk stops when the nodes run out.
        const auto position = static_cast<std::size_t>(i) + 2;
        if (position >= canvas.nodes.size()) break;
        const QString key = canvas.nodes[position]->id();
        if (entryOf(types, key) == kRemoteControl) each(i, key);
    }
}

bool endsWithDirection(const QString& name) {
    return name.endsWith(QLatin1String(":+")) || name.endsWith(QLatin1String(":-"));
}

}  // namespace

QString keyName(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Up: return QStringLiteral("Arrow Up");
        case Qt::Key_Down: return QStringLiteral("Arrow Down");
        case Qt::Key_Left: return QStringLiteral("Arrow Left");
        case Qt::Key_Right: return QStringLiteral("Arrow Right");
        default: break;
    }
    // Uses the key's portable name, falling back to the event text when the key is 0 or unknown; a
    // lone space becomes "Space".
    QString label = event.key() != 0 && event.key() != Qt::Key_unknown
                        ? QKeySequence(event.key()).toString(QKeySequence::PortableText)
                        : event.text();
    if (label == QLatin1String(" ")) label = QStringLiteral("Space");
    return label;
}

QString gamepadInputName(const GamepadEvent& event) {
    const QString base = QStringLiteral("Pad:") + event.gamepadId + QLatin1Char(':') + event.key;
    const double v = event.value;
    const bool axis = event.type == GamepadEvent::Type::analog || event.key.toLower().contains(QLatin1String("axis"));
    // An axis past 0.3 gets a direction: "Pad:0:axisX" at 0.7 becomes "Pad:0:axisX:+".
    if (axis && std::abs(v) > kNameThreshold) return base + (v > 0 ? QStringLiteral(":+") : QStringLiteral(":-"));
    // A button pushed below -0.3 is named with ":-".
    if (event.type == GamepadEvent::Type::button && v < -kNameThreshold) return base + QStringLiteral(":-");
    return base;
}

void driveHeldInputs(std::set<QString>& pressed, const GamepadEvent& event) {
    const double v = event.value;
    QString name = gamepadInputName(event);
    // At or under 0.5 the input is released: the direction is stripped and all three forms are
    // removed, so a value of 0.4 named ":+" releases.
    if (v == 0.0 || std::abs(v) <= kHoldThreshold) {
        if (endsWithDirection(name)) name.chop(2);
        pressed.erase(name + QStringLiteral(":+"));
        pressed.erase(name + QStringLiteral(":-"));
        pressed.erase(name);
        return;
    }
    const bool plus = name.endsWith(QLatin1Char('+'));
    const bool minus = name.endsWith(QLatin1Char('-'));
    // A directed name is held only when the value agrees with its direction; a name without a
    // direction is held whenever past the threshold.
    if ((plus && v > kHoldThreshold) || (minus && v < -kHoldThreshold) || (!plus && !minus)) {
        pressed.insert(name);
        // One stick axis is never held in both directions.
        if (plus) pressed.erase(name.left(name.size() - 1) + QLatin1Char('-'));
        if (minus) pressed.erase(name.left(name.size() - 1) + QLatin1Char('+'));
        return;
    }
    pressed.erase(name);
}

QString debugNumber(double value) { return NeuronBehaviours::cardText(value); }

bool hasUnboundNeurons(const InfiniteCanvasController& canvas, const StringMap& types, const StringMap& bindings,
                       int neuronSize) {
    bool unbound = false;
    forEachRemoteNeuron(canvas, types, neuronSize,
                        [&](int, const QString& key) { unbound = unbound || entryOf(bindings, key).isEmpty(); });
    return unbound;
}

void writeCurrents(const InfiniteCanvasController& canvas, const StringMap& types, const StringMap& bindings,
                   int neuronSize, const std::set<QString>& pressed, bool triggerHeld, EngineInputs& inputs) {
    forEachRemoteNeuron(canvas, types, neuronSize, [&](int index, const QString& key) {
        const QString binding = entryOf(bindings, key);
        // An unbound neuron follows the trigger; a bound one is held while its name is in
        // `pressed`.
        const bool held = binding.isEmpty() ? triggerHeld : pressed.count(binding) > 0;
        // Every Remote Control neuron gets a current on each call, zero when not held.
        inputs.setCurrent(index, held ? kHeldCurrent : 0.0);
    });
}

}  // namespace lv::remote_control
