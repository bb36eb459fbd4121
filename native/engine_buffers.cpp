/*
 * Allocates once, up front, the native blocks the engine shares with the page. It then gives their
 * raw pointers to a freshly made binding and to the colour finder, lays views sized to the current
 * network over them and writes their defaults. The call order is initMemoryAllocation once, then
 * initNativeC for each start, load or structural edit (rebind, views, callback, defaults), then
 * runNativeC to start the simulation; release undoes the allocation. Views over settings blocks
 * carry settingsNotice_, so their writes tell the binding that settings changed, and a
 * SettingsBatch folds many such writes into one notice. Connectome writes are reported separately
 * through connectomeWritten.
 */
#include "native/engine_buffers.h"

#include <QDebug>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "native/memory_allocator.h"
#include "native/native_open_cv.h"

namespace lv {
namespace {

// A view with no write notice; BufView::over throws if the block is misaligned or if length
// exceeds capacity.
template <class T>
BufView<T> viewOf(T* block, int capacity, int length) {
    return BufView<T>::over(block, capacity, length);
}

// Each block is recorded in allocation order right after it is obtained, so a later failure or
// release() frees exactly the blocks obtained so far.
template <class T>
void allocateInto(T*& slot, int count, std::vector<void*>& order) {
    slot = allocate<T>(static_cast<std::size_t>(count));
    order.push_back(slot);
}

// How the console shows a double: whole values keep a ".0".
QString consoleDouble(double value) {
    // Whole values are printed fixed with a ".0" added, so 3 becomes "3.0", while 2.5 goes through
    // the shortest form as "2.5". The 1e15 bound sends huge whole values, infinities and NaN to
    // the 'g' form instead.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15) {
        return QString::number(value, 'f', 0) + ".0";
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// With no factory given, each rebind makes a plain Nativec. resetViews makes the views attached
// and empty, so before allocation their lengths read 0 instead of throwing.
EngineBuffers::EngineBuffers(BindingFactory makeBinding, std::shared_ptr<const SymbolResolver> colourFinder)
    : makeBinding_(std::move(makeBinding)), colourFinder_(std::move(colourFinder)) {
    if (!makeBinding_) makeBinding_ = [] { return std::make_shared<Nativec>(); };
    resetViews();
}

EngineBuffers::~EngineBuffers() {
    if (!allocated_) return;
    // Normally the page has retired the run and released already. If not,
    // free only once the engine is known to have stopped touching the memory.
    if (nativec_ && !nativec_->stopThreadProcessBounded()) return;
    release();
}

// The same checked view as viewOf, except that every write through it reaches
// SettingsNotice::written.
template <class T>
BufView<T> EngineBuffers::settingsView(T* block, int capacity, int length) const {
    return viewOf(block, capacity, length).noticing(&settingsNotice_);
}

// Inside a batch the write is only recorded, and the batch's end sends the single notice. Outside
// a batch the bound engine is told at once; with no binding yet, nothing happens.
void EngineBuffers::SettingsNotice::written() const {
    if (owner.settingsBatchDepth_ > 0) {
        owner.settingsWrittenInBatch_ = true;
        return;
    }
    if (owner.nativec_) owner.nativec_->markSettingsChanged();
}

// Batches may nest; only the depth count is kept.
EngineBuffers::SettingsBatch::SettingsBatch(const EngineBuffers& owner) : owner_(owner) { ++owner_.settingsBatchDepth_; }

// Only the outermost batch sends a notice, and only if something was written. For example, with an
// outer and an inner batch and writes in the inner one, the inner end drops the depth from 2 to 1
// and returns, and the outer end drops it to 0 and sends one markSettingsChanged. The flag is
// cleared first so the next batch starts clean.
EngineBuffers::SettingsBatch::~SettingsBatch() {
    if (--owner_.settingsBatchDepth_ > 0 || !owner_.settingsWrittenInBatch_) return;
    owner_.settingsWrittenInBatch_ = false;
    if (owner_.nativec_) owner_.nativec_->markSettingsChanged();
}

// Every int16 and double view becomes attached with length 0, so fills over them cover nothing.
// The microphone-type view is instead left unattached, and any access to it throws NullViewError
// until createSensorViews sets it.
void EngineBuffers::resetViews() {
    for (auto* view : {&neuronCircleBufView_, &positionsBufView_, &cBufView_, &dBufView_, &distanceMinLimitBufView_,
                       &distanceMaxLimitBufView_, &microphoneMinLimitBufView_, &microphoneMaxLimitBufView_,
                       &mapNeuronTypeBufView_, &mapDelayNeuronBufView_, &mapRhytmicNeuronBufView_,
                       &mapCountingNeuronBufView_, &visPrefsBufView_, &neuronDistanceBufView_,
                       &neuronSpeakerBufView_, &neuronMicrophoneBufView_, &neuronLedBufView_,
                       &neuronLedPositionBufView_}) {
        *view = BufView<std::int16_t>::empty();
    }
    for (auto* view : {&aBufView_, &bBufView_, &microphoneBufView_, &iBufView_, &wBufView_, &visPrefsValsBufView_,
                       &visualInputBufView_, &connectomeBufView_, &neuronContactsBufView_, &distanceBufView_,
                       &motorCommandBufView_}) {
        *view = BufView<double>::empty();
    }
    microphoneTypeBufView_ = BufView<std::int16_t>();
}

// Checked through fitsCapacity before any view of n or n x n cells is made over the fixed-size
// blocks.
void EngineBuffers::requireCapacity(int neuronCount) {
    if (!fitsCapacity(neuronCount)) {
        throw NeuronCapacityError(QStringLiteral("A brain holds at most %1 neurons; this one has %2.")
                                      .arg(kMaxNeurons)
                                      .arg(neuronCount)
                                      .toStdString());
    }
}

void EngineBuffers::requireAllocated() const {
    if (!allocated_) throw std::logic_error("the engine buffers are not allocated");
}

// Per-neuron blocks take kCapacity elements and n x n blocks take kCellCapacity. npsBuf, stateBuf
// and the motor-command message block have fixed sizes of 2, 20 and 300 elements. Capacity is
// refused before anything is allocated.
void EngineBuffers::initMemoryAllocation(int neuronCount) {
    if (allocated_) throw std::logic_error("the engine buffers are allocated once, at start-up");
    requireCapacity(neuronCount);
    Blocks& x = blocks_;
    auto& order = allocationOrder_;
    try {
        allocateInto(x.npsBuf, 2, order);
        allocateInto(x.neuronCircleBuf, kCapacity, order);
        allocateInto(x.positionsBuf, kCapacity, order);
        allocateInto(x.aBuf, kCapacity, order);
        allocateInto(x.bBuf, kCapacity, order);
        allocateInto(x.cBuf, kCapacity, order);
        allocateInto(x.dBuf, kCapacity, order);
        allocateInto(x.distanceMinLimitBuf, kCapacity, order);
        allocateInto(x.distanceMaxLimitBuf, kCapacity, order);
        allocateInto(x.microphoneBuf, kCapacity, order);
        allocateInto(x.microphoneMinLimitBuf, kCapacity, order);
        allocateInto(x.microphoneMaxLimitBuf, kCapacity, order);
        allocateInto(x.iBuf, kCapacity, order);
        allocateInto(x.wBuf, kCapacity, order);
        allocateInto(x.mapNeuronTypeBuf, kCapacity, order);
        allocateInto(x.mapDelayNeuronBuf, kCellCapacity, order);
        allocateInto(x.mapRhytmicNeuronBuf, kCellCapacity, order);
        allocateInto(x.mapCountingNeuronBuf, kCellCapacity, order);
        allocateInto(x.visPrefsBuf, kCellCapacity, order);
        allocateInto(x.visPrefsValsBuf, kVisPrefsValsCount, order);
        allocateInto(x.visualInputBuf, kCellCapacity, order);
        allocateInto(x.connectomeBuf, kCellCapacity, order);
        allocateInto(x.neuronContactsBuf, kCellCapacity, order);
        allocateInto(x.neuronDistanceBuf, kCellCapacity, order);
        allocateInto(x.neuronSpeakerBuf, kCellCapacity, order);
        allocateInto(x.neuronMicrophoneBuf, kCellCapacity, order);
        allocateInto(x.microphoneTypeBuf, kCellCapacity, order);
        allocateInto(x.neuronLedBuf, kCellCapacity, order);
        allocateInto(x.neuronLedPositionBuf, kCellCapacity, order);
        allocateInto(x.distanceBuf, kCapacity, order);
        allocateInto(x.motorCommandBuf, kMotorCommandCount, order);
        allocateInto(x.stateBuf, 20, order);
        allocateInto(x.motorCommandMessageBuf, 300, order);
    } catch (...) {
        // Nothing half-allocated is kept: the page may go on without an engine.
        for (void* block : allocationOrder_) freeMemory(block);
        allocationOrder_.clear();
        blocks_ = Blocks{};
        throw;
    }
    // Set only after every block exists, so requireAllocated passing means all of blocks_ is
    // valid.
    allocated_ = true;
}

// A new binding is made on every call. Old bindings are pruned before the current one is pushed,
// so the binding just replaced is kept if the engine still posts to it, even though it would fail
// the prune.
void EngineBuffers::rebind() {
    std::shared_ptr<Nativec> binding = makeBinding_();
    // A replaced binding stays only while the engine still posts to it.
    std::erase_if(previousBindings_, [](const auto& old) { return !old->isEngineListener(); });
    if (nativec_ && nativec_->isEngineListener()) previousBindings_.push_back(std::move(nativec_));
    nativec_ = std::move(binding);

    const Blocks& x = blocks_;
    // The engine and the colour finder receive raw block pointers, not views. They hold them until
    // release() clears them, which is why blocks are never reallocated while allocated_ is set.
    nativec_->passInput(x.distanceBuf, x.distanceMinLimitBuf, x.distanceMaxLimitBuf, x.microphoneBuf,
                        x.microphoneMinLimitBuf, x.microphoneMaxLimitBuf, x.microphoneTypeBuf);
    nativec_->passPointers(Nativec::canvasBufferPointer1(), x.positionsBuf, x.neuronCircleBuf, x.npsBuf, x.stateBuf,
                           x.visPrefsBuf, x.visPrefsValsBuf, x.motorCommandMessageBuf, x.neuronContactsBuf,
                           x.neuronDistanceBuf, x.neuronSpeakerBuf, x.neuronMicrophoneBuf, x.neuronLedBuf,
                           x.neuronLedPositionBuf, x.visualInputBuf);
    NativeOpenCV colourFinder(colourFinder_);
    colourFinder.initializeOpenCV();
    colourFinder.passPreprocessPointers(x.stateBuf, x.visPrefsValsBuf, x.visPrefsBuf, x.neuronContactsBuf);
}

void EngineBuffers::createSensorViews(int n) {
    const Blocks& x = blocks_;
    resizeIzhikevichParameters(n);
    iBufView_ = viewOf(x.iBuf, kCapacity, n);
    wBufView_ = viewOf(x.wBuf, kCapacity, n);
    neuronCircleBufView_ = viewOf(x.neuronCircleBuf, kCapacity, n);
    positionsBufView_ = viewOf(x.positionsBuf, kCapacity, positionsBufCount_);
    distanceBufView_ = viewOf(x.distanceBuf, kCapacity, sensorBufCount_);
    distanceMinLimitBufView_ = viewOf(x.distanceMinLimitBuf, kCapacity, limitBufCount_);
    distanceMaxLimitBufView_ = viewOf(x.distanceMaxLimitBuf, kCapacity, limitBufCount_);
    microphoneBufView_ = viewOf(x.microphoneBuf, kCapacity, sensorBufCount_);
    microphoneMinLimitBufView_ = viewOf(x.microphoneMinLimitBuf, kCapacity, limitBufCount_);
    microphoneMaxLimitBufView_ = viewOf(x.microphoneMaxLimitBuf, kCapacity, limitBufCount_);
    microphoneTypeBufView_ = viewOf(x.microphoneTypeBuf, kCellCapacity, sensorBufCount_);
}

// The connection views cover n x n cells; for n = 10 that is 100 of the kCellCapacity cells. The
// visual input view covers (n + 2) x kVisualSlots cells.
void EngineBuffers::createConnectionViews(int n) {
    const Blocks& x = blocks_;
    const int cells = n * n;
    connectomeBufView_ = viewOf(x.connectomeBuf, kCellCapacity, cells);
    visPrefsBufView_ = settingsView(x.visPrefsBuf, kCellCapacity, cells);
    visPrefsValsBufView_ = viewOf(x.visPrefsValsBuf, kVisPrefsValsCount, kVisPrefsValsCount);
    motorCommandBufView_ = viewOf(x.motorCommandBuf, kMotorCommandCount, kMotorCommandCount);
    neuronContactsBufView_ = settingsView(x.neuronContactsBuf, kCellCapacity, cells);
    neuronDistanceBufView_ = settingsView(x.neuronDistanceBuf, kCellCapacity, cells);
    neuronSpeakerBufView_ = settingsView(x.neuronSpeakerBuf, kCellCapacity, cells);
    neuronMicrophoneBufView_ = settingsView(x.neuronMicrophoneBuf, kCellCapacity, cells);
    // Fills with -1 to mark every neuron as unlinked to the microphone, which the sensory pass
    // treats as no link. The write goes through a settings view, so inside initNativeC's batch it
    // joins the single notice.
    neuronMicrophoneBufView_.fill(-1);
    neuronLedBufView_ = viewOf(x.neuronLedBuf, kCellCapacity, cells);
    neuronLedPositionBufView_ = viewOf(x.neuronLedPositionBuf, kCellCapacity, cells);
    mapNeuronTypeBufView_ = settingsView(x.mapNeuronTypeBuf, kCapacity, n);
    mapDelayNeuronBufView_ = settingsView(x.mapDelayNeuronBuf, kCellCapacity, n);
    mapRhytmicNeuronBufView_ = viewOf(x.mapRhytmicNeuronBuf, kCellCapacity, n);
    mapCountingNeuronBufView_ = viewOf(x.mapCountingNeuronBuf, kCellCapacity, n);
    visualInputBufView_ = viewOf(x.visualInputBuf, kCellCapacity, (n + 2) * kVisualSlots);
}

void EngineBuffers::writeDefaults(int n, bool preserveParams, std::span<const int> delays) {
    if (!preserveParams) {
        aBufView_.fillRange(0, n, 0.02);
        bBufView_.fillRange(0, n, 0.18);
        cBufView_.fillRange(0, n, -65);
        dBufView_.fillRange(0, n, 2);
        iBufView_.fillRange(0, n, 5.0);
        wBufView_.fillRange(0, n, 2.0);
    }
    if (!positionsBufView_.isEmpty()) positionsBufView_.set(0, 0);
    if (!distanceBufView_.isEmpty()) distanceBufView_.set(0, 0.0);
    distanceMinLimitBufView_.fillRange(0, limitBufCount_, 1);
    distanceMaxLimitBufView_.fillRange(0, limitBufCount_, 8);
    microphoneMinLimitBufView_.fillRange(0, limitBufCount_, 1);
    microphoneMaxLimitBufView_.fillRange(0, limitBufCount_, 100);
    microphoneBufView_.fillRange(0, sensorBufCount_, 0.0);
    microphoneTypeBufView_.fillRange(0, sensorBufCount_, 0);
    connectomeBufView_.fillRange(0, n * n, 0.0);
    visPrefsBufView_.fillRange(0, n * n, -1);
    visPrefsValsBufView_.fillRange(0, kVisPrefsValsCount, 0.0);
    // Only the first n x kVisualSlots cells are cleared, out of the (n + 2) x kVisualSlots the
    // view covers.
    visualInputBufView_.fillRange(0, n * kVisualSlots, 0.0);
    for (const auto& view : {mapNeuronTypeBufView_, mapDelayNeuronBufView_, mapRhytmicNeuronBufView_,
                             mapCountingNeuronBufView_}) {
        view.fillRange(0, n, -1);
    }
    // Reads only as far as both n and the given delays reach, and skips any delay of 0 or less, so
    // that neuron keeps the -1 written above. A delay of 40000 is stored as 32767.
    for (int j = 0; j < n && j < static_cast<int>(delays.size()); ++j) {
        if (delays[j] > 0 && j < mapDelayNeuronBufView_.length()) {
            // A delay past the cell's range is the longest the cell holds.
            mapDelayNeuronBufView_.set(j, static_cast<std::int16_t>(std::min(delays[j], 32767)));
        }
    }
    neuronContactsBufView_.fillRange(0, n * n, 0.0);
    motorCommandBufView_.fill(0.0);
    // The connectome view carries no notice, so the changed connectome is reported here
    // explicitly, after all its cells are written.
    connectomeWritten();
}

void EngineBuffers::connectomeWritten() const {
    if (nativec_) nativec_->markConnectomeChanged();
}

// Hooks are called in a fixed order: the structural-edit upgrade runs only for edits, and
// attachEngineInputs runs after the views exist but before the defaults are written. Settings
// notices sent during these steps wait for the batch end, so they reach the new binding made by
// rebind().
void EngineBuffers::initNativeC(int n, bool fromStartOrLoad, bool preserveParams, std::span<const int> delays) {
    requireAllocated();
    // Refused before anything is handed over: the N x N views of a larger
    // network would reach past their memory.
    requireCapacity(n);
    // The views made below and their defaults reach the engine in one notice.
    const SettingsBatch batch(*this);
    if (!fromStartOrLoad && hooks_.upgradeForStructuralEdit) hooks_.upgradeForStructuralEdit();
    // The sensor, limit and position views are all sized to n.
    positionsBufCount_ = sensorBufCount_ = limitBufCount_ = n;
    rebind();

    createSensorViews(n);
    createConnectionViews(n);

    // A binding always receives a callback; with no hook set, payloads are dropped by a handler
    // that does nothing.
    Nativec::PayloadHandler handler = hooks_.payloadHandler;
    if (!handler) handler = [](const QString&, std::int64_t) {};
    nativec_->simulationCallback(std::move(handler));
    if (hooks_.attachEngineInputs) hooks_.attachEngineInputs();
    writeDefaults(n, preserveParams, delays);
}

// Widens the map, parameter and connection views to the whole capacity, whatever n is. When n
// exceeds capacity it returns without changing anything. The sensor and limit views keep their
// current lengths.
void EngineBuffers::recreateBufferViews(int n) {
    requireAllocated();
    if (n > kCapacity) return;
    const Blocks& x = blocks_;
    mapNeuronTypeBufView_ = settingsView(x.mapNeuronTypeBuf, kCapacity, kCapacity);
    mapDelayNeuronBufView_ = settingsView(x.mapDelayNeuronBuf, kCellCapacity, kCapacity);
    mapRhytmicNeuronBufView_ = viewOf(x.mapRhytmicNeuronBuf, kCellCapacity, kCapacity);
    mapCountingNeuronBufView_ = viewOf(x.mapCountingNeuronBuf, kCellCapacity, kCapacity);
    resizeIzhikevichParameters(kCapacity);
    iBufView_ = viewOf(x.iBuf, kCapacity, kCapacity);
    wBufView_ = viewOf(x.wBuf, kCapacity, kCapacity);
    connectomeBufView_ = viewOf(x.connectomeBuf, kCellCapacity, kCellCapacity);
    neuronContactsBufView_ = settingsView(x.neuronContactsBuf, kCellCapacity, kCellCapacity);
    neuronLedBufView_ = viewOf(x.neuronLedBuf, kCellCapacity, kCellCapacity);
    neuronDistanceBufView_ = settingsView(x.neuronDistanceBuf, kCellCapacity, kCellCapacity);
    neuronSpeakerBufView_ = settingsView(x.neuronSpeakerBuf, kCellCapacity, kCellCapacity);
    neuronMicrophoneBufView_ = settingsView(x.neuronMicrophoneBuf, kCellCapacity, kCellCapacity);
    if (hooks_.attachEngineInputs) hooks_.attachEngineInputs();
}

void EngineBuffers::resizeIzhikevichParameters(int count) {
    requireAllocated();
    aBufView_ = settingsView(blocks_.aBuf, kCapacity, count);
    bBufView_ = settingsView(blocks_.bBuf, kCapacity, count);
    cBufView_ = settingsView(blocks_.cBuf, kCapacity, count);
    dBufView_ = settingsView(blocks_.dBuf, kCapacity, count);
}

// The binding is initialised and its playing state is set to 0 and then to 1 before the blocks and
// n are handed over. The result is whatever changeNeuronSimulatorProcess returns.
double EngineBuffers::runNativeC(int n) {
    requireAllocated();
    requireCapacity(n);
    if (!nativec_) throw std::logic_error("the engine is not bound yet");
    const Blocks& x = blocks_;
    nativec_->initialize();
    nativec_->changeIsPlayingProcess(0);
    nativec_->changeIsPlayingProcess(1);
    return nativec_->changeNeuronSimulatorProcess(x.aBuf, x.bBuf, x.cBuf, x.dBuf, x.iBuf, x.wBuf, x.connectomeBuf,
                                                  static_cast<std::uint32_t>(n), x.visPrefsBuf, x.motorCommandBuf,
                                                  x.neuronContactsBuf, x.mapNeuronTypeBuf, x.mapDelayNeuronBuf,
                                                  x.mapRhytmicNeuronBuf, x.mapCountingNeuronBuf);
}

// Logs through qDebug and returns the same lines. For up to 30 rows it reads the contact cells of
// columns 3 to 6, at cell = column + row x n; with n = 8, row 2 and column 4 read cell 20. Labels
// come from nodeKeyText at position + 2, or "?" when there is none.
QStringList EngineBuffers::dumpMotorBufferColumns(const QString& label, int n,
                                                  const std::function<QString(int)>& nodeKeyText,
                                                  const std::vector<std::pair<QString, double>>& contacts) const {
    QStringList lines;
    const QString prefix = QStringLiteral("MOTOR_DUMP[%1]: ").arg(label);
    const BufView<double> view = neuronContactsBufView_;
    auto keyAt = [&](int position) {
        const QString key = nodeKeyText ? nodeKeyText(position) : QString();
        return key.isEmpty() ? QStringLiteral("?") : key;
    };
    // isNull is tested first because isEmpty throws on an unattached view.
    if (view.isNull() || view.isEmpty() || n <= 0) {
        lines << prefix + QStringLiteral("Buffer empty or neuronSize=%1").arg(n);
    } else {
        QStringList keys, values;
        for (const auto& [key, value] : contacts) {
            keys << key;
            values << consoleDouble(value);
        }
        lines << prefix + QStringLiteral("neuronSize=%1, bufLen=%2").arg(n).arg(view.length());
        lines << prefix + QStringLiteral("mapContactsNeuron keys: [%1]").arg(keys.join(", "));
        lines << prefix + QStringLiteral("mapContactsNeuron values: [%1]").arg(values.join(", "));
        for (int row = 0; row < n && row <= 29; ++row) {
            QStringList entries;
            bool anyNonZero = false;
            for (int column = 3; column <= 6 && column < n; ++column) {
                const int cell = column + row * n;
                if (cell >= view.length()) continue;
                const QString entry =
                    QStringLiteral("col%1(%2)=%3").arg(column).arg(keyAt(column + 2), consoleDouble(view.get(cell)));
                // A row is printed only if some entry's text does not end in a zero value; this
                // test runs on the formatted string.
                if (!entry.endsWith("=0.0") && !entry.endsWith("=0")) anyNonZero = true;
                entries << entry;
            }
            if (anyNonZero) {
                lines << prefix + QStringLiteral("Row %1 (%2): %3").arg(row).arg(keyAt(row + 2), entries.join(", "));
            }
        }
    }
    for (const QString& line : lines) qDebug().noquote() << line;
    return lines;
}

// Native holders are cut off before the memory is freed: the colour finder's pointers are set to
// null and the binding detaches. Afterwards every view is made empty, so a later access sees
// length 0 rather than freed memory.
void EngineBuffers::release() {
    if (!allocated_) return;
    // Nobody native may hold the memory once it is freed.
    NativeOpenCV colourFinder(colourFinder_);
    colourFinder.initializeOpenCV();
    colourFinder.passPreprocessPointers(nullptr, nullptr, nullptr, nullptr);
    if (nativec_) nativec_->detachBuffers();

    for (void* block : allocationOrder_) freeMemory(block);
    allocationOrder_.clear();
    blocks_ = Blocks{};
    allocated_ = false;
    Nativec::releaseWaveBuffers();
    resetViews();
}

}  // namespace lv
