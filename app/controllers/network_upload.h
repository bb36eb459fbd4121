#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

class EngineBuffers;
class EngineInputs;
class InfiniteCanvasController;

// Engine indices of the thirteen fixed robot neurons (node position - 2).
namespace EngineIndex {
constexpr int distanceSensor = 0;
constexpr int leftEye = 1;
constexpr int rightEye = 2;
constexpr int firstDriveMotor = 3;  // left and right forward, left and right backward
constexpr int lastDriveMotor = 6;
constexpr int microphone = 7;
constexpr int speaker = 8;
constexpr int lights = 9;
constexpr int redLed = 10;
constexpr int greenLed = 11;
constexpr int blueLed = 12;
constexpr int fixedCount = 13;
}  // namespace EngineIndex

// A neuron's Izhikevich parameters and constant input current.
struct NeuronPreset {
    double a, b, c, d, i;
    bool operator==(const NeuronPreset&) const = default;
};

// Engine index of the node with this key (node position - 2); below 0 when
// the canvas has no such node.
int engineIndexOf(const InfiniteCanvasController& canvas, const NodeKey& key);
// Key text of the neuron at this engine index; empty when there is none.
QString engineKeyText(const InfiniteCanvasController& canvas, int engineIndex);

// The engine slot of a neuron's own cells (its sensor ranges, its camera
// area): -1 when it has no behaviour entry, or is not on the canvas. Never a
// place among the `neuronTypes` keys: a brain's behaviour map need not list
// the robot's neurons first (the examples list only their own).
int neuronCellSlot(const InfiniteCanvasController& canvas, const StringMap& neuronTypes, const NodePtr& node);

// The first canvas node with this key; throws std::out_of_range "Neuron not
// found: " + the key's text when the canvas has none.
NodePtr findNeuronByKey(const InfiniteCanvasController& canvas, const NodeKey& key);
// The same look-up, none when the canvas has no such node.
NodePtr findNeuronByKeySafe(const InfiniteCanvasController& canvas, const NodeKey& key);

// Carries the drawn brain (the page's per-neuron and per-connection maps)
// into the flat buffers the engine reads: type codes, behaviour presets, the
// connectome and every sensor and actuator link cell. Everything runs on the
// UI thread while the engine thread may read the same cells. A value that
// cannot be read as a number counts as 0, and every value bound for a 16-bit
// cell is first brought into that cell's range, so a bad entry never stops a
// pass half-written.
class NetworkUpload {
public:
    // `neuronSize` is N, the neuron count the cells are laid out for.
    NetworkUpload(DocumentFields& document, EngineFields& engine, const CardFields& cards, TextFields& text,
                  const AnyMap& mapSensoryNeuron, const InfiniteCanvasController& canvas, EngineBuffers& buffers,
                  EngineInputs& inputs, int neuronSize);

    // Clears the behaviours, styles and design values, makes the delay,
    // rhythm and counting lists N entries of -1 and gives each fixed neuron
    // on the canvas the "Quiet" "Excitatory" defaults. Needs no engine.
    static void initNeuronType(DocumentFields& document, EngineFields& engine, const InfiniteCanvasController& canvas,
                               int neuronSize);

    // The full pass: views over the whole capacity, then every neuron's type
    // code and preset and every cell of its row. `viewsRecreated` runs once the
    // views are new (the page re-attaches the input writer there).
    void populateMatrix(const std::function<void()>& viewsRecreated = {});
    // The motor-contact cells that have an entry, again.
    void populateMotorMatrix();

    // Steps of a fresh run between the engine binding and the full pass:
    // every neuron's design values (or the defaults) and input current 5,
    // the microphone link of each neuron, and the delays.
    void writeDesignParameters();
    void writeMicrophoneLinks();
    void writeDelays();

    // Writes one cell of a connection buffer in place while editing: kind
    // "motor", "speaker", "connectome" or one containing "led". Nothing is
    // written (and nothing reported) for nodes off the canvas or outside N.
    void updateLiveConnectionBuffer(const NodePtr& source, const NodePtr& target, const QString& kind, double weight);

    // ---- The rules the cells follow, shared with the edge operations.
    // -1 for an "Inhibitory" style, else +1 (also without an entry).
    static int styleSign(const StringMap& styles, const QString& keyText);
    // 1000 for "Inhibitory" plus 0 for "Remote Control", "Motion" and "Aux
    // Motor", the behaviour's index for the other seven, -1 for an unknown name.
    static int typeCode(const QStringList& behaviours, const std::optional<QString>& behaviour, int styleSign);
    // The behaviour's a, b, c, d and i; "Custom" and unknown names take the
    // neuron's design values or 0.02, 0.2, -65, 8 and input 5.
    NeuronPreset presetFor(const QString& behaviour, const QString& keyText) const;
    // The fixed preset of a behaviour; none for "Custom" and unknown names.
    static std::optional<NeuronPreset> behaviourPreset(const QString& behaviour);
    // The neuron's own design values, each else 0.02, 0.2, -65 or 8, with input 5.
    static NeuronPreset designPreset(const DocumentFields& document, const QString& keyText);
    // floor(sign x |w|): the stored weight's own sign is ignored.
    static double signedWeight(int sign, double weight);
    // A stored value as a number: numbers and numeric texts; none otherwise.
    static std::optional<double> readNumber(const QVariant& value);
    // Into the 16-bit cell's range; NaN gives 0.
    static std::int16_t toCell(double value);
    // A mask of "0"/"1" digits as a number: "" gives 0, anything else that is
    // not base 2 gives 0 too.
    static std::int16_t ledMaskCell(const QVariant& mask);

private:
    QString keyTextAt(int engineIndex) const { return engineKeyText(canvas_, engineIndex); }
    static double designValue(const AnyMap& map, const QString& keyText, double fallback);
    void indexKeys();
    void indexConnections();
    void writeRow(int source, int sign, bool auxMotor, QString& console);
    void writeDistanceLimits(int target, const QString& connection);
    void requireViews() const;

    DocumentFields& document_;
    EngineFields& engine_;
    const CardFields& cards_;
    TextFields& text_;
    const AnyMap& mapSensoryNeuron_;
    const InfiniteCanvasController& canvas_;
    EngineBuffers& buffers_;
    EngineInputs& inputs_;
    const int n_;

    // The pass in progress: every neuron's key text, and each connection map's
    // entries by source row as (target, value). Looking every pair of neurons
    // up by its key text would build and hash n x n texts per map.
    enum ConnectionMap { sensoryMap, contactsMap, distanceMap, speakerMap, ledMap, microphoneMap, connectomeMap, mapCount };
    using RowEntries = std::vector<std::vector<std::pair<int, const QVariant*>>>;
    QStringList keys_;
    std::vector<QString> indexText_;  // each engine index as console text
    QHash<QString, std::vector<int>> keyIndex_;
    std::array<RowEntries, mapCount> rows_;
    RowEntries entriesByRow(const AnyMap& map) const;
};

}  // namespace lv
