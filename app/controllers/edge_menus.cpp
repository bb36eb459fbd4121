/*
 * Opens the card that fits the selected edge and fills it from the page's per-connection maps.
 * menuFor picks the card from the two endpoints, and selectEdgeMenuType clears every card flag,
 * sets one, and runs the loader for that card. Loaders read stored strings or numbers, fall back
 * to fixed bounds or defaults, and write the result into card and text fields. Some loaders also
 * write into the engine arrays, the native buffers, or back into the document maps. A rebuild hook
 * follows unless the camera loader found no cell or the microphone card could not open.
 */
#include "app/controllers/edge_menus.h"

#include <algorithm>
#include <cmath>

#include "app/controllers/network_upload.h"
#include "app/utils/general.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/whole_number.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

// Joins the parts of a stored limit string, such as side, low and high in "Left_@_10_@_200".
const QString kSeparator = QStringLiteral("_@_");
// Bounds of the camera's image-column range and of the distance limits, used when a stored part is
// missing or unreadable.
constexpr std::int16_t kAreaMin = 1, kAreaMax = 320;
constexpr std::int16_t kDistanceMin = 1, kDistanceMax = 8;
// The six colour targets come first among the visual targets; movement and
// the object classes follow and carry icons of their own.
constexpr int kLastColourTarget = 5;

template <class Map>
const auto* entryOf(const Map& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// A missing entry, a null value and an invalid value all count as nothing stored.
bool isNull(const QVariant* value) { return !value || value->isNull() || !value->isValid(); }

// Inclusive range test on a node's value; a null node or a node without a value never matches.
bool valueIn(const NodePtr& node, int low, int high) {
    return node && node->value && *node->value >= low && *node->value <= high;
}

// A colour channel from a percentage share, kept within one byte.
int channel(double share) { return General::clampColourChannel(std::floor(share)); }

// Writes are dropped silently when the buffer is absent or the slot lies outside it.
void writeSlot(BufView<std::int16_t> view, int slot, std::int16_t value) {
    if (view.isNull() || slot < 0 || slot >= view.length()) return;
    view.set(slot, value);
}

}  // namespace

EdgeMenus::EdgeMenus(DocumentFields& document, CardFields& cards, TextFields& text, EngineFields& engine,
                     const DesignBrainFixedNodes& fixedNodes, const NodePtr& leftEye, const AnyMap& mapSensoryNeuron,
                     const AnyMap& mapAreaSize, InfiniteCanvasController& canvas, EngineBuffers* buffers, Hooks hooks)
    : document_(document),
      cards_(cards),
      text_(text),
      engine_(engine),
      fixedNodes_(fixedNodes),
      leftEye_(leftEye),
      mapSensoryNeuron_(mapSensoryNeuron),
      mapAreaSize_(mapAreaSize),
      canvas_(canvas),
      buffers_(buffers),
      hooks_(std::move(hooks)) {}

// Only a whole number after trimming is read, so "12.5", "x" or a missing part gives the fallback.
std::int16_t EdgeMenus::storedWholePart(const QStringList& parts, int index, std::int16_t fallback) {
    if (index < 0 || index >= parts.size()) return fallback;
    bool ok = false;
    const qlonglong value = parts[index].trimmed().toLongLong(&ok);
    return ok ? NetworkUpload::toCell(static_cast<double>(value)) : fallback;
}

// Takes the first four characters and pads on the right with '0': "11" gives 1,1,0,0 and an empty
// mask gives four zeros.
QStringList EdgeMenus::ledMaskDigits(const QString& mask) {
    const QString padded = mask.left(4).leftJustified(4, QLatin1Char('0'));
    QStringList digits;
    for (const QChar c : padded) digits << QString(c);
    return digits;
}

// Order decides: an edge from the distance sensor to a motor node gets the distance card, because
// that rule comes first. The left eye matches by pointer and the other fixed nodes by id, except
// the LEDs, which match by pointer.
EdgeMenu EdgeMenus::menuFor(const NodePtr& source, const NodePtr& target) const {
    const auto sameKey = [](const NodePtr& node, const NodePtr& fixed) { return fixed && node->id() == fixed->id(); };
    if (source == leftEye_ || sameKey(source, fixedNodes_.nodeRightEyeSensor)) return EdgeMenu::camera;
    if (sameKey(source, fixedNodes_.nodeDistanceSensor)) return EdgeMenu::distance;
    if (valueIn(target, 5, 8)) return EdgeMenu::motor;
    if (valueIn(target, 4, 4)) return EdgeMenu::speaker;
    if (valueIn(source, 3, 3)) return EdgeMenu::microphone;
    const auto& f = fixedNodes_;
    if (target == f.nodeLed || target == f.nodeRedLed || target == f.nodeGreenLed || target == f.nodeBlueLed)
        return EdgeMenu::led;
    return EdgeMenu::synapse;
}

int EdgeMenus::slotOf(const NodePtr& node) const { return neuronCellSlot(canvas_, *document_.neuronTypes, node); }

// All flags drop first, so at most one card shows. While a run plays, no card opens and only the
// rebuild runs.
void EdgeMenus::selectEdgeMenuType() {
    auto& c = cards_;
    c.isSynapseMenu = c.isCameraMenu = c.isDistanceMenu = c.isMotorMenu = c.isSpeakerMenu = c.isMicrophoneMenu =
        c.isLedMenu = false;
    if (hooks_.isPlaying && hooks_.isPlaying()) {
        if (hooks_.rebuild) hooks_.rebuild();
        return;
    }
    const EdgePtr edge = canvas_.selectedEdge;
    const NodePtr source = edge ? canvas_.getNode(edge->from) : nullptr;
    const NodePtr target = edge ? canvas_.getNode(edge->to) : nullptr;
    // No selection, or an endpoint that no longer exists, clears the menus without a rebuild.
    if (!source || !target) {
        if (hooks_.clearMenus) hooks_.clearMenus();
        return;
    }
    const QString key = edge->connectionKey();
    bool rebuild = true;
    switch (menuFor(source, target)) {
    case EdgeMenu::camera:
        c.isCameraMenu = true;
        rebuild = loadCamera(target, key);
        break;
    case EdgeMenu::distance:
        c.isDistanceMenu = true;
        loadDistance(target, key);
        break;
    case EdgeMenu::motor:
        c.isMotorMenu = true;
        loadWeight(source, target, edge, true);
        break;
    case EdgeMenu::speaker:
        c.isSpeakerMenu = true;
        loadSpeaker(key);
        break;
    case EdgeMenu::microphone:
        // Without the engine's microphone cells the card would show and store
        // limits that reach nothing: it does not open.
        if (!hasMicrophoneCells()) {
            rebuild = false;
            break;
        }
        c.isMicrophoneMenu = true;
        if (hooks_.prepareMicrophone) hooks_.prepareMicrophone();
        break;
    case EdgeMenu::led:
        c.isLedMenu = true;
        loadLed(source, key);
        break;
    case EdgeMenu::synapse:
        c.isSynapseMenu = true;
        loadWeight(source, target, edge, false);
        break;
    }
    if (rebuild && hooks_.rebuild) hooks_.rebuild();
}

// All three microphone views must be present and non-empty.
bool EdgeMenus::hasMicrophoneCells() const {
    if (!buffers_) return false;
    for (const BufView<std::int16_t>& view : {buffers_->microphoneMinLimitBufView(), buffers_->microphoneMaxLimitBufView(),
                                              buffers_->microphoneTypeBufView()})
        if (view.isNull() || view.isEmpty()) return false;
    return true;
}

// Returns false when the target has no engine slot. The camera flag is already set by then, and
// nothing is loaded.
bool EdgeMenus::loadCamera(const NodePtr& target, const QString& key) {
    const int slot = slotOf(target);
    if (slot < 0) return false;
    auto& option = cards_.selectedVisualOption;
    const QVariant* stored = entryOf(mapSensoryNeuron_, key);
    // With no stored target, the first camera label is shown as colour option 0, and the selected
    // target is left unchanged.
    if (isNull(stored)) {
        const QString first = cards_.cameraTargetLabels.value(0);
        option = {{QStringLiteral("icon"), first},
                  {QStringLiteral("label"), QStringLiteral("Color ") + first},
                  {QStringLiteral("idx"), 0}};
    } else {
        const auto label = canvas_.visualTargetLabelAt(*stored);
        const auto index = canvas_.visualTargetIndexAt(*stored);
        // A stored value that no longer maps to a target clears the selection and keeps the raw
        // value as idx.
        if (!label || !index) {
            cards_.selectedVisualTarget.clear();
            option = {{QStringLiteral("icon"), QStringLiteral("?")},
                      {QStringLiteral("label"), QString::fromLatin1(kVisualTargetUnavailable)},
                      {QStringLiteral("idx"), *stored}};
        } else if (*index > kLastColourTarget) {
            cards_.selectedVisualTarget = *label;
            option = {{QStringLiteral("icon"), canvas_.visualTargetIconAt(*index).value_or(QStringLiteral("?"))},
                      {QStringLiteral("label"), *label},
                      {QStringLiteral("idx"), *index}};
        } else {
            cards_.selectedVisualTarget = *label;
            option = {{QStringLiteral("icon"), *label},
                      {QStringLiteral("label"), QStringLiteral("Color ") + *label},
                      {QStringLiteral("idx"), *index}};
        }
    }

    // Side and image-column range; a part that is no whole number takes the whole image's bound.
    std::int16_t low = kAreaMin, high = kAreaMax;
    if (const QVariant* area = entryOf(mapAreaSize_, key)) {
        const QStringList parts = area->toString().split(kSeparator);
        // "Left_@_10_@_200" gives side Left with 10 to 200, and "Left_@_x" gives Left with 1 to
        // 320. An empty side reads as "Any".
        cards_.cameraSide = parts.value(0).isEmpty() ? QStringLiteral("Any") : parts[0];
        low = storedWholePart(parts, 1, kAreaMin);
        high = storedWholePart(parts, 2, kAreaMax);
    } else {
        cards_.cameraSide = QStringLiteral("Any");
    }
    text_.tecAreaSizeMin.setText(QString::number(low));
    text_.tecAreaSizeMax.setText(QString::number(high));
    // Text fields show the range for any slot, but only slots inside the engine arrays receive it.
    if (slot < EngineFields::kAreaSizeSlots) {
        engine_.areaSizeMin[static_cast<std::size_t>(slot)] = low;
        engine_.areaSizeMax[static_cast<std::size_t>(slot)] = high;
    }
    return true;
}

void EdgeMenus::loadDistance(const NodePtr& target, const QString& key) {
    if (const QVariant* preset = entryOf(document_.mapDistanceNeuron, key)) {
        bool ok = false;
        const int n = preset->toInt(&ok);
        // A stored preset outside the list leaves the card's choice as it was.
        if (ok && n >= 0 && n < cards_.distancePresets.size()) {
            cards_.selectedDistancePreset = cards_.distancePresets[n];
            cards_.distancePresetIndex = n;
        }
    }
    const QVariant* limits = entryOf(document_.mapDistanceLimitNeuron, key);
    // Without stored limits, the preset index returns to 0 even if a preset was just read, and the
    // buffers are left untouched.
    if (!limits) {
        cards_.distancePresetIndex = 0;
        text_.tecDistanceMin.setText(QString::number(kDistanceMin));
        text_.tecDistanceMax.setText(QString::number(kDistanceMax));
        return;
    }
    const QStringList parts = limits->toString().split(kSeparator);
    const std::int16_t low = storedWholePart(parts, 0, kDistanceMin);
    const std::int16_t high = storedWholePart(parts, 1, kDistanceMax);
    const int slot = slotOf(target);
    if (buffers_ && slot >= 0) {
        writeSlot(buffers_->distanceMinLimitBufView(), slot, low);
        writeSlot(buffers_->distanceMaxLimitBufView(), slot, high);
    }
    text_.tecDistanceMin.setText(QString::number(low));
    text_.tecDistanceMax.setText(QString::number(high));
}

// Selecting the edge writes its strength back into the motor or connectome map and the live cell.
// The slider keeps the raw value while the text rounds it, so 42.6 shows as 43.
void EdgeMenus::loadWeight(const NodePtr& source, const NodePtr& target, const EdgePtr& edge, bool motor) {
    const double strength = edge->connectionStrength;
    cards_.sldSynapticWeight = strength;
    text_.tecSynapticWeight.setText(wholeNumberText(std::round(strength)));
    (motor ? document_.mapContactsNeuron : document_.mapConnectome).insert_or_assign(edge->connectionKey(), strength);
    if (hooks_.liveCell)
        hooks_.liveCell(source, target, motor ? QStringLiteral("motor") : QStringLiteral("connectome"), strength);
    if (motor && hooks_.dumpMotorColumns) hooks_.dumpMotorColumns(QStringLiteral("EDGE_SELECT_AFTER_UPDATE"));
}

void EdgeMenus::loadSpeaker(const QString& key) {
    const QVariant* stored = entryOf(document_.mapSpeakerNeuron, key);
    if (!stored) return;
    const auto value = NetworkUpload::readNumber(*stored);
    // A missing or non-finite frequency leaves the card as it was.
    if (!value || !std::isfinite(*value)) return;
    cards_.speakerFrequency = std::round(*value);
    text_.tecFrequencyWeight.setText(wholeNumberText(cards_.speakerFrequency));
}

void EdgeMenus::loadLed(const NodePtr& source, const QString& key) {
    // Channel keys join the source id and the LED node's id, not the edge key.
    const auto channelKey = [&source](const NodePtr& led) { return source->id() + QLatin1Char('_') + led->id(); };
    const auto& f = fixedNodes_;
    const QString redKey = channelKey(f.nodeRedLed);
    const double r = General::fillDefaultData(document_.mapLedNeuron, redKey, text_.tecSynapticWeightR);
    const double g = General::fillDefaultData(document_.mapLedNeuron, channelKey(f.nodeGreenLed), text_.tecSynapticWeightG);
    const double b = General::fillDefaultData(document_.mapLedNeuron, channelKey(f.nodeBlueLed), text_.tecSynapticWeightB);
    cards_.sldSynapticWeightR = r;
    cards_.sldSynapticWeightG = g;
    cards_.sldSynapticWeightB = b;
    // Shares are percent of full scale: r=100, g=50, b=0 give channels 255, 127 (127.5 floored)
    // and 0.
    text_.tecLedHex.setText(General::rgbToHex(channel(r / 100 * 255), channel(g / 100 * 255), channel(b / 100 * 255)));

    // The position mask is stored under the red channel key.
    const QVariant* mask = entryOf(document_.mapLedNeuronPosition, redKey);
    cards_.ledPositionDigits = ledMaskDigits(mask ? mask->toString() : QString());
    // No mask gives "1111", four or more characters are kept whole, and a shorter mask is padded
    // with zeros, as "11" gives "1100".
    if (isNull(mask)) cards_.ledMask = QStringLiteral("1111");
    else if (const QString stored = mask->toString(); stored.size() >= 4) cards_.ledMask = stored;
    else cards_.ledMask = cards_.ledPositionDigits.join(QString());

    // A stored hex for this edge wins, with defaults standing in for a null hex or a missing
    // brightness.
    if (const QString* hex = entryOf(document_.mapLedHex, key)) {
        cards_.ledHex = hex->isNull() ? QStringLiteral("FD8164") : *hex;
        const QString* brightness = entryOf(document_.mapLedBrightness, key);
        cards_.ledBrightness = !brightness || brightness->isNull() ? QStringLiteral("0.50") : *brightness;
        return;
    }
    // Otherwise the strongest channel sets the brightness and is scaled to 255: r=50, g=25, b=0
    // give "0.50" and channels 255, 127, 0. All-zero channels give white at half brightness.
    const double m = std::max(r, std::max(g, b));
    if (m > 0) {
        cards_.ledBrightness = QString::number(m / 100, 'f', 2);
        cards_.ledHex = General::rgbToHex(channel(r / m * 255), channel(g / m * 255), channel(b / m * 255)).toUpper();
    } else {
        cards_.ledHex = QStringLiteral("FFFFFF");
        cards_.ledBrightness = QStringLiteral("0.50");
    }
    // Stored so that the next opening takes the stored-hex path above.
    document_.mapLedHex.insert_or_assign(key, cards_.ledHex);
    document_.mapLedBrightness.insert_or_assign(key, cards_.ledBrightness);
}

}  // namespace lv
