/*
 * Applies edits from the robot settings cards to the engine's per-neuron cells, the document's
 * maps, and the card and text state, and builds the configs those cards show. A CapturedEdge
 * records the selected edge, its two nodes and the neuron's cell slot when a card is built, and
 * most handlers first check that the same edge is still selected. The handlers then follow one
 * order: write the int16 engine cells through writeCell, update maps and text fields, mark the
 * document unsaved, call the matching link hook, and ask for a rebuild. Each hook is skipped when
 * unset.
 */
#include "app/features/robot_settings/robot_settings_handlers.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "native/engine_buffers.h"
#include "ui/common/number_text.h"

namespace lv {
namespace {

// Joins the lower and upper bound in a stored microphone limit, so 200 and 3000 are stored as
// "200_@_3000".
const QString kLimitSeparator = QStringLiteral("_@_");
constexpr int kLedCount = 4;

// Gives the pointer address in hex; it is used only to tell edge objects apart in the camera
// snapshot.
QString identityOf(const EdgePtr& edge) {
    return edge ? QString::number(reinterpret_cast<quintptr>(edge.get()), 16) : QStringLiteral("null");
}

QString semanticIdOf(const EdgePtr& edge) { return edge ? edge->connectionKey() : QStringLiteral("null"); }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Surrounding whitespace is ignored. Text that does not parse, and infinities or NaN, give no
// number.
std::optional<double> numberOf(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional(v) : std::nullopt;
}

}  // namespace

// With no selected edge the capture keeps its default fields. complete needs both end nodes and a
// cell slot other than -1.
CapturedEdge CapturedEdge::of(const InfiniteCanvasController& canvas, const StringMap& neuronTypes) {
    CapturedEdge captured;
    captured.edge = canvas.selectedEdge;
    if (!captured.edge) return captured;
    captured.from = canvas.getNode(captured.edge->from);
    captured.to = canvas.getNode(captured.edge->to);
    captured.index = neuronCellSlot(canvas, neuronTypes, captured.to);
    captured.complete = captured.from && captured.to && captured.index != -1;
    return captured;
}

// Requires a complete capture and the very same edge object, not just one with the same key.
bool CapturedEdge::isStillSelected(const InfiniteCanvasController& canvas) const {
    return complete && isSameEdgeSelected(canvas);
}

// Used where no cell slot is needed, as for the speaker and the LEDs.
bool CapturedEdge::isSameEdgeSelected(const InfiniteCanvasController& canvas) const {
    return edge && canvas.selectedEdge == edge;
}

RobotSettingsHandlers::RobotSettingsHandlers(DocumentFields& document, CardFields& cards, TextFields& text,
                                             EngineFields& engine, PlayFields& play,
                                             InfiniteCanvasController& canvas, EngineBuffers* buffers, Hooks hooks)
    : document_(document),
      cards_(cards),
      text_(text),
      engine_(engine),
      play_(play),
      canvas_(canvas),
      buffers_(buffers),
      hooks_(std::move(hooks)) {}

void RobotSettingsHandlers::markDirty() {
    // Edits made while a brain loads or settles are not reported as unsaved changes.
    if (document_.isLoadingBrain || document_.isSettlingAfterLoad) return;
    if (hooks_.markUnsaved) hooks_.markUnsaved();
}

void RobotSettingsHandlers::writeCell(BufView<std::int16_t> view, int index, int value) const {
    // Without engine views, or for a neuron beyond them, only the maps change.
    if (view.isNull() || index < 0 || index >= view.length()) return;
    // Values outside the int16 range are clamped, so 40000 is stored as 32767 and −40000 as
    // −32768.
    view.set(index, static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
}

// ---- Distance

void RobotSettingsHandlers::onDistancePreset(const CapturedEdge& captured, int type) {
    // If the selection changed since the card was built, or the preset type is unknown, nothing
    // changes.
    if (!captured.isStillSelected(canvas_)) return;
    const auto preset = distancePresetFor(type);
    if (!preset) return;
    cards_.distancePresetIndex = type;
    cards_.selectedDistancePreset = preset->storedName;
    cards_.distanceInfoText = preset->infoText;
    if (buffers_) {
        writeCell(buffers_->distanceMinLimitBufView(), captured.index, preset->lower);
        writeCell(buffers_->distanceMaxLimitBufView(), captured.index, preset->upper);
    }
    // Only type 3 copies its bounds into the min and max text fields.
    if (type == 3) {
        text_.tecDistanceMin.setText(QString::number(preset->lower));
        text_.tecDistanceMax.setText(QString::number(preset->upper));
    }
    markDirty();
    if (hooks_.linkDistance) hooks_.linkDistance(cards_.selectedDistancePreset, captured.from, captured.to, captured.edge);
    if (hooks_.rebuild) hooks_.rebuild();
}

void RobotSettingsHandlers::onDistanceRange(const CapturedEdge& captured, double start, double end) {
    if (!captured.isStillSelected(canvas_) || !std::isfinite(start) || !std::isfinite(end)) return;
    if (buffers_) {
        // Fractions are cut toward zero: 12.9 becomes 12 and −3.7 becomes −3. Non-finite bounds
        // were already rejected above.
        writeCell(buffers_->distanceMinLimitBufView(), captured.index, static_cast<int>(std::trunc(start)));
        writeCell(buffers_->distanceMaxLimitBufView(), captured.index, static_cast<int>(std::trunc(end)));
    }
    markDirty();
    if (hooks_.linkDistance) hooks_.linkDistance(cards_.selectedDistancePreset, captured.from, captured.to, captured.edge);
    if (hooks_.rebuild) hooks_.rebuild();
}

RobotDistanceSettingsConfig RobotSettingsHandlers::distanceConfig(const CapturedEdge& captured) const {
    RobotDistanceSettingsConfig config;
    config.presetIndex = cards_.distancePresetIndex;
    config.infoText = cards_.distanceInfoText;
    config.infoMode = play_.infoMode;
    if (buffers_) {
        // A cell is read only when the view exists and holds the captured slot; otherwise the
        // config keeps its own default bound.
        const auto read = [&](BufView<std::int16_t> view, double fallback) {
            return view.isNull() || captured.index < 0 || captured.index >= view.length()
                       ? fallback
                       : static_cast<double>(view.get(captured.index));
        };
        config.rangeStart = read(buffers_->distanceMinLimitBufView(), config.rangeStart);
        config.rangeEnd = read(buffers_->distanceMaxLimitBufView(), config.rangeEnd);
    }
    return config;
}

// ---- Microphone

RobotSettingsHandlers::MicrophoneBuild RobotSettingsHandlers::prepareMicrophone(bool writeCells) {
    // Captures the current selection and settles the mode and range a microphone card shows. With
    // writeCells false the engine cells are left untouched, but the text fields are still set.
    MicrophoneBuild build;
    build.captured = CapturedEdge::of(canvas_, *document_.neuronTypes);
    build.range = {0, 0};
    const int index = build.captured.index;
    // Without a slot or an edge, the build returns range 0..0 and the mode it was created with.
    if (index == -1 || !build.captured.edge) return build;
    const QString key = build.captured.edge->connectionKey();
    // A stored mode is used only when it parses as a number; otherwise the build's default mode
    // stands.
    if (const auto it = document_.mapMicrophoneTypeNeuron.find(key); it != document_.mapMicrophoneTypeNeuron.end())
        if (const auto type = numberOf(it->second.toString())) build.mode = static_cast<int>(*type);
    // Writes through a member pointer to a view getter, and is skipped when writeCells is false or
    // there are no engine buffers.
    const auto write = [&](BufView<std::int16_t> (EngineBuffers::*view)() const, double value) {
        if (writeCells && buffers_) writeCell((buffers_->*view)(), index, static_cast<int>(value));
    };
    write(&EngineBuffers::microphoneTypeBufView, build.mode);

    const MicrophoneRange defaults = microphoneDefaultRange(build.mode);
    const MicrophoneRange bounds = microphoneAllowedRange(build.mode);
    double lower = defaults.lower, upper = defaults.upper;
    const auto writeLimits = [&] {
        write(&EngineBuffers::microphoneMinLimitBufView, lower);
        write(&EngineBuffers::microphoneMaxLimitBufView, upper);
    };
    // A stored limit needs two numeric parts around the separator. Any other stored text keeps the
    // mode's defaults and does not write them.
    if (const auto it = document_.mapMicrophoneLimitNeuron.find(key); it != document_.mapMicrophoneLimitNeuron.end()) {
        const QStringList parts = it->second.toString().split(kLimitSeparator);
        const auto first = parts.size() >= 2 ? numberOf(parts[0]) : std::nullopt;
        const auto second = parts.size() >= 2 ? numberOf(parts[1]) : std::nullopt;
        if (first && second) {
            lower = *first;
            upper = *second;
            writeLimits();
        }
    } else {
        // The lower-limit view decides whether the engine has cells for this neuron at all.
        const auto lowView = buffers_ ? buffers_->microphoneMinLimitBufView() : BufView<std::int16_t>();
        const auto highView = buffers_ ? buffers_->microphoneMaxLimitBufView() : BufView<std::int16_t>();
        if (!lowView.isNull() && index < lowView.length()) {
            lower = lowView.get(index);
            upper = !highView.isNull() && index < highView.length() ? highView.get(index) : defaults.upper;
        }
        // Engine values are reset to the defaults when either one lies under the allowed lower
        // bound, the upper lies over the allowed upper bound, or the upper is not above the lower.
        // This means a tone read with equal bounds is reset here too.
        if (lower < bounds.lower || upper < bounds.lower || upper <= lower || upper > bounds.upper) {
            lower = defaults.lower;
            upper = defaults.upper;
            writeLimits();
        }
    }
    // Whatever the source, both ends are then clamped into the allowed bounds.
    lower = std::clamp<double>(lower, bounds.lower, bounds.upper);
    upper = std::clamp<double>(upper, bounds.lower, bounds.upper);
    // If lower still exceeds upper, it is put one below: 400 and 300, both within the bounds,
    // become 299 and 300.
    if (lower > upper) lower = upper - 1;
    // The slider modes need a span; a tone holds one note in both.
    if (build.mode != MicrophoneMode::tone && lower >= upper) lower = upper - 10;
    // The cast truncates toward zero, so fractional stored limits show as whole numbers.
    build.range = {static_cast<int>(lower), static_cast<int>(upper)};
    text_.tecMicrophoneMin.setText(QString::number(build.range.lower));
    text_.tecMicrophoneMax.setText(QString::number(build.range.upper));
    return build;
}

// The canvas receives a new map built from the document's map, so every later change needs another
// call like this one.
void RobotSettingsHandlers::storeMicrophoneLimit(const QString& key, int lower, int upper) {
    document_.mapMicrophoneLimitNeuron.insert_or_assign(
        key, QString::number(lower) + kLimitSeparator + QString::number(upper));
    canvas_.setMapMicrophoneLimitNeuron(std::make_shared<CanvasValueMap>(document_.mapMicrophoneLimitNeuron));
}

void RobotSettingsHandlers::onMicrophoneMode(const MicrophoneBuild& build, int mode) {
    const int index = build.captured.index;
    if (index == -1 || !build.captured.edge) return;
    const QString key = build.captured.edge->connectionKey();
    // Switching mode drops the old range: the cells, maps and text fields all take the new mode's
    // defaults.
    const MicrophoneRange range = microphoneDefaultRange(mode);
    if (buffers_) {
        writeCell(buffers_->microphoneTypeBufView(), index, mode);
        writeCell(buffers_->microphoneMinLimitBufView(), index, range.lower);
        writeCell(buffers_->microphoneMaxLimitBufView(), index, range.upper);
    }
    document_.mapMicrophoneTypeNeuron.insert_or_assign(key, mode);
    canvas_.setMapMicrophoneTypeNeuron(std::make_shared<CanvasValueMap>(document_.mapMicrophoneTypeNeuron));
    storeMicrophoneLimit(key, range.lower, range.upper);
    text_.tecMicrophoneMin.setText(QString::number(range.lower));
    text_.tecMicrophoneMax.setText(QString::number(range.upper));
    markDirty();
    if (hooks_.linkMicrophone) hooks_.linkMicrophone();
    if (hooks_.rebuild) hooks_.rebuild();
}

void RobotSettingsHandlers::onMicrophoneNote(const MicrophoneBuild& build, int note) {
    // Only the cell slot is checked. The map key comes from the edge selected now rather than the
    // captured one, and the text fields are left as they are.
    if (build.captured.index == -1) return;
    if (buffers_) {
        // A tone stores its one note as both bounds.
        writeCell(buffers_->microphoneMinLimitBufView(), build.captured.index, note);
        writeCell(buffers_->microphoneMaxLimitBufView(), build.captured.index, note);
    }
    if (canvas_.selectedEdge) storeMicrophoneLimit(canvas_.selectedEdge->connectionKey(), note, note);
    markDirty();
    if (hooks_.linkMicrophone) hooks_.linkMicrophone();
    if (hooks_.rebuild) hooks_.rebuild();
}

void RobotSettingsHandlers::onMicrophoneRange(const MicrophoneBuild& build, int lower, int upper) {
    // Unlike prepareMicrophone, this writes the bounds exactly as given, with no clamping or span
    // check beyond writeCell's int16 limit.
    if (build.captured.index == -1) return;
    if (buffers_) {
        writeCell(buffers_->microphoneMinLimitBufView(), build.captured.index, lower);
        writeCell(buffers_->microphoneMaxLimitBufView(), build.captured.index, upper);
    }
    if (canvas_.selectedEdge) storeMicrophoneLimit(canvas_.selectedEdge->connectionKey(), lower, upper);
    text_.tecMicrophoneMin.setText(QString::number(lower));
    text_.tecMicrophoneMax.setText(QString::number(upper));
    markDirty();
    if (hooks_.linkMicrophone) hooks_.linkMicrophone();
    if (hooks_.rebuild) hooks_.rebuild();
}

void RobotSettingsHandlers::onInfoTap() {
    // The weight card shows its explanation only for info mode 1, so 0 hides it there until
    // something sets the mode back.
    play_.infoMode = 0;
    if (hooks_.rebuild) hooks_.rebuild();
}

// ---- Camera

void RobotSettingsHandlers::onCameraPosition(const CapturedEdge& captured, const std::function<bool()>& guard,
                                             const QString& choice) {
    // The caller's guard decides whether the selection still fits; this handler does not look at
    // the capture's completeness.
    if (!guard()) return;
    markDirty();
    cards_.cameraSide = choice;
    if (hooks_.linkAreaSize) hooks_.linkAreaSize(captured.from, captured.to, choice);
    if (hooks_.rebuild) hooks_.rebuild();
}

void RobotSettingsHandlers::onCameraAreaRange(const CapturedEdge& captured, const std::function<bool()>& guard,
                                              double start, double end) {
    if (!guard()) return;
    // The engine's area-size arrays are written only for a slot below kAreaSizeSlots and finite
    // bounds; otherwise only the link and the rebuild run.
    if (captured.index >= 0 && captured.index < EngineFields::kAreaSizeSlots && std::isfinite(start) &&
        std::isfinite(end)) {
        const auto slot = static_cast<std::size_t>(captured.index);
        engine_.areaSizeMin[slot] = static_cast<std::int16_t>(std::trunc(start));
        engine_.areaSizeMax[slot] = static_cast<std::int16_t>(std::trunc(end));
    }
    markDirty();
    if (hooks_.linkAreaSize) hooks_.linkAreaSize(captured.from, captured.to, cards_.cameraSide);
    if (hooks_.rebuild) hooks_.rebuild();
}

void RobotSettingsHandlers::onCameraTarget(const CapturedEdge& captured, const std::function<bool()>& guard,
                                           const RobotCameraTargetOption& option) {
    if (!guard()) return;
    // Choosing a target flips the colour menu's open state rather than setting it.
    cards_.isColorMenuOpen = !cards_.isColorMenuOpen;
    cards_.selectedVisualOption.insert(QStringLiteral("icon"), option.icon);
    cards_.selectedVisualOption.insert(QStringLiteral("label"), option.label);
    cards_.selectedVisualOption.insert(QStringLiteral("idx"), QString::number(option.index));
    // Every "Color " in the label is removed, and the result is the target name passed to
    // linkSensory.
    cards_.selectedVisualTarget = QString(option.label).remove(QStringLiteral("Color "));
    if (hooks_.linkSensory) hooks_.linkSensory(cards_.selectedVisualTarget, captured.from, captured.to, captured.edge);
    if (hooks_.rebuild) hooks_.rebuild();
}

RobotCameraTargetOption RobotSettingsHandlers::currentCameraTarget() const {
    const QVariantMap& option = cards_.selectedVisualOption;
    bool ok = false;
    // An index that does not parse falls back to 0.
    const int index = option.value(QStringLiteral("idx")).toString().toInt(&ok);
    return {option.value(QStringLiteral("icon")).toString(), option.value(QStringLiteral("label")).toString(),
            ok ? index : 0};
}

CameraSelectionSnapshot RobotSettingsHandlers::cameraSelectionSnapshot(const CapturedEdge& captured) const {
    // All snapshot fields are strings. Identity compares edge objects, while the semantic ids
    // compare connection keys, so a rebuilt edge with the same key shows matching ids but no
    // identity match.
    const bool identity = captured.edge && canvas_.selectedEdge == captured.edge;
    return {
        {QStringLiteral("current_edge_identity"), identityOf(canvas_.selectedEdge)},
        {QStringLiteral("captured_edge_identity"), identityOf(captured.edge)},
        {QStringLiteral("current_edge_semantic_id"), semanticIdOf(canvas_.selectedEdge)},
        {QStringLiteral("captured_edge_semantic_id"), semanticIdOf(captured.edge)},
        {QStringLiteral("edge_present"), boolText(captured.edge != nullptr)},
        {QStringLiteral("from_node_present"), boolText(captured.from != nullptr)},
        {QStringLiteral("to_node_present"), boolText(captured.to != nullptr)},
        {QStringLiteral("camera_index_valid"), boolText(captured.index != -1)},
        {QStringLiteral("identity_matches"), boolText(identity)},
        {QStringLiteral("can_complete_camera_selection"), boolText(identity && captured.complete)},
    };
}

// ---- Speaker and LEDs

RobotSpeakerSettingsConfig RobotSettingsHandlers::speakerConfig() const {
    RobotSpeakerSettingsConfig config;
    config.speakerCode = cards_.speakerFrequency;
    config.infoMode = play_.infoMode;
    return config;
}

void RobotSettingsHandlers::onSpeakerChanged(const CapturedEdge& captured, double code) {
    // The speaker needs the same edge object but no cell slot. Non-finite codes are ignored.
    if (!captured.isSameEdgeSelected(canvas_) || !std::isfinite(code)) return;
    cards_.speakerFrequency = code;
    text_.tecFrequencyWeight.setText(QString::number(roundHalfAway(code)));
    markDirty();
    // A failing speaker link is logged, and the page is still rebuilt.
    try {
        if (hooks_.linkSpeaker) hooks_.linkSpeaker(decimalText(code));
    } catch (const std::exception& error) {
        AppLog::w(QStringLiteral("Speaker sound not linked: ") + QString::fromUtf8(error.what()));
    }
    if (hooks_.rebuild) hooks_.rebuild();
}

RobotLedSettingsConfig RobotSettingsHandlers::ledConfig() const {
    RobotLedSettingsConfig config;
    config.ledMask = cards_.ledMask;
    config.ledHex = cards_.ledHex;
    config.ledBrightness = cards_.ledBrightness;
    config.infoMode = play_.infoMode;
    return config;
}

void RobotSettingsHandlers::onLedToggled(const CapturedEdge& captured, int index) {
    if (!captured.isSameEdgeSelected(canvas_) || index < 0 || index >= kLedCount) return;
    // A short mask leaves the LEDs it does not name unused.
    QString mask = cards_.ledMask.leftJustified(kLedCount, QLatin1Char('0'));
    // Flips one character: mask "1" toggled at index 2 is padded to "1000" and becomes "1010". A
    // mask longer than four keeps its extra characters.
    mask[index] = mask[index] == QLatin1Char('1') ? QLatin1Char('0') : QLatin1Char('1');
    cards_.ledMask = mask;
    markDirty();
    // Stores the mask for the edge and rebuilds the page.
    if (hooks_.updateLedAddress) hooks_.updateLedAddress();
}

void RobotSettingsHandlers::onLedColorChanged(const CapturedEdge& captured, const QString& hex,
                                              const QString& brightness) {
    if (!captured.isSameEdgeSelected(canvas_)) return;
    markDirty();
    try {
        if (hooks_.updateLedColor) hooks_.updateLedColor(hex, brightness);
    } catch (const std::exception& error) {
        // A failing colour link is logged, and the edge keeps its old look.
        AppLog::w(QStringLiteral("LED colour not applied: ") + QString::fromUtf8(error.what()));
        return;
    }
    const EdgePtr edge = canvas_.isEdgeSelected ? canvas_.selectedEdge : nullptr;
    if (!edge) return;
    const auto colour = LEDControlWidget::parseColorHex(hex);
    const int target = engineIndexOf(canvas_, edge->to);
    // Only targets in the engine index range lights to blueLed, with a colour hex that parses,
    // change the edge.
    if (!colour || target < EngineIndex::lights || target > EngineIndex::blueLed) return;
    // The edge shows the brightness as it is, without the floor the colour
    // link keeps for its own drawing; the brightness stays within the LED's range.
    const double b = std::clamp(NetworkUpload::readNumber(QVariant(brightness)).value_or(1.0), 0.01, 1.0);
    QColor shown = *colour;
    shown.setAlphaF(static_cast<float>(b));
    // Text that gives no number counts as full brightness. "0.5" makes strength 50 and alpha 0.5,
    // and 0 is raised to 0.01.
    edge->connectionStrength = 100.0 * b;
    edge->color = shown;
    edge->isLedEdge = true;
    // Listeners are told directly; no rebuild is requested here.
    canvas_.notifyListeners();
}

// ---- Weights

RobotMotorEdgeWeightConfig RobotSettingsHandlers::weightConfig() const {
    RobotMotorEdgeWeightConfig config;
    const auto& selected = canvas_.selectedEdges;
    // With several edges, the shown weight is their common strength, or 50 marked as mixed. With
    // one edge it is the card's stored slider value.
    const bool multi = selected.size() > 1;
    if (multi) {
        std::vector<double> strengths;
        for (const EdgePtr& edge : selected) strengths.push_back(edge->connectionStrength);
        std::tie(config.weight, config.isMixed) = commonEdgeWeight(strengths);
    } else {
        config.weight = cards_.sldSynapticWeight;
    }
    if (!selected.empty()) {
        // The first edge in the selection's iteration order decides whether the card is
        // excitatory. A source with no style, or any style but "Inhibitory", counts as excitatory.
        const EdgePtr& first = *selected.begin();
        if (const NodePtr source = canvas_.getNode(first->from)) {
            const auto style = document_.neuronStyles.find(source->id());
            config.isExcitatory = style == document_.neuronStyles.end() || style->second != QLatin1String("Inhibitory");
        }
        // The motor look applies only to a single edge, so a multi-selection never gets a motor
        // card.
        if (!multi) {
            const NodePtr target = canvas_.getNode(first->to);
            const MotorEdgeLook look = motorEdgeLook(target ? target->value : std::nullopt, config.isExcitatory);
            config.isMotor = look.isMotor;
            config.title = look.title;
            config.side = look.side;
            config.direction = look.direction;
        }
    }
    if (multi) config.title = QStringLiteral("Set Many Synaptic Weights");
    else if (!config.isMotor) config.title = QStringLiteral("Set Synaptic Weight");
    // Motor cards get no value label.
    if (!config.isMotor) config.valueLabel = QStringLiteral("Signal strength:");
    config.infoMode = play_.infoMode;
    return config;
}

void RobotSettingsHandlers::onWeightChanged(bool isMotor, double value) {
    if (!std::isfinite(value)) return;
    const bool multi = canvas_.selectedEdges.size() > 1;
    // While the speaker or LED menu is open, synapse changes are dropped; motor changes still go
    // through.
    if (!isMotor && (cards_.isSpeakerMenu || cards_.isLedMenu)) return;
    markDirty();
    if (isMotor || !multi) {
        const EdgePtr edge = canvas_.selectedEdge;
        const NodePtr from = edge ? canvas_.getNode(edge->from) : nullptr;
        const NodePtr to = edge ? canvas_.getNode(edge->to) : nullptr;
        // The single-edge path rounds half away from zero, so 42.5 is stored as 43 and passed to
        // the link hooks as "43.0".
        cards_.sldSynapticWeight = static_cast<double>(roundHalfAway(value));
        const QString whole = QString::number(roundHalfAway(value));
        text_.tecSynapticWeight.setText(whole);
        const QString text = whole + QStringLiteral(".0");
        try {
            // Only the synapse or motor menu links and stages the edit. With neither open, the
            // weight and text field still change and listeners are notified.
            if (cards_.isSynapseMenu) {
                if (hooks_.linkNeuron) hooks_.linkNeuron(text);
                if (edge && from && to && hooks_.stageEdit)
                    hooks_.stageEdit(edge, from, QStringLiteral("neuron"), to, cards_.sldSynapticWeight);
            } else if (cards_.isMotorMenu) {
                if (hooks_.linkMotor) hooks_.linkMotor(text);
                if (edge && from && to && hooks_.stageEdit)
                    hooks_.stageEdit(edge, from, QStringLiteral("motor"), to, cards_.sldSynapticWeight);
            }
        } catch (const std::exception& error) {
            // No selected edge or a missing end: the change ends here, quietly.
            AppLog::w(QStringLiteral("Weight change not applied: ") + QString::fromUtf8(error.what()));
            return;
        }
        canvas_.notifyListeners();
        if (hooks_.rebuild) hooks_.rebuild();
        return;
    }
    // Several synapses take the raw value: 42.6 becomes strength 42.6 with label "43".
    canvas_.setSynapticWeight(value);
    text_.tecSynapticWeight.setText(QString::number(roundHalfAway(value)));
    // The loop walks a copy of the selection, so changes to the selection during the loop do not
    // affect which edges are visited.
    const std::vector<EdgePtr> edges(canvas_.selectedEdges.begin(), canvas_.selectedEdges.end());
    for (const EdgePtr& edge : edges) {
        try {
            const NodePtr from = canvas_.getNode(edge->from);
            const NodePtr to = canvas_.getNode(edge->to);
            if (!from || !to) continue;
            const QString key = edge->connectionKey();
            edge->connectionStrength = value;
            edge->label = QString::number(roundHalfAway(value));
            // A target counts as a motor when its label contains MOTOR in any case, or its kind
            // number is 5 to 8. Motor weights go to the contacts map and the others to the
            // connectome.
            const bool motor = to->label.value_or(QString()).toUpper().contains(QLatin1String("MOTOR")) ||
                               (to->value && *to->value >= 5 && *to->value <= 8);
            (motor ? document_.mapContactsNeuron : document_.mapConnectome).insert_or_assign(key, value);
            if (hooks_.liveCell) hooks_.liveCell(from, to, motor ? QStringLiteral("motor") : QStringLiteral("connectome"), value);
        } catch (const std::exception& error) {
            // A failing edge is logged and skipped, and the remaining edges still get the new
            // weight.
            AppLog::w(QStringLiteral("Weight change skipped an edge: ") + QString::fromUtf8(error.what()));
        }
    }
    if (hooks_.rebuild) hooks_.rebuild();
}

}  // namespace lv
