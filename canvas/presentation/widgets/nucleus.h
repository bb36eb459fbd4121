#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/domain/model/canvas_view.h"
#include "canvas/domain/model/node_key.h"
#include "canvas/presentation/view/fill_sprites.h"
#include "core/foundation/ordered.h"

namespace lv {

class InfiniteCanvasController;

// What a nucleus reads from the page when it draws, so a behaviour or binding
// change shows on the next paint without a rebuild. Any reader may be empty.
struct NucleusSources {
    std::function<QString(const QString& keyText)> behaviourOf;
    // Delay in ms of the drawn neuron at a position, none when there is no entry.
    std::function<std::optional<int>(int drawnPosition)> delayAt;
    std::function<QString(const QString& keyText)> motionOf;
    std::function<QString(const QString& keyText)> remoteKeyOf;
    std::function<bool()> isPlayingInputActive;
    // Draws the keycap of a Remote Control neuron's binding (`keyText` is the
    // neuron's) centred on `centre` at `size`; without it the binding's text is written.
    std::function<void(QPainter& painter, const QString& keyText, QPointF centre, double size, const QColor& colour)>
        paintRemoteKeycap;
};

// The nucleus oval in node-local coordinates (soma centre at (10, 10)).
struct NucleusOval {
    double x = 10.0, y = 10.0;
    double width = 20.0 / 3.0, height = 20.0 / 3.0;
};

// The small view laid over a neuron that flashes when the neuron spikes and,
// for four behaviours, shows a glyph instead of the plain nucleus oval.
class Nucleus : public CanvasView {
public:
    static constexpr double kSize = 20.0;
    static constexpr std::int64_t kFadeMs = 400;

    struct Setup {
        int index = 0;
        std::optional<NodeKey> nodeKey;
        QPointF offset;
        double scale = 1.0;
        QColor activeColor = Qt::transparent;
        QColor inactiveColor = Qt::transparent;
        int style = 1;  // 1 excitatory
        NucleusOval oval;
        int spikeState = -1;
        std::shared_ptr<const NucleusSources> sources;
        const InfiniteCanvasController* controller = nullptr;
    };

    Nucleus() = default;
    explicit Nucleus(Setup setup);

    // 1 while the engine reports the neuron spiking, -1 otherwise.
    int spikeState = -1;
    // Wall-clock milliseconds of the last spike flash; 0 none.
    std::int64_t lastSpikeMs = 0;

    // Paints in scene coordinates at its node's offset; nothing while the node is gone.
    void paint(QPainter& painter, const QSizeF& box) override;
    // The colour of the flash `nowMs`: from the active colour to the resting
    // one over 400 ms, eased out, from the last spike (or the first paint).
    QColor colourAt(std::int64_t nowMs);
    bool isFading(std::int64_t nowMs) const;
    // Where it paints in the scene, at most; none while its node is gone.
    std::optional<QRectF> sceneBounds() const;

    const Setup& setup() const { return setup_; }

private:
    void paintContent(QPainter& painter, const QColor& colour, const QString& keyText) const;

    Setup setup_;
    std::optional<std::int64_t> fadeKey_;
    std::int64_t fadeStartMs_ = 0;
    // The oval keeps its place while its colour fades: it is blended from a sprite.
    mutable FillSprite oval_;
};

// The 25 clock faces of a "Delay" nucleus; face k stands for 100 + 100 k ms.
extern const std::array<QString, 25> kClockGlyphs;
int clockGlyphIndex(int delayMs);
// The glyph of a "Motion" neuron for its trigger.
QString motionGlyph(const QString& trigger);

// Neuron index i is drawn at 1.65 while a pin hovers over it and it holds none.
double nucleusScale(int index, int livePinNeuronIndex, const OrderedMap<int, int>& livePinNeurons);
// User neurons only: the fixed nodes sit at (0, 0) or below node index 13.
bool nucleusVisible(int nodeIndex, QPointF offset);
std::pair<QColor, QColor> nucleusColours(bool visible, int style);

// What the page hands over to rebuild the nucleus list.
struct NucleusListInputs {
    int livePinNeuronIndex = -1;
    OrderedMap<int, int> livePinNeurons;
    std::function<QString(const QString& keyText)> styleOf;  // "Excitatory" / "Inhibitory"
    std::vector<int> spikeStates;                             // per neuron index, from the regeneration records
    std::shared_ptr<const NucleusSources> sources;
};
// Rebuilds the controller's nuclei from its nodes, one per neuron (node i + 2),
// and gives each visible neuron node its drawn neuron as its view.
void buildNuclei(InfiniteCanvasController& controller, const NucleusListInputs& inputs);

// One tick of spike flags: a neuron whose flag rises flashes; one whose flag
// stays set flashes again after 33 ms; a falling flag resets it. Flags and
// nuclei out of range are skipped. `bump` is told which neuron to repaint.
void applySpikeFlags(InfiniteCanvasController& controller, const std::vector<int>& flags, int neuronSize,
                     std::int64_t nowMs, const std::function<void(int)>& bump);

// lastSpikeMs of the nucleus at `index`; 0 when there is none.
std::int64_t nucleusLastSpikeMs(const InfiniteCanvasController& controller, int index);

}  // namespace lv
