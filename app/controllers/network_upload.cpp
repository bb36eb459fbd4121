/*
 * Uploads the page's brain into the engine buffers. populateMatrix rebinds the views for n_
 * neurons and checks their lengths. For each neuron it then writes the type code, the
 * behaviour-specific cell, the a, b, c, d parameters and the input current, and writeRow fills
 * that neuron's row of every n×n matrix from the per-connection maps. indexConnections prepares
 * those rows ahead, so no cell needs a map lookup, and the console text for all neurons and
 * weights goes out in one write at the end. The smaller writers redo a single part, and
 * updateLiveConnectionBuffer writes one cell during an edit. A node's engine index is its canvas
 * position minus two.
 */
#include "app/controllers/network_upload.h"

#include <QDebug>
#include <QHash>
#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/state/engine_inputs.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

const QString kInhibitory = QStringLiteral("Inhibitory");
const QString kAuxMotor = QStringLiteral("Aux Motor");
// Separates the lower and upper parts of a stored limit text.
const QString kLimitSeparator = QStringLiteral("_@_");

// Behaviour indices in the page's behaviour list.
constexpr int kDelay = 6;
constexpr int kRemoteControl = 7;
constexpr int kMotion = 8;
constexpr int kAuxMotorIndex = 9;

// Each behaviour name maps to a, b, c, d and the input current, in that order. The names must
// match the stored behaviour texts exactly, spelling included.
const OrderedMap<QString, NeuronPreset>& presets() {
    static const OrderedMap<QString, NeuronPreset> table{
        {QStringLiteral("Quiet"), {0.02, 0.1, -65, 2, 0}},
        {QStringLiteral("Occassionally active"), {0.02, 0.17, -65, 2, 5}},
        {QStringLiteral("Highly active"), {0.02, 0.24, -65, 2, 15}},
        {QStringLiteral("Generates bursts"), {0.02, 0.17, -20, 2, 5}},
        {QStringLiteral("Bursts when activated"), {0.02, 0.1, -37, 2, 0}},
        {QStringLiteral("Delay"), {0.02, 0.1, -37, 2, 0}},
        {QStringLiteral("Remote Control"), {0.02, 0.1, -65, 2, 0}},
        {QStringLiteral("Motion"), {0.02, 0.1, -65, 2, 0}},
        {QStringLiteral("Aux Motor"), {0.02, 0.1, -65, 2, 0}},
    };
    return table;
}

// Points into the map, or null for a missing key; the pointer holds only while the map is
// unchanged.
template <class Map>
const QVariant* entry(const Map& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// A missing text prints as "null" in the console line.
QString orNull(const QString* text) { return text ? *text : QStringLiteral("null"); }

// One console line onto the others, a newline between each two.
template <class... Pieces>
void appendLine(QString& lines, const Pieces&... pieces) {
    // The fold appends every piece in order.
    if (!lines.isEmpty()) lines += QLatin1Char('\n');
    (lines += ... += pieces);
}

// The text of a maximal brain's upload runs to a megabyte. Each upload
// building it in fresh memory pays for the pages again (the allocator hands
// blocks that large straight back to the system), so the text is built in one
// buffer that keeps its room from upload to upload.
QString& consoleBuffer(qsizetype room) {
    // One buffer per thread: resize(0) keeps its capacity, and reserve grows it when needed. The
    // next call on the same thread empties it, so its text must be written out before then.
    thread_local QString buffer;
    buffer.resize(0);
    buffer.reserve(room);
    return buffer;
}

// The text QString::number gives a weight cell. Cells hold whole numbers, and
// below a million its shortest form is the plain integer, which is cheap to
// write; anything else takes the general road.
void appendCellText(QString& lines, double cell) {
    // QString::number uses six significant digits, so a million already prints as "1e+06". Only
    // smaller whole cells take the integer path, which gives the same text. Example: 42.0 gives
    // "42", while 1.5 and 2e6 go to QString::number.
    if (std::abs(cell) < 1e6 && cell == std::trunc(cell)) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int>(cell)).ptr;
        lines += QLatin1String(digits, end - digits);
        return;
    }
    lines += QString::number(cell);
}

// One message for the whole text, as qDebug() would write it, without the
// copy a debug stream makes of half a megabyte on every upload.
void writeConsole(const QString& text) {
    // Nothing is written when the text is empty or the default category has debug output off.
    if (text.isEmpty() || !QLoggingCategory::defaultCategory()->isDebugEnabled()) return;
    qt_message_output(QtDebugMsg, QMessageLogContext(nullptr, 0, nullptr, "default"), text);
}

// Both limits of a "lower_@_upper" text as whole numbers, or none.
std::optional<std::pair<int, int>> wholeLimits(const QString& text) {
    // Only the first two parts count; extra parts are ignored. Example: "3_@_9" gives (3, 9),
    // while "3_@_x" and "5" give none.
    const QStringList parts = text.split(kLimitSeparator);
    if (parts.size() < 2) return std::nullopt;
    bool lowOk = false, highOk = false;
    const int low = parts[0].trimmed().toInt(&lowOk);
    const int high = parts[1].trimmed().toInt(&highOk);
    if (!lowOk || !highOk) return std::nullopt;
    return std::pair{low, high};
}

}  // namespace

// Canvas node 2 is engine neuron 0.
int engineIndexOf(const InfiniteCanvasController& canvas, const NodeKey& key) {
    return canvas.nodes.indexOf(key) - 2;
}

QString engineKeyText(const InfiniteCanvasController& canvas, int engineIndex) {
    const std::size_t position = static_cast<std::size_t>(engineIndex) + 2;
    // An index below zero or past the canvas gives an empty key.
    return engineIndex >= 0 && position < canvas.nodes.size() ? canvas.nodes[position]->id() : QString();
}

int neuronCellSlot(const InfiniteCanvasController& canvas, const StringMap& neuronTypes, const NodePtr& node) {
    // The result is -1 for a null node or one without a behaviour entry, and any lower engine
    // index also becomes -1.
    if (!node || !neuronTypes.contains(node->id())) return -1;
    return std::max(engineIndexOf(canvas, node->key), -1);
}

NodePtr findNeuronByKeySafe(const InfiniteCanvasController& canvas, const NodeKey& key) {
    return canvas.nodes.find(key);
}

NodePtr findNeuronByKey(const InfiniteCanvasController& canvas, const NodeKey& key) {
    NodePtr node = canvas.nodes.find(key);
    // Unlike the safe lookup, a missing key throws out_of_range naming the key.
    if (!node) throw std::out_of_range(("Neuron not found: " + key.text()).toStdString());
    return node;
}

NetworkUpload::NetworkUpload(DocumentFields& document, EngineFields& engine, const CardFields& cards,
                             TextFields& text, const AnyMap& mapSensoryNeuron,
                             const InfiniteCanvasController& canvas, EngineBuffers& buffers, EngineInputs& inputs,
                             int neuronSize)
    : document_(document),
      engine_(engine),
      cards_(cards),
      text_(text),
      mapSensoryNeuron_(mapSensoryNeuron),
      canvas_(canvas),
      buffers_(buffers),
      inputs_(inputs),
      n_(neuronSize) {}

void NetworkUpload::initNeuronType(DocumentFields& document, EngineFields& engine,
                                   const InfiniteCanvasController& canvas, int neuronSize) {
    // The canvas controller holds the same behaviour map: clear it in place.
    document.neuronTypes->clear();
    document.neuronStyles.clear();
    document.aDesignArray.clear();
    document.bDesignArray.clear();
    document.cDesignArray.clear();
    document.dDesignArray.clear();
    const std::size_t count = static_cast<std::size_t>(std::max(neuronSize, 0));
    // Every neuron's delay, rhythm and count entry restarts at -1; a negative size leaves the
    // lists empty.
    engine.mapDelayNeuronList.assign(count, -1);
    engine.mapRhytmicNeuronList.assign(count, -1);
    engine.mapCountingNeuronList.assign(count, -1);
    // Only the fixed neurons get default behaviour, style and parameters, and the loop stops early
    // on a canvas with fewer nodes. Other neurons are left with no entries.
    for (int index = 0; index < EngineIndex::fixedCount; ++index) {
        const std::size_t position = static_cast<std::size_t>(index) + 2;
        if (position >= canvas.nodes.size()) break;
        const QString key = canvas.nodes[position]->id();
        document.neuronTypes->insert_or_assign(key, QStringLiteral("Quiet"));
        document.neuronStyles.insert_or_assign(key, QStringLiteral("Excitatory"));
        document.aDesignArray.insert_or_assign(key, 0.02);
        document.bDesignArray.insert_or_assign(key, 0.1);
        document.cDesignArray.insert_or_assign(key, -65);
        document.dDesignArray.insert_or_assign(key, 2);
    }
}

int NetworkUpload::styleSign(const StringMap& styles, const QString& keyText) {
    const auto it = styles.find(keyText);
    // A neuron with no style counts as excitatory.
    return it != styles.end() && it->second == kInhibitory ? -1 : 1;
}

int NetworkUpload::typeCode(const QStringList& behaviours, const std::optional<QString>& behaviour, int styleSign) {
    // Inhibitory neurons add 1000. Remote Control, Motion and Aux Motor code as the offset alone.
    // Example: an inhibitory Delay gives 1006, an excitatory Motion gives 0, and an unknown or
    // absent behaviour gives the offset minus one.
    const int offset = styleSign < 0 ? 1000 : 0;
    const int index = behaviour ? static_cast<int>(behaviours.indexOf(*behaviour)) : -1;
    if (index == kRemoteControl || index == kMotion || index == kAuxMotorIndex) return offset;
    return offset + index;
}

double NetworkUpload::signedWeight(int sign, double weight) {
    // Flooring comes after the sign. Example: weight 2.5 gives 2 when excitatory and -3 when
    // inhibitory.
    const double cell = std::floor(sign * std::abs(weight));
    return cell == 0.0 ? 0.0 : cell;  // never -0.0
}

std::optional<double> NetworkUpload::readNumber(const QVariant& value) {
    bool ok = false;
    double number = 0.0;
    switch (value.typeId()) {
    case QMetaType::QString:
        number = value.toString().trimmed().toDouble(&ok);
        break;
    case QMetaType::Bool:
        return std::nullopt;
    default:
        number = value.toDouble(&ok);
    }
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::int16_t NetworkUpload::toCell(double value) {
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<std::int16_t>::min();
    constexpr double high = std::numeric_limits<std::int16_t>::max();
    // NaN gives 0; otherwise the value is clamped to -32768..32767 and the cast drops the
    // fraction. Example: 40000 gives 32767, -1.7 gives -1.
    return static_cast<std::int16_t>(std::clamp(value, low, high));
}

std::int16_t NetworkUpload::ledMaskCell(const QVariant& mask) {
    const QString text = mask.toString().trimmed();
    if (text.isEmpty()) return 0;
    bool ok = false;
    // The mask is read as binary. Example: "101" gives 5. Empty or non-binary text gives 0, and
    // larger values clamp to the 16-bit range.
    const qlonglong value = text.toLongLong(&ok, 2);
    return ok ? toCell(static_cast<double>(value)) : 0;
}

double NetworkUpload::designValue(const AnyMap& map, const QString& keyText, double fallback) {
    const QVariant* value = entry(map, keyText);
    // Only a missing key takes the fallback; an entry present but unreadable gives 0.
    if (!value) return fallback;
    return readNumber(*value).value_or(0.0);
}

NeuronPreset NetworkUpload::designPreset(const DocumentFields& document, const QString& keyText) {
    // The input current is always 5.
    return {designValue(document.aDesignArray, keyText, 0.02), designValue(document.bDesignArray, keyText, 0.2),
            designValue(document.cDesignArray, keyText, -65.0), designValue(document.dDesignArray, keyText, 8.0),
            5.0};
}

std::optional<NeuronPreset> NetworkUpload::behaviourPreset(const QString& behaviour) {
    const auto it = presets().find(behaviour);
    return it == presets().end() ? std::nullopt : std::optional<NeuronPreset>(it->second);
}

NeuronPreset NetworkUpload::presetFor(const QString& behaviour, const QString& keyText) const {
    // A named behaviour takes its table preset even when the key has design values. Otherwise c
    // and d are rounded to the whole numbers their cells hold.
    if (const auto it = presets().find(behaviour); it != presets().end()) return it->second;
    NeuronPreset preset = designPreset(document_, keyText);
    preset.c = std::round(preset.c);
    preset.d = std::round(preset.d);
    return preset;
}

void NetworkUpload::requireViews() const {
    EngineBuffers::requireCapacity(n_);
    // Each matrix view needs n × n cells.
    const int cells = n_ * n_;
    // These two keep the length of the last binding; a shorter one would stop
    // the pass half-way, so it is refused before anything is written.
    if (buffers_.visPrefsBufView().length() < cells || buffers_.neuronLedPositionBufView().length() < cells) {
        throw std::out_of_range("the engine views were bound for fewer than " + std::to_string(n_) + " neurons");
    }
}

void NetworkUpload::populateMatrix(const std::function<void()>& viewsRecreated) {
    // The batch object lives until the pass returns, so every write below falls inside it.
    const EngineBuffers::SettingsBatch batch(buffers_);
    buffers_.recreateBufferViews(n_);
    // The caller hears of the new views before any length check or write.
    if (viewsRecreated) viewsRecreated();
    requireViews();

    // Types start at 0 and LED cells at -1, so a neuron without a behaviour keeps those values.
    buffers_.mapNeuronTypeBufView().fill(0);
    if (!buffers_.neuronLedBufView().isEmpty()) buffers_.neuronLedBufView().fill(-1);
    if (!buffers_.neuronLedPositionBufView().isEmpty()) buffers_.neuronLedPositionBufView().fill(-1);

    const auto listEntry = [](const std::vector<int>& list, int index) {
        // A neuron past the end of its list reads -1.
        return index < static_cast<int>(list.size()) ? list[index] : -1;
    };
    // keys_ and the row entries must be rebuilt before the loop reads them.
    indexConnections();
    // The console lines go out in one write: one per neuron and one per weight
    // would be thousands of writes for a large brain. A weight line runs to
    // about a hundred characters; the text is sized for it up front, since
    // growing half a megabyte step by step copies it over and over.
    QString& console = consoleBuffer(128 * (n_ + static_cast<qsizetype>(document_.mapConnectome.size())));
    for (int l = 0; l < n_; ++l) {
        const QString& key = keys_[l];
        const auto typeIt = document_.neuronTypes->find(key);
        const QString* behaviour = typeIt == document_.neuronTypes->end() ? nullptr : &typeIt->second;
        const auto styleIt = document_.neuronStyles.find(key);
        const QString* style = styleIt == document_.neuronStyles.end() ? nullptr : &styleIt->second;
        const int sign = styleSign(document_.neuronStyles, key);
        appendLine(console, QLatin1String("POP_MTX["), QString::number(l), QLatin1String("]: id="), key,
                   QLatin1String(" type="), orNull(behaviour), QLatin1String(" style="), orNull(style),
                   QLatin1String(" sign="), QString::number(sign), QLatin1String(" inhibitor="),
                   QString::number(sign < 0 ? 1000 : 0));

        // With a single neuron, or a neuron with no behaviour entry, the type, behaviour cells,
        // parameters and current are left as they are.
        if (n_ > 1 && behaviour) {
            buffers_.mapNeuronTypeBufView().set(l, static_cast<std::int16_t>(
                                                       typeCode(cards_.neuronBehaviourTypes, *behaviour, sign)));
            // Delay reads the delay list, Motion the rhythm list and Aux Motor the count list;
            // other behaviours write none of the three.
            const int index = static_cast<int>(cards_.neuronBehaviourTypes.indexOf(*behaviour));
            if (index == kDelay) {
                buffers_.mapDelayNeuronBufView().set(l, toCell(listEntry(engine_.mapDelayNeuronList, l)));
            } else if (index == kMotion) {
                buffers_.mapRhytmicNeuronBufView().set(l, toCell(listEntry(engine_.mapRhytmicNeuronList, l)));
            } else if (index == kAuxMotorIndex) {
                buffers_.mapCountingNeuronBufView().set(l, toCell(listEntry(engine_.mapCountingNeuronList, l)));
            }
            const NeuronPreset preset = presetFor(*behaviour, key);
            buffers_.aBufView().set(l, preset.a);
            buffers_.bBufView().set(l, preset.b);
            buffers_.cBufView().set(l, toCell(preset.c));
            buffers_.dBufView().set(l, toCell(preset.d));
            inputs_.setCurrent(l, preset.i);
        }
        // Every neuron's row is written, whether or not it has a behaviour.
        writeRow(l, sign, behaviour && *behaviour == kAuxMotor, console);
    }
    writeConsole(console);
    // A run keeps its own copy of the weights and reads them again only now.
    buffers_.connectomeWritten();
}

void NetworkUpload::indexKeys() {
    keys_.clear();
    keyIndex_.clear();
    indexText_.clear();
    // keyIndex_ keeps every engine index that shares a key text, so duplicate keys each get their
    // own row. indexText_ holds the decimal indices the console lines reuse.
    for (int l = 0; l < n_; ++l) {
        indexText_.push_back(QString::number(l));
        keys_ << keyTextAt(l);
        keyIndex_[keys_.back()].push_back(l);
    }
}

NetworkUpload::RowEntries NetworkUpload::entriesByRow(const AnyMap& map) const {
    RowEntries rows(static_cast<std::size_t>(n_));
    for (const auto& [connection, value] : map) {
        // A connection's key is the source's key text, "_", the target's; try every
        // "_" so that key texts holding one still pair up exactly as a lookup would.
        for (qsizetype at = connection.indexOf(QLatin1Char('_')); at >= 0;
             at = connection.indexOf(QLatin1Char('_'), at + 1)) {
            const auto sources = keyIndex_.constFind(connection.left(at));
            // A connection whose key texts match no neuron is dropped.
            if (sources == keyIndex_.cend()) continue;
            const auto targets = keyIndex_.constFind(connection.mid(at + 1));
            if (targets == keyIndex_.cend()) continue;
            for (int l : *sources)
                for (int m : *targets) rows[static_cast<std::size_t>(l)].emplace_back(m, &value);
        }
    }
    return rows;
}

void NetworkUpload::indexConnections() {
    indexKeys();
    // All seven maps are indexed again on each pass, since any of them may have changed.
    rows_[sensoryMap] = entriesByRow(mapSensoryNeuron_);
    rows_[contactsMap] = entriesByRow(document_.mapContactsNeuron);
    rows_[distanceMap] = entriesByRow(document_.mapDistanceNeuron);
    rows_[speakerMap] = entriesByRow(document_.mapSpeakerNeuron);
    rows_[ledMap] = entriesByRow(document_.mapLedNeuron);
    rows_[microphoneMap] = entriesByRow(document_.mapMicrophoneNeuron);
    rows_[connectomeMap] = entriesByRow(document_.mapConnectome);
}

void NetworkUpload::writeRow(int l, int sign, bool auxMotor, QString& console) {
    const EngineBuffers& b = buffers_;
    const QString prefix = keys_[l] + QLatin1Char('_');
    // The LED position mask comes from this neuron's connection to the red LED. It is written into
    // every cell of the row, and the row gets -1 when there is no entry.
    const QVariant* mask = entry(document_.mapLedNeuronPosition, prefix + keyTextAt(EngineIndex::redLed));
    const std::int16_t maskCell = mask ? ledMaskCell(*mask) : std::int16_t{-1};
    // An unreadable value counts as 0, while roundedOr gives -1 for a missing one.
    const auto number = [](const QVariant* value) { return readNumber(*value).value_or(0.0); };
    const auto roundedOr = [&](const QVariant* value) {
        return value ? toCell(std::round(number(value))) : std::int16_t{-1};
    };
    static const QString keyPart = QStringLiteral(" key="), bufPart = QStringLiteral(" buf=");
    // The line pieces that do not depend on the target are built once per row.
    const QString lineHead = QStringLiteral("POP_MTX_CONN: from=") + indexText_[static_cast<std::size_t>(l)] +
                             QStringLiteral(" to=");
    const QString signPart = QStringLiteral(" sign=") + QString::number(sign) + QStringLiteral(" raw=");
    std::array<std::vector<const QVariant*>, mapCount> at;
    for (std::size_t map = 0; map < mapCount; ++map) {
        at[map].assign(static_cast<std::size_t>(n_), nullptr);
        // Each map's entries are spread over a dense column array; a later entry for the same
        // column overwrites an earlier one.
        for (const auto& [m, value] : rows_[map][static_cast<std::size_t>(l)]) at[map][static_cast<std::size_t>(m)] = value;
    }

    for (int m = 0; m < n_; ++m) {
        const int k = l * n_ + m;
        const std::size_t cellOf = static_cast<std::size_t>(m);

        const QVariant* visual = at[sensoryMap][cellOf];
        const std::optional<int> target = visual ? canvas_.visualTargetIndexAt(*visual) : std::nullopt;
        // A missing or unresolved visual target is written as -1.
        b.visPrefsBufView().set(k, toCell(target.value_or(-1)));

        const QVariant* contact = at[contactsMap][cellOf];
        const bool driveMotor = m >= EngineIndex::firstDriveMotor && m <= EngineIndex::lastDriveMotor;
        // An Aux Motor neuron never drives the drive motors: those contact cells stay 0.
        b.neuronContactsBufView().set(k, contact && !(auxMotor && driveMotor) ? signedWeight(sign, number(contact))
                                                                               : 0.0);

        const QVariant* distance = at[distanceMap][cellOf];
        // A distance is floored; a missing one is -1.
        b.neuronDistanceBufView().set(k, distance ? toCell(std::floor(number(distance))) : std::int16_t{-1});
        // Only the distance sensor's row sets limits, once for each target column.
        if (l == EngineIndex::distanceSensor) writeDistanceLimits(m, prefix + keys_[m]);

        b.neuronSpeakerBufView().set(k, roundedOr(at[speakerMap][cellOf]));
        b.neuronLedBufView().set(k, roundedOr(at[ledMap][cellOf]));
        b.neuronLedPositionBufView().set(k, maskCell);
        b.neuronMicrophoneBufView().set(k, roundedOr(at[microphoneMap][cellOf]));

        const QVariant* weight = at[connectomeMap][cellOf];
        const double cell = weight ? signedWeight(sign, number(weight)) : 0.0;
        b.connectomeBufView().set(k, cell);
        // Only present weights get a console line, showing the stored text and the cell written.
        if (weight) {
            appendLine(console, lineHead, indexText_[static_cast<std::size_t>(m)], keyPart, prefix, keys_[m], signPart,
                       weight->toString(), bufPart);
            appendCellText(console, cell);
        }
    }
}

void NetworkUpload::writeDistanceLimits(int target, const QString& connection) {
    // Indexed by the target's engine index: where the engine looks for them.
    const BufView<std::int16_t> low = buffers_.distanceMinLimitBufView();
    const BufView<std::int16_t> high = buffers_.distanceMaxLimitBufView();
    // A target past either limit view is skipped.
    if (target >= low.length() || target >= high.length()) return;
    const QVariant* limits = entry(document_.mapDistanceLimitNeuron, connection);
    // A missing entry writes the defaults 1 and 8 and shows them. The text fields are overwritten
    // on every call, so they end up showing the last target written.
    if (!limits) {
        low.set(target, 1);
        high.set(target, 8);
        text_.tecDistanceMin.setText(QStringLiteral("1"));
        text_.tecDistanceMax.setText(QStringLiteral("8"));
        return;
    }
    const QString text = limits->toString();
    const auto parsed = wholeLimits(text);
    if (!parsed) return;  // an unreadable entry leaves the target's limits as they are
    low.set(target, toCell(parsed->first));
    high.set(target, toCell(parsed->second));
    const QStringList parts = text.split(kLimitSeparator);
    // The fields show the untrimmed parts, while the cells hold the parsed numbers.
    text_.tecDistanceMin.setText(parts[0]);
    text_.tecDistanceMax.setText(parts[1]);
}

void NetworkUpload::populateMotorMatrix() {
    const BufView<double> contacts = buffers_.neuronContactsBufView();
    // Nothing is written before the views are bound or when there are no neurons.
    if (contacts.isEmpty() || n_ <= 0) return;
    EngineBuffers::requireCapacity(n_);
    const EngineBuffers::SettingsBatch batch(buffers_);
    indexKeys();
    const RowEntries rows = entriesByRow(document_.mapContactsNeuron);
    for (int l = 0; l < n_; ++l) {
        const QString& key = keys_[l];
        const int sign = styleSign(document_.neuronStyles, key);
        const auto typeIt = document_.neuronTypes->find(key);
        const bool auxMotor = typeIt != document_.neuronTypes->end() && typeIt->second == kAuxMotor;
        // Only cells with a contact entry are written; all others keep their values. An unreadable
        // contact writes 0.
        for (const auto& [m, contact] : rows[static_cast<std::size_t>(l)]) {
            const bool driveMotor = m >= EngineIndex::firstDriveMotor && m <= EngineIndex::lastDriveMotor;
            contacts.set(l * n_ + m, auxMotor && driveMotor ? 0.0 : signedWeight(sign, readNumber(*contact).value_or(0.0)));
        }
    }
}

void NetworkUpload::writeDesignParameters() {
    const EngineBuffers::SettingsBatch batch(buffers_);
    // Every neuron takes its design values even when it has a named behaviour, unlike
    // populateMatrix, and every input current is reset to 5.
    for (int j = 0; j < n_; ++j) {
        const QString key = keyTextAt(j);
        buffers_.aBufView().set(j, designValue(document_.aDesignArray, key, 0.02));
        buffers_.bBufView().set(j, designValue(document_.bDesignArray, key, 0.2));
        buffers_.cBufView().set(j, toCell(std::round(designValue(document_.cDesignArray, key, -65.0))));
        buffers_.dBufView().set(j, toCell(std::round(designValue(document_.dDesignArray, key, 8.0))));
        inputs_.setCurrent(j, 5.0);
    }
}

void NetworkUpload::writeMicrophoneLinks() {
    const EngineBuffers::SettingsBatch batch(buffers_);
    const QString prefix = keyTextAt(EngineIndex::microphone) + QLatin1Char('_');
    for (int j = 0; j < n_; ++j) {
        const QVariant* link = entry(document_.mapMicrophoneNeuron, prefix + keyTextAt(j));
        // Cell j holds the link from the microphone neuron to neuron j, truncated toward zero
        // where writeRow rounds; a missing link is -1.
        buffers_.neuronMicrophoneBufView().set(
            j, link ? toCell(std::trunc(readNumber(*link).value_or(0.0))) : std::int16_t{-1});
    }
}

void NetworkUpload::writeDelays() {
    const EngineBuffers::SettingsBatch batch(buffers_);
    // Neurons past the end of the delay list are not written.
    const int count = std::min(n_, static_cast<int>(engine_.mapDelayNeuronList.size()));
    for (int j = 0; j < count; ++j) buffers_.mapDelayNeuronBufView().set(j, toCell(engine_.mapDelayNeuronList[j]));
}

void NetworkUpload::updateLiveConnectionBuffer(const NodePtr& source, const NodePtr& target, const QString& kind,
                                               double weight) {
    try {
        // An empty contacts view means no views are bound yet, so the edit is skipped.
        if (buffers_.neuronContactsBufView().isEmpty()) return;
        const int from = source ? engineIndexOf(canvas_, source->key) : -1;
        const int to = target ? engineIndexOf(canvas_, target->key) : -1;
        // A null endpoint or one outside the first n_ neurons is ignored.
        if (from < 0 || to < 0 || from >= n_ || to >= n_) return;
        const int sign = styleSign(document_.neuronStyles, source->id());
        // Example: from 3 to 5 with 20 neurons is cell 65.
        const int cell = from * n_ + to;
        // "motor", "speaker" and "connectome" must match exactly, while any kind containing "led"
        // writes the LED cell; any other kind writes nothing.
        if (kind == QLatin1String("motor")) {
            buffers_.neuronContactsBufView().set(cell, signedWeight(sign, weight));
        } else if (kind == QLatin1String("speaker")) {
            buffers_.neuronSpeakerBufView().set(cell, toCell(std::round(weight)));
        } else if (kind == QLatin1String("connectome")) {
            buffers_.connectomeBufView().set(cell, signedWeight(sign, weight));
            // A weight edit tells the buffers the connectome changed so a running engine reads it
            // again.
            buffers_.connectomeWritten();
        } else if (kind.contains(QLatin1String("led"))) {
            buffers_.neuronLedBufView().set(cell, toCell(std::round(weight)));
        }
    } catch (const std::exception&) {
        // A live edit that cannot land waits for the next full upload.
    }
}

}  // namespace lv
