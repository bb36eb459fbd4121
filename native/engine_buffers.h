#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "native/buf_view.h"
#include "native/nativec.h"
#include "native/symbol_resolver.h"

namespace lv {

// A network that would not fit the engine's buffers.
class NeuronCapacityError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// The memory the page shares with the native engine and colour finder:
// thirty-three blocks allocated once for 220 neurons, a typed view of each
// for the current neuron count N, and the binding that hands them over. A
// per-connection cell of source l and target m is l x N + m, so after every
// change of N the views are made anew and the network uploaded again.
class EngineBuffers {
public:
    static constexpr int kCapacity = 220;
    // The largest network: a new neuron is refused once N + 1 reaches 220.
    static constexpr int kMaxNeurons = kCapacity - 1;
    static constexpr int kCellCapacity = kCapacity * kCapacity;
    static constexpr int kVisualSlots = 80;
    static constexpr int kVisPrefsValsCount = 160;
    static constexpr int kMotorCommandCount = 12;

    // What a rebinding needs from the page.
    struct Hooks {
        // Stops a suspended run before the network changes shape.
        std::function<void()> upgradeForStructuralEdit;
        // Receives every payload of a new binding, on the UI thread.
        Nativec::PayloadHandler payloadHandler;
        // Points the engine inputs at the current views.
        std::function<void()> attachEngineInputs;
    };
    // The binding may be shared with its caller, who keeps using it after
    // a newer one replaces it here.
    using BindingFactory = std::function<std::shared_ptr<Nativec>()>;

    // The raw blocks, in allocation order.
    struct Blocks {
        std::uint32_t* npsBuf = nullptr;
        std::int16_t* neuronCircleBuf = nullptr;
        std::int16_t* positionsBuf = nullptr;
        double* aBuf = nullptr;
        double* bBuf = nullptr;
        std::int16_t* cBuf = nullptr;
        std::int16_t* dBuf = nullptr;
        std::int16_t* distanceMinLimitBuf = nullptr;
        std::int16_t* distanceMaxLimitBuf = nullptr;
        double* microphoneBuf = nullptr;
        std::int16_t* microphoneMinLimitBuf = nullptr;
        std::int16_t* microphoneMaxLimitBuf = nullptr;
        double* iBuf = nullptr;
        double* wBuf = nullptr;
        std::int16_t* mapNeuronTypeBuf = nullptr;
        std::int16_t* mapDelayNeuronBuf = nullptr;
        std::int16_t* mapRhytmicNeuronBuf = nullptr;
        std::int16_t* mapCountingNeuronBuf = nullptr;
        std::int16_t* visPrefsBuf = nullptr;
        double* visPrefsValsBuf = nullptr;
        double* visualInputBuf = nullptr;
        double* connectomeBuf = nullptr;
        double* neuronContactsBuf = nullptr;
        std::int16_t* neuronDistanceBuf = nullptr;
        std::int16_t* neuronSpeakerBuf = nullptr;
        std::int16_t* neuronMicrophoneBuf = nullptr;
        std::int16_t* microphoneTypeBuf = nullptr;
        std::int16_t* neuronLedBuf = nullptr;
        std::int16_t* neuronLedPositionBuf = nullptr;
        double* distanceBuf = nullptr;
        double* motorCommandBuf = nullptr;
        std::int32_t* stateBuf = nullptr;
        std::uint8_t* motorCommandMessageBuf = nullptr;
    };
    static constexpr int kBlockCount = 33;

    // `makeBinding` defaults to binding the engine in the running process;
    // `colourFinder` is where the colour finder's symbols are looked up.
    explicit EngineBuffers(BindingFactory makeBinding = {},
                           std::shared_ptr<const SymbolResolver> colourFinder = SymbolResolver::processImage());
    ~EngineBuffers();
    EngineBuffers(const EngineBuffers&) = delete;
    EngineBuffers& operator=(const EngineBuffers&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    static bool fitsCapacity(int neuronCount) { return neuronCount >= 0 && neuronCount <= kMaxNeurons; }
    // Throws NeuronCapacityError unless the network fits.
    static void requireCapacity(int neuronCount);
    static int cellIndex(int source, int target, int neuronCount) { return source * neuronCount + target; }

    // Allocates every block, zero-filled; once only. When an allocation
    // fails, the blocks allocated before it are freed again.
    void initMemoryAllocation(int neuronCount);
    // A new binding, the hand-over, views for N and their defaults. The
    // positive entries of `delays` (the page's delay per neuron) reach the
    // delay map; the page keeps the list, these buffers only its copy in cells.
    void initNativeC(int neuronCount, bool fromStartOrLoad, bool preserveParams = false,
                     std::span<const int> delays = {});
    // Views of the per-neuron and per-connection buffers at full capacity.
    void recreateBufferViews(int neuronCount);
    void resizeIzhikevichParameters(int count);
    // Hands the uploaded network to the engine and starts a run; returns
    // the engine's revision (0 or less: refused).
    double runNativeC(int neuronCount);
    // Console dump of the motor-contact cells of rows 0 to 29 (returned too).
    QStringList dumpMotorBufferColumns(const QString& label, int neuronCount,
                                       const std::function<QString(int nodePosition)>& nodeKeyText,
                                       const std::vector<std::pair<QString, double>>& contacts) const;
    // Detaches the engine and colour finder and frees every block and the
    // wave pair. The engine thread must have stopped; no view may be used after.
    void release();

    bool isAllocated() const { return allocated_; }
    const Blocks& blocks() const { return blocks_; }
    Nativec* nativec() const { return nativec_.get(); }

    int positionsBufCount() const { return positionsBufCount_; }
    int sensorBufCount() const { return sensorBufCount_; }
    int limitBufCount() const { return limitBufCount_; }

    // Views: fetch again after initNativeC, recreateBufferViews or
    // resizeIzhikevichParameters, each of which replaces them.
    BufView<std::int16_t> neuronCircleBufView() const { return neuronCircleBufView_; }
    BufView<std::int16_t> positionsBufView() const { return positionsBufView_; }
    BufView<double> aBufView() const { return aBufView_; }
    BufView<double> bBufView() const { return bBufView_; }
    BufView<std::int16_t> cBufView() const { return cBufView_; }
    BufView<std::int16_t> dBufView() const { return dBufView_; }
    BufView<std::int16_t> distanceMinLimitBufView() const { return distanceMinLimitBufView_; }
    BufView<std::int16_t> distanceMaxLimitBufView() const { return distanceMaxLimitBufView_; }
    BufView<double> microphoneBufView() const { return microphoneBufView_; }
    BufView<std::int16_t> microphoneMinLimitBufView() const { return microphoneMinLimitBufView_; }
    BufView<std::int16_t> microphoneMaxLimitBufView() const { return microphoneMaxLimitBufView_; }
    BufView<double> iBufView() const { return iBufView_; }
    BufView<double> wBufView() const { return wBufView_; }
    BufView<std::int16_t> mapNeuronTypeBufView() const { return mapNeuronTypeBufView_; }
    BufView<std::int16_t> mapDelayNeuronBufView() const { return mapDelayNeuronBufView_; }
    BufView<std::int16_t> mapRhytmicNeuronBufView() const { return mapRhytmicNeuronBufView_; }
    BufView<std::int16_t> mapCountingNeuronBufView() const { return mapCountingNeuronBufView_; }
    BufView<std::int16_t> visPrefsBufView() const { return visPrefsBufView_; }
    BufView<double> visPrefsValsBufView() const { return visPrefsValsBufView_; }
    BufView<double> visualInputBufView() const { return visualInputBufView_; }
    // After writing connectome cells call connectomeWritten(): a run keeps
    // its own copy of the weights and reads them again only then.
    BufView<double> connectomeBufView() const { return connectomeBufView_; }
    void connectomeWritten() const;
    // The views of the other blocks a run keeps a copy of (a b c d, the
    // type and delay maps, the sensor links, the motor and speaker
    // contacts) tell the engine themselves after every write.
    BufView<double> neuronContactsBufView() const { return neuronContactsBufView_; }
    BufView<std::int16_t> neuronDistanceBufView() const { return neuronDistanceBufView_; }
    BufView<std::int16_t> neuronSpeakerBufView() const { return neuronSpeakerBufView_; }
    BufView<std::int16_t> neuronMicrophoneBufView() const { return neuronMicrophoneBufView_; }
    // No value at all until the first initNativeC.
    BufView<std::int16_t> microphoneTypeBufView() const { return microphoneTypeBufView_; }
    // Holds back the settings views' notices while it lives: a pass that
    // writes many cells tells the engine once, after the last of them, so a
    // run never copies a half-written network. Batches nest.
    class SettingsBatch {
    public:
        explicit SettingsBatch(const EngineBuffers& owner);
        ~SettingsBatch();
        SettingsBatch(const SettingsBatch&) = delete;
        SettingsBatch& operator=(const SettingsBatch&) = delete;

    private:
        const EngineBuffers& owner_;
    };
    BufView<std::int16_t> neuronLedBufView() const { return neuronLedBufView_; }
    BufView<std::int16_t> neuronLedPositionBufView() const { return neuronLedPositionBufView_; }
    BufView<double> distanceBufView() const { return distanceBufView_; }
    BufView<double> motorCommandBufView() const { return motorCommandBufView_; }

private:
    void requireAllocated() const;
    void rebind();
    void createSensorViews(int neuronCount);
    void createConnectionViews(int neuronCount);
    void writeDefaults(int neuronCount, bool preserveParams, std::span<const int> delays);
    void resetViews();
    template <class T>
    BufView<T> settingsView(T* block, int capacity, int length) const;

    // Tells the engine after each write through a settings view.
    struct SettingsNotice final : WriteNotice {
        explicit SettingsNotice(const EngineBuffers& owner) : owner(owner) {}
        void written() const override;
        const EngineBuffers& owner;
    };
    const SettingsNotice settingsNotice_{*this};
    mutable int settingsBatchDepth_ = 0;
    mutable bool settingsWrittenInBatch_ = false;

    BindingFactory makeBinding_;
    std::shared_ptr<const SymbolResolver> colourFinder_;
    Hooks hooks_;
    Blocks blocks_;
    std::vector<void*> allocationOrder_;
    bool allocated_ = false;

    std::shared_ptr<Nativec> nativec_;
    // Replaced bindings that the engine may still be posting to: a structural
    // edit during play makes a new binding while the run goes on.
    std::vector<std::shared_ptr<Nativec>> previousBindings_;

    int positionsBufCount_ = 1;
    int sensorBufCount_ = 1;
    int limitBufCount_ = 100;

    BufView<std::int16_t> neuronCircleBufView_, positionsBufView_, cBufView_, dBufView_, distanceMinLimitBufView_,
        distanceMaxLimitBufView_, microphoneMinLimitBufView_, microphoneMaxLimitBufView_, mapNeuronTypeBufView_,
        mapDelayNeuronBufView_, mapRhytmicNeuronBufView_, mapCountingNeuronBufView_, visPrefsBufView_,
        neuronDistanceBufView_, neuronSpeakerBufView_, neuronMicrophoneBufView_, microphoneTypeBufView_,
        neuronLedBufView_, neuronLedPositionBufView_;
    BufView<double> aBufView_, bBufView_, microphoneBufView_, iBufView_, wBufView_, visPrefsValsBufView_,
        visualInputBufView_, connectomeBufView_, neuronContactsBufView_, distanceBufView_, motorCommandBufView_;
};

}  // namespace lv
