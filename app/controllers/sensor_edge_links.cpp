/*
 * Records the settings of edges between the brain and the robot's sensors and actuators in the
 * page's per-connection maps and, when engine buffers exist, writes the matching engine cells at
 * once. Motor and speaker edits parse the typed text, then go through linkSelectedEdge, which
 * stores the value, hands the canvas controller a new map built from the document map, logs the
 * change, labels the edge and calls the live cell writer. Distance and microphone links read or
 * write int16 limit cells and keep each pair of limits as text joined by a separator. LED edits
 * write one entry per colour channel, then the mask, and finally ask for a page rebuild.
 */
#include "app/controllers/sensor_edge_links.h"

#include <QColor>
#include <QDebug>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

// Joins a low and a high limit into one text: limitsText(400, 800) gives "400_@_800", and the
// microphone link splits stored text on it again.
const QString kLimitSeparator = QStringLiteral("_@_");

// The values stored in mapMicrophoneTypeNeuron; a connection with no stored entry is treated as
// toneMode.
enum MicrophoneMode { frequencyMode = 0, volumeMode = 1, toneMode = 2 };

QString limitsText(int low, int high) { return QString::number(low) + kLimitSeparator + QString::number(high); }

// Edge labels show the value rounded down, with no decimals: 37.9 gives "37" and -0.5 gives "-1".
QString floorLabel(double value) { return QString::number(std::floor(value), 'f', 0); }

CanvasValueMapPtr freshCopy(const AnyMap& map) { return std::make_shared<CanvasValueMap>(map); }

// Position of the drawn neuron of the node with this key, or -1.
int drawnNeuronIndex(const SyntheticNeuronList& neurons, const NodeKey& key) {
    // Null entries and entries without a node are skipped; the first matching position wins.
    for (std::size_t i = 0; i < neurons.size(); ++i) {
        if (neurons[i] && neurons[i]->hasNode() && neurons[i]->node()->key == key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Only references and a pointer are kept, so the fields, the canvas and the buffers must outlive
// this object.
SensorEdgeLinks::SensorEdgeLinks(DocumentFields& document, CardFields& cards, InfiniteCanvasController& canvas,
                                 EngineBuffers* buffers, int neuronSize, LiveCellWriter liveCell,
                                 std::function<void()> rebuild)
    : document_(document),
      cards_(cards),
      canvas_(canvas),
      buffers_(buffers),
      n_(neuronSize),
      liveCell_(std::move(liveCell)),
      rebuild_(std::move(rebuild)) {}

EdgePtr SensorEdgeLinks::requireSelectedEdge() const {
    // Called only after the text has parsed, so a non-number throws FormatError first; with no
    // selection a logic_error is thrown and nothing has been stored.
    if (!canvas_.selectedEdge) throw std::logic_error("no edge is selected");
    return canvas_.selectedEdge;
}

double SensorEdgeLinks::parseNumber(const QString& text) const {
    // readNumber gives an empty optional for text that is not a number.
    const auto number = NetworkUpload::readNumber(QVariant(text));
    if (!number) throw FormatError(("not a number: " + text).toStdString());
    return *number;
}

int SensorEdgeLinks::engineIndexOf(const NodeKey& key) const { return lv::engineIndexOf(canvas_, key); }

QString SensorEdgeLinks::keyTextAt(int engineIndex) const { return engineKeyText(canvas_, engineIndex); }

void SensorEdgeLinks::linkMotorConnection(const QString& text) {
    // Blank or whitespace-only text is ignored, with no error and no change.
    if (text.trimmed().isEmpty()) return;
    // The value is only capped from above: 150 stores 100, while -20 stays -20. The edge's
    // strength is the stored value itself.
    const double value = std::min(parseNumber(text), 100.0);
    linkSelectedEdge(value, value, document_.mapContactsNeuron, &InfiniteCanvasController::setMapContactsNeuron,
                     QStringLiteral("Mot: "), QStringLiteral("motor"));
}

void SensorEdgeLinks::linkSpeakerConnection(const QString& text) {
    if (text.trimmed().isEmpty()) return;
    // The strength is the frequency as a percentage of 4978: 2489 Hz gives 50, and a typed 10
    // becomes 31 Hz with a strength of about 0.62.
    const double value = std::clamp(parseNumber(text), 31.0, 4978.0);
    linkSelectedEdge(value, value / 4978.0 * 100.0, document_.mapSpeakerNeuron,
                     &InfiniteCanvasController::setMapSpeakerNeuron, QStringLiteral("Spk: "), QStringLiteral("speaker"));
}

void SensorEdgeLinks::linkSelectedEdge(double value, double strength, AnyMap& map, CopySetter setCopy,
                                       const QString& tag, const QString& kind) {
    const EdgePtr edge = requireSelectedEdge();
    const NodePtr source = findNeuronByKey(canvas_, edge->from);
    const NodePtr target = findNeuronByKey(canvas_, edge->to);
    const QString connection = edge->connectionKey();

    // Any earlier value for this connection is overwritten.
    map.insert_or_assign(connection, value);
    (canvas_.*setCopy)(freshCopy(map));
    // The newest entry goes to the top of the debug log, for example "Mot: <key> -> 100.0".
    cards_.uiDebugLog.prepend(tag + connection + QStringLiteral(" -> ") + QString::number(value, 'f', 1) +
                              QLatin1Char('\n'));
    edge->connectionStrength = strength;
    edge->label = floorLabel(value);
    // The live writer is optional; without it, only the maps and the edge change, and the cell
    // waits for the full upload.
    if (liveCell_) liveCell_(source, target, kind, value);
}

void SensorEdgeLinks::linkDistanceConnection(const QString& option, const NodePtr& source, const NodePtr& target,
                                             const EdgePtr& edge) {
    // Keyed by the source and target keys passed in, not by the edge's own connection key.
    const QString connection = connectionKey(source->key, target->key);
    edge->label = option;
    // Stores the option's position in distancePresets; an option that is not listed stores -1.
    document_.mapDistanceNeuron.insert_or_assign(connection, static_cast<int>(cards_.distancePresets.indexOf(option)));
    canvas_.setMapDistanceNeuron(freshCopy(document_.mapDistanceNeuron));

    // The distance card has written the target's limit cells; a target that is
    // not a neuron on the canvas has none, and the upload then uses 1 and 8.
    if (!buffers_) return;
    const int index = engineIndexOf(target->key);
    const BufView<std::int16_t> low = buffers_->distanceMinLimitBufView();
    const BufView<std::int16_t> high = buffers_->distanceMaxLimitBufView();
    // An index outside the neuron range or outside either buffer leaves any earlier limit text
    // unchanged.
    if (index < 0 || index >= n_ || index >= low.length() || index >= high.length()) return;
    // Engine cells 2 and 6, for example, are stored as "2_@_6".
    document_.mapDistanceLimitNeuron.insert_or_assign(connection, limitsText(low[index], high[index]));
}

QString SensorEdgeLinks::noteName(int lowerLimit) {
    static const QStringList notes{QStringLiteral("C"),  QStringLiteral("C#"), QStringLiteral("D"),
                                   QStringLiteral("D#"), QStringLiteral("E"),  QStringLiteral("F"),
                                   QStringLiteral("F#"), QStringLiteral("G"),  QStringLiteral("G#"),
                                   QStringLiteral("A"),  QStringLiteral("A#"), QStringLiteral("B")};
    // Out-of-range limits are clamped: -3 gives "C", 9 gives "A" and 14 gives "B".
    return notes[std::clamp(lowerLimit, 0, 11)];
}

void SensorEdgeLinks::linkMicrophoneConnection() {
    // Without buffers nothing changes at all, not even the maps.
    if (!buffers_) return;
    const BufView<std::int16_t> links = buffers_->neuronMicrophoneBufView();
    // Every neuron's microphone link cell is reset to -1 first, so only targets of edges that
    // still exist end up linked.
    links.fillRange(0, std::min(n_, links.length()), -1);

    // The microphone node stands at canvas position engine index + 2; with a shorter node list, no
    // edge is linked.
    const NodePtr microphone = canvas_.nodes.size() > EngineIndex::microphone + 2
                                   ? canvas_.nodes[EngineIndex::microphone + 2]
                                   : nullptr;
    if (!microphone) return;
    const std::vector<EdgePtr> edges = canvas_.edges;
    for (const EdgePtr& edge : edges) {
        if (!edge || edge->from != microphone->key) continue;
        // An exception for one edge is logged and the loop goes on to the next edge. Cells already
        // written for that edge keep their new values.
        try {
            // The target's engine index: where the engine looks for its cells.
            const int index = engineIndexOf(edge->to);
            if (index < 0 || index >= n_) continue;
            const QString key = edge->connectionKey();
            // 50 marks this target as fed by the microphone.
            links.set(index, 50);

            const auto typeIt = document_.mapMicrophoneTypeNeuron.find(key);
            // With no stored entry, the mode is tone. A stored entry is read as a number and
            // truncated, and an entry that is not a number gives 0, which is frequency mode.
            const int mode = typeIt == document_.mapMicrophoneTypeNeuron.end()
                                 ? int{toneMode}
                                 : NetworkUpload::toCell(std::trunc(NetworkUpload::readNumber(typeIt->second).value_or(0)));
            buffers_->microphoneTypeBufView().set(index, static_cast<std::int16_t>(mode));

            const BufView<std::int16_t> low = buffers_->microphoneMinLimitBufView();
            const BufView<std::int16_t> high = buffers_->microphoneMaxLimitBufView();
            const auto limitIt = document_.mapMicrophoneLimitNeuron.find(key);
            if (limitIt != document_.mapMicrophoneLimitNeuron.end()) {
                // The two parts are written in order. If the low part is not a number, neither
                // cell changes; "7_@_x" writes 7 to the low cell and keeps the high cell.
                const QStringList parts = limitIt->second.toString().split(kLimitSeparator);
                const BufView<std::int16_t> targets[] = {low, high};
                for (int part = 0; part < 2; ++part) {
                    const auto value = part < parts.size() ? NetworkUpload::readNumber(parts[part]) : std::nullopt;
                    if (!value) break;  // this part and the ones after it stay as they were
                    targets[part].set(index, NetworkUpload::toCell(std::trunc(*value)));
                }
            } else {
                // Defaults when no limits are stored: tone 0..0, volume 800..2000, and frequency
                // or any other mode 400..800. These are then stored as text in both the document
                // map and the canvas map.
                const auto [lower, upper] = mode == toneMode     ? std::pair{0, 0}
                                            : mode == volumeMode ? std::pair{800, 2000}
                                                                 : std::pair{400, 800};
                low.set(index, static_cast<std::int16_t>(lower));
                high.set(index, static_cast<std::int16_t>(upper));
                document_.mapMicrophoneLimitNeuron.insert_or_assign(key, limitsText(low[index], high[index]));
                canvas_.mapMicrophoneLimitNeuron()->insert_or_assign(key, limitsText(low[index], high[index]));
            }

            // A tone-mode edge is labelled with the note of its low cell, for example "A" for 9,
            // or "C" under the default limits.
            edge->label = mode == toneMode     ? noteName(low[index])
                          : mode == volumeMode ? QStringLiteral("Volume")
                                               : QStringLiteral("Frequency");
            // The canvas copies are changed in place through their pointers, not replaced.
            canvas_.mapMicrophoneTypeNeuron()->insert_or_assign(key, mode);
            canvas_.mapMicrophoneLimitNeuron()->insert_or_assign(key, limitsText(low[index], high[index]));
            canvas_.mapMicrophoneNeuron()->insert_or_assign(key, static_cast<int>(links[index]));
        } catch (const std::exception& error) {
            // The log line names the connection and the error text.
            qDebug().noquote() << QStringLiteral("linkMicrophoneConnection: ") + edge->connectionKey() +
                                      QStringLiteral(" skipped: ") + QString::fromUtf8(error.what());
        }
    }
}

void SensorEdgeLinks::_updateLedColor(const QString& hex, const QString& brightnessText) {
    // An edge is used only when one is both selected and flagged as selected. Without one, the
    // card still takes the typed text and the mask step and the rebuild still run.
    const EdgePtr edge = canvas_.isEdgeSelected ? canvas_.selectedEdge : nullptr;
    QColor colour;
    if (edge) {
        // Exactly six hexadecimal digits, with no leading '#'.
        static const QRegularExpression sixDigits(QStringLiteral("^[0-9A-Fa-f]{6}$"));
        if (!sixDigits.match(hex).hasMatch()) {
            throw FormatError(("not a colour of six hexadecimal digits: " + hex).toStdString());
        }
        // The alpha is forced opaque, so "FF8000" gives red 255, green 128 and blue 0.
        colour = QColor::fromRgb(QRgb(0xFF000000u | hex.toUInt(nullptr, 16)));
    }
    // The card is updated only after the digits pass, so a bad colour on a selected edge leaves
    // the card unchanged.
    cards_.ledHex = hex;
    cards_.ledBrightness = brightnessText;
    if (edge) {
        // Brightness text that is not a number counts as 1, and any value is kept within 0.01..1.
        const double brightness = std::clamp(NetworkUpload::readNumber(brightnessText).value_or(1.0), 0.01, 1.0);
        const QString prefix = edge->from.text() + QLatin1Char('_');
        const std::pair<int, int> channels[] = {{EngineIndex::redLed, colour.red()},
                                                {EngineIndex::greenLed, colour.green()},
                                                {EngineIndex::blueLed, colour.blue()}};
        for (const auto& [led, channel] : channels) {
            // Each entry is keyed "<source key>_<channel node key>" and holds channel / 255 * 100
            // * brightness; red 255 at brightness 0.5 gives 50.
            document_.mapLedNeuron.insert_or_assign(prefix + keyTextAt(led), channel / 255.0 * 100.0 * brightness);
        }

        const int target = engineIndexOf(edge->to);
        // Only an edge whose target's engine index lies from lights to blueLed gets the colour,
        // the stored hex and the brightness; the channel entries above are written for any
        // selected edge.
        if (target >= EngineIndex::lights && target <= EngineIndex::blueLed) {
            const QString connection = edge->connectionKey();
            document_.mapLedHex.insert_or_assign(connection, hex);
            document_.mapLedBrightness.insert_or_assign(connection, brightnessText);
            QColor shown = colour;
            // The drawn alpha is the brightness but never below 0.1, while the strength is
            // brightness * 100 but at least 1: brightness 0.3 gives strength 30.
            shown.setAlphaF(static_cast<float>(std::max(brightness, 0.1)));
            edge->color = shown;
            edge->isLedEdge = true;
            edge->connectionStrength = std::max(brightness * 100.0, 1.0);
        }

        // The drawn synapses of this link show its strength.
        if (canvas_.syntheticNeurons) {
            const SyntheticNeuronList& neurons = *canvas_.syntheticNeurons;
            // These are positions in the drawn-neuron list, not engine indices.
            const int source = drawnNeuronIndex(neurons, edge->from);
            const int drawnTarget = drawnNeuronIndex(neurons, edge->to);
            if (source >= 0 && drawnTarget >= 0) {
                for (Dendrite& dendrite : neurons[drawnTarget]->dendrites) {
                    for (auto* level : {&dendrite.sinapseFirstLevel, &dendrite.sinapseSecondLevel}) {
                        for (Sinapse& synapse : *level) {
                            // Each first- and second-level synapse from the source onto the target
                            // gets half the edge's strength, so strength 30 gives weight 15. For a
                            // target that is not an LED, this uses the strength the edge already
                            // had.
                            if (synapse.sourceIndex == source) synapse.weight = edge->connectionStrength / 2.0;
                        }
                    }
                }
            }
        }
    }
    // The mask is written after the colour on every call, even when no edge is selected.
    _updateLedAddress();
}

void SensorEdgeLinks::_updateLedAddress() {
    const EdgePtr edge = canvas_.isEdgeSelected ? canvas_.selectedEdge : nullptr;
    if (edge) {
        const QString prefix = edge->from.text() + QLatin1Char('_');
        for (int led : {EngineIndex::redLed, EngineIndex::greenLed, EngineIndex::blueLed}) {
            // All three channel entries take the same mask from the card.
            document_.mapLedNeuronPosition.insert_or_assign(prefix + keyTextAt(led), cards_.ledMask);
        }
    }
    // The rebuild callback is optional and runs whether or not an edge was selected.
    if (rebuild_) rebuild_();
}

}  // namespace lv
