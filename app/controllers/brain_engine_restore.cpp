/*
 * Makes the engine and the page's per-neuron values match a brain that `BrainGraphRebuild` has
 * just put on the canvas. `writeParameters` checks the six parameter lists and then finds each
 * loaded node's entry through its valKey. It writes a–d into the page's design maps and, when
 * engine buffers exist, writes a–d, current, w and the microphone cells at the node's engine
 * index. `applyPresets` must run after it, since presets overwrite those values by neuron type.
 * `restoreLists` handles the delay, rhythm and counting lists separately. `syncMotorWeights` and
 * `applyPolarity` then align page maps and node polarity with what the loaded canvas holds.
 */
#include "app/controllers/brain_engine_restore.h"

#include <cmath>

#include "app/controllers/brain_graph_rebuild.h"
#include "app/state/engine_inputs.h"
#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_document_error.h"
#include "native/engine_buffers.h"

namespace lv {

using namespace brainjson;

namespace {

std::int16_t roundedCell(double value) { return NetworkUpload::toCell(std::round(value)); }

// A stored list of ints: absent is empty, null elements read as -1.
std::vector<int> storedList(const Json& document, const char* key) {
    // A missing key gives an empty list, which `restoreLists` turns into all -1. A key that is
    // present but not an array throws. The message names delay parameters even when the rhythm or
    // counting list is the bad one.
    const Json* list = findKey(document, key);
    if (!list) return {};
    if (!list->is_array()) throw BrainDocumentException::format("Brain graph has malformed delay parameters");
    std::vector<int> out;
    out.reserve(list->size());
    for (const auto& element : *list) {
        // A null element becomes -1, the same "unset" marker that `restoreLists` fills in for
        // positions the list does not reach.
        if (element.is_null()) {
            out.push_back(-1);
        } else if (element.is_number()) {
            // Clamped: the engine keeps these in 16-bit cells.
            out.push_back(NetworkUpload::toCell(std::trunc(element.get<double>())));
        } else {
            // Any element that is neither null nor a number, such as a string or an object,
            // rejects the whole document.
            throw BrainDocumentException::format("Brain graph has malformed delay parameters");
        }
    }
    return out;
}

}  // namespace

// `neuronSize` becomes `n_`, the bound every engine index is checked against. The console callback
// may be empty, and each use checks it first.
BrainEngineRestore::BrainEngineRestore(DocumentFields& document, EngineFields& engine,
                                       InfiniteCanvasController& canvas, EngineBuffers* buffers, EngineInputs* inputs,
                                       int neuronSize, std::function<void(const QString&)> console)
    : document_(document),
      engine_(engine),
      canvas_(canvas),
      buffers_(buffers),
      inputs_(inputs),
      n_(neuronSize),
      console_(std::move(console)) {}

// Currents go through `EngineInputs`, not through a buffer view. When either the inputs or the
// buffers are missing, the value is dropped, because the page keeps no current map of its own.
void BrainEngineRestore::setCurrent(int index, double value) {
    if (inputs_ && buffers_) inputs_->setCurrent(index, value);
}

void BrainEngineRestore::writeParameters(const Json& document, const BrainGraphRebuild& rebuild) {
    // This loop only validates: each of the six lists must exist and hold only numbers. The values
    // actually used come from the `_param_*` fields that `prepareNodes` copied into each node
    // entry.
    for (const char* key : {"a", "b", "c", "d", "i", "w"}) {
        const Json* list = findKey(document, key);
        if (!list || !list->is_array()) throw BrainDocumentException::format("Brain graph is missing required arrays");
        for (const auto& element : *list)
            if (!element.is_number())
                throw BrainDocumentException::format(std::string("Brain graph has malformed ") + key);
    }
    // The design maps are emptied so a previous brain's neurons leave no entries behind. Only keys
    // that this load visits below are refilled.
    document_.aDesignArray.clear();
    document_.bDesignArray.clear();
    document_.cDesignArray.clear();
    document_.dDesignArray.clear();

    // The parameters of each node entry by the node key it carried.
    OrderedMap<QString, const Json*> entryByValKey;
    // Entries without a string valKey cannot be matched and are left out. Their nodes then take
    // the literal fallbacks below.
    for (const Json* entry : rebuild.sortedNodeEntries()) {
        const Json* valKey = findKey(*entry, "valKey");
        if (valKey && valKey->is_string())
            entryByValKey.emplace(QString::fromStdString(valKey->get<std::string>()), entry);
    }
    // Microphone maps are keyed "<microphone node id>_<neuron id>". This is the id of the fixed
    // node at canvas position 2 plus the microphone's engine index.
    const QString micKey = canvas_.nodes.at(2 + EngineIndex::microphone)->id();
    // `loadedKeys` holds the robot nodes and user neurons in document index order. The viewport
    // and link tail are not included.
    for (const NodeKey& key : rebuild.loadedKeys()) {
        const NodePtr node = findNeuronByKey(canvas_, key);
        const auto found = entryByValKey.find(node->valKey);
        // With no matching entry, the node gets a=0.02, b=0.2, c=-65, d=2, i=0, w=2. With an
        // entry, `parameterOf` returns its `_param_*` value or the codec default.
        const Json* entry = found == entryByValKey.end() ? nullptr : found->second;
        const auto param = [&](const char* name, double fallback) {
            return entry ? rebuild.parameterOf(*entry, name) : fallback;
        };
        const double a = param("a", 0.02), b = param("b", 0.2), c = param("c", -65), d = param("d", 2),
                     i = param("i", 0), w = param("w", 2);
        const QString text = node->id();
        document_.aDesignArray.insert_or_assign(text, a);
        document_.bDesignArray.insert_or_assign(text, b);
        document_.cDesignArray.insert_or_assign(text, c);
        document_.dDesignArray.insert_or_assign(text, d);

        const int j = engineIndexOf(canvas_, key);
        // The page maps have already been written at this point. Only the buffer writes are
        // skipped when there are no buffers or the engine index falls outside 0..n_-1.
        if (!buffers_ || j < 0 || j >= n_) continue;
        buffers_->aBufView().set(j, a);
        buffers_->bBufView().set(j, b);
        buffers_->cBufView().set(j, roundedCell(c));
        buffers_->dBufView().set(j, roundedCell(d));
        setCurrent(j, i);
        buffers_->wBufView().set(j, w);

        const QString m = micKey + QLatin1Char('_') + text;
        // A missing microphone-type entry gives 0, and an unreadable one also gives 0 through
        // `value_or`. `trunc` moves toward zero, so 2.9 stores 2 and -2.9 stores -2.
        if (const auto type = buffers_->microphoneTypeBufView(); j < type.length()) {
            const auto it = document_.mapMicrophoneTypeNeuron.find(m);
            const auto value = it == document_.mapMicrophoneTypeNeuron.end() ? std::optional<double>(0)
                                                                             : NetworkUpload::readNumber(it->second);
            type.set(j, NetworkUpload::toCell(std::trunc(value.value_or(0))));
        }
        // A neuron without a microphone link stores -1 in its cell, and an unreadable link value
        // also falls back to -1.
        if (const auto link = buffers_->neuronMicrophoneBufView(); j < link.length()) {
            const auto it = document_.mapMicrophoneNeuron.find(m);
            const auto value = it == document_.mapMicrophoneNeuron.end() ? std::optional<double>(-1)
                                                                         : NetworkUpload::readNumber(it->second);
            link.set(j, NetworkUpload::toCell(std::trunc(value.value_or(-1))));
        }
        const auto low = buffers_->microphoneMinLimitBufView(), high = buffers_->microphoneMaxLimitBufView();
        // Limits are written only when an entry exists and both limit views reach index j.
        if (const auto it = document_.mapMicrophoneLimitNeuron.find(m);
            it != document_.mapMicrophoneLimitNeuron.end() && j < low.length() && j < high.length()) {
            // Limits are stored as "low_@_high", so "10_@_200" gives 10 and 200. Text without the
            // separator leaves `highOk` false and throws, as does any part that is not an integer.
            const QStringList parts = it->second.toString().split(QStringLiteral("_@_"));
            bool lowOk = false, highOk = false;
            const qlonglong lower = parts.value(0).trimmed().toLongLong(&lowOk);
            const qlonglong upper = parts.size() > 1 ? parts[1].trimmed().toLongLong(&highOk) : 0;
            if (!lowOk || !highOk) throw BrainDocumentException::format("Brain graph has malformed microphone limits");
            low.set(j, NetworkUpload::toCell(static_cast<double>(lower)));
            high.set(j, NetworkUpload::toCell(static_cast<double>(upper)));
        }
    }
}

// The engine index is mapped to its node's key text. A neuron with no stored type counts as
// "Quiet".
QString BrainEngineRestore::typeOf(int engineIndex) const {
    const QString key = engineKeyText(canvas_, engineIndex);
    const auto it = document_.neuronTypes->find(key);
    return it == document_.neuronTypes->end() ? QStringLiteral("Quiet") : it->second;
}

// An engine index whose key text is empty has no node and is skipped. Types without a preset keep
// the values `writeParameters` gave them.
void BrainEngineRestore::applyPresets() {
    for (int n = 0; n < n_; ++n) {
        const QString key = engineKeyText(canvas_, n);
        if (key.isEmpty()) continue;
        const QString type = typeOf(n);
        // Custom neurons keep their own a–d and only have their current set to 5.
        if (type == QLatin1String("Custom")) {
            setCurrent(n, 5.0);
            continue;
        }
        // An aux motor keeps what the parameters wrote; the upload gives it its own values.
        if (type == QLatin1String("Aux Motor")) continue;
        const auto preset = NetworkUpload::behaviourPreset(type);
        if (!preset) continue;
        // The buffers get c and d rounded into cells, while the page maps below keep the preset's
        // unrounded c and d.
        if (buffers_) {
            buffers_->aBufView().set(n, preset->a);
            buffers_->bBufView().set(n, preset->b);
            buffers_->cBufView().set(n, roundedCell(preset->c));
            buffers_->dBufView().set(n, roundedCell(preset->d));
        }
        setCurrent(n, preset->i);
        document_.aDesignArray.insert_or_assign(key, preset->a);
        document_.bDesignArray.insert_or_assign(key, preset->b);
        document_.cDesignArray.insert_or_assign(key, preset->c);
        document_.dDesignArray.insert_or_assign(key, preset->d);
    }
}

// Each engine list is sized to `n_` (zero if `n_` is negative). Stored lists that are shorter
// leave -1 in the remaining slots, and longer ones are cut off at `n_`.
void BrainEngineRestore::restoreLists(const Json& document) {
    const std::vector<int> delays = storedList(document, "mapDelayNeuron");
    const std::vector<int> rhythms = storedList(document, "mapRhytmicNeuron");
    const std::vector<int> counts = storedList(document, "mapCountingNeuron");
    const std::size_t count = static_cast<std::size_t>(std::max(n_, 0));
    engine_.mapDelayNeuronList.assign(count, -1);
    engine_.mapRhytmicNeuronList.assign(count, -1);

    // The stored position is used when present. Otherwise an angle in degrees is mapped onto
    // -255..255: 0° gives -255, 90° gives 0 and 180° gives 255. With neither key, the previous
    // position stays.
    if (const Json* position = findKey(document, "auxServoRestPosition"); position && position->is_number()) {
        document_.auxServoRestPosition = position->get<double>();
    } else if (const Json* angle = findKey(document, "auxServoRestAngle"); angle && angle->is_number()) {
        document_.auxServoRestPosition = angle->get<double>() / 180.0 * 510.0 - 255.0;
    }

    engine_.mapCountingNeuronList.assign(count, -1);
    for (std::size_t n = 0; n < count; ++n) {
        if (n < delays.size()) engine_.mapDelayNeuronList[n] = delays[n];
        if (n < rhythms.size()) engine_.mapRhytmicNeuronList[n] = rhythms[n];
        if (n < counts.size()) engine_.mapCountingNeuronList[n] = counts[n];
    }
    // Delay neurons whose delay is unset (-1) or 0 get 100, so they never run with a delay below
    // 1.
    for (int n = 0; n < n_; ++n) {
        if (engineKeyText(canvas_, n).isEmpty()) continue;
        if (typeOf(n) == QLatin1String("Delay") && engine_.mapDelayNeuronList[static_cast<std::size_t>(n)] < 1)
            engine_.mapDelayNeuronList[static_cast<std::size_t>(n)] = 100;
    }
    // Without buffers, or when the delay view is null, empty or shorter than `n_`, only the lists
    // in `engine_` are updated.
    if (!buffers_) return;
    const auto delayView = buffers_->mapDelayNeuronBufView();
    if (delayView.isNull() || delayView.isEmpty() || delayView.length() < n_) return;
    for (int n = 0; n < n_; ++n) {
        const auto at = static_cast<std::size_t>(n);
        delayView.set(n, NetworkUpload::toCell(engine_.mapDelayNeuronList[at]));
        buffers_->mapRhytmicNeuronBufView().set(n, NetworkUpload::toCell(engine_.mapRhytmicNeuronList[at]));
        buffers_->mapCountingNeuronBufView().set(n, NetworkUpload::toCell(engine_.mapCountingNeuronList[at]));
    }
}

// For every edge into a drive motor, the contact map entry "<source id>_<target id>" is made equal
// to the edge's strength. Edges whose ends are not on the canvas are skipped.
void BrainEngineRestore::syncMotorWeights() {
    for (const auto& edge : canvas_.edges) {
        const NodePtr source = canvas_.getNode(edge->from);
        const NodePtr target = canvas_.getNode(edge->to);
        if (!source || !target) continue;
        const int index = engineIndexOf(canvas_, target->key);
        if (index < EngineIndex::firstDriveMotor || index > EngineIndex::lastDriveMotor) continue;
        const QString k = source->id() + QLatin1Char('_') + target->id();
        const auto it = document_.mapContactsNeuron.find(k);
        const auto old = it == document_.mapContactsNeuron.end() ? std::nullopt : NetworkUpload::readNumber(it->second);
        // The comparison is exact. An entry that is missing or unreadable always counts as
        // different, so it is written and logged.
        if (old && *old == edge->connectionStrength) continue;
        if (console_)
            console_(QStringLiteral("MOTOR_FIX: Syncing mapContactsNeuron[") + k + QStringLiteral("] from ") +
                     (it == document_.mapContactsNeuron.end() ? QStringLiteral("null") : it->second.toString()) +
                     QStringLiteral(" -> ") + QString::number(edge->connectionStrength) +
                     QStringLiteral(" (from edge.connectionStrength)"));
        document_.mapContactsNeuron.insert_or_assign(k, edge->connectionStrength);
    }
}

// Only the styles "Inhibitory" and "Excitatory" change a node. Nodes without a style, or with any
// other style, keep their current polarity.
void BrainEngineRestore::applyPolarity() {
    for (const auto& node : canvas_.nodes) {
        const auto it = document_.neuronStyles.find(node->id());
        if (it == document_.neuronStyles.end()) continue;
        if (it->second == QLatin1String("Inhibitory")) node->isExcitatory = 0;
        else if (it->second == QLatin1String("Excitatory")) node->isExcitatory = 1;
    }
}

}  // namespace lv
