/*
 * Keeps one Nucleus per neuron node in the controller's `nuclei` list, draws it, and fades its
 * colour after each spike. buildNuclei rebuilds that list from the nodes after the first two; it
 * wraps a node's drawn neuron in a ScaledView when its scale is not 1, and fills each Setup with
 * style, oval, colours and sources. applySpikeFlags then sets each nucleus's spikeState and
 * lastSpikeMs from per-frame flags. colourAt restarts its fade whenever lastSpikeMs moves, and
 * paint draws either a behaviour glyph or the oval in the fading colour.
 */
#include "canvas/presentation/widgets/nucleus.h"

#include <QEasingCurve>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "canvas/presentation/widgets/axon_geometry.h"
#include "canvas/presentation/widgets/edge_badges.h"
#include "canvas/presentation/widgets/single_circle.h"

namespace lv {

// 25 glyphs indexed by clockGlyphIndex; the first and last entries are the same string.
const std::array<QString, 25> kClockGlyphs{
    QStringLiteral("🕧"), QStringLiteral("🕐"), QStringLiteral("🕜"), QStringLiteral("🕑"), QStringLiteral("🕝"),
    QStringLiteral("🕒"), QStringLiteral("🕞"), QStringLiteral("🕓"), QStringLiteral("🕟"), QStringLiteral("🕔"),
    QStringLiteral("🕠"), QStringLiteral("🕕"), QStringLiteral("🕡"), QStringLiteral("🕖"), QStringLiteral("🕢"),
    QStringLiteral("🕗"), QStringLiteral("🕣"), QStringLiteral("🕘"), QStringLiteral("🕤"), QStringLiteral("🕙"),
    QStringLiteral("🕥"), QStringLiteral("🕚"), QStringLiteral("🕦"), QStringLiteral("🕛"), QStringLiteral("🕧")};

namespace {

// A neuron whose flag stays set is re-stamped at most once per this many ms, and only while the
// controller is not animating.
constexpr std::int64_t kReflashMs = 33;
// applySpikeFlags starts its walk of flags and nuclei at this index.
constexpr int kFirstUserNeuron = 13;
// nucleusVisible compares a node index, not a nucleus index, against this.
constexpr int kFirstVisibleNode = 13;

// The ease-out curve of the flash: quick at first, settling at the end.
double easeOut(double t) {
    // Built once on the first call. The clamp makes t below 0 give the curve's start and t past 1
    // give its end, so a fade holds its final colour.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// Mixes a and b by t through axon::blend on their ARGB values; colourAt raises t from 0 towards 1
// over kFadeMs.
QColor lerp(const QColor& a, const QColor& b, double t) {
    return axon::blend(a.rgba(), b.rgba(), t);
}

// A scaled view of another: the drawn neuron of a node under a live pin.
class ScaledView : public CanvasView {
public:
    ScaledView(std::shared_ptr<CanvasView> inner, double scale) : inner_(std::move(inner)), scale_(scale) {}
    // Scales about the centre of `size`, so the view grows in place: with a 20×20 size and scale
    // 1.65, the point (10,10) stays fixed.
    void paint(QPainter& painter, const QSizeF& size) override {
        painter.save();
        painter.translate(size.width() / 2.0, size.height() / 2.0);
        painter.scale(scale_, scale_);
        painter.translate(-size.width() / 2.0, -size.height() / 2.0);
        inner_->paint(painter, size);
        painter.restore();
    }
    // The inner signature XORed with the truncated scale times 1000 (1.65 adds 1650); none when
    // the inner view has none.
    std::optional<std::uint64_t> paintSignature() const override {
        const auto inner = inner_->paintSignature();
        if (!inner) return std::nullopt;
        return *inner ^ static_cast<std::uint64_t>(scale_ * 1000.0);
    }

private:
    std::shared_ptr<CanvasView> inner_;
    double scale_;
};

// Centres a square of side `box` on (10,10), the middle of the nucleus's local box. Box 25 gives
// the area (-2.5,-2.5,25,25) and a font size of 17.5.
void paintGlyph(QPainter& painter, const QString& glyph, const QColor& colour, double box) {
    const QRectF area(10.0 - box / 2.0, 10.0 - box / 2.0, box, box);
    QFont font = edge_badges::fontFor(edge_badges::kEmojiFont, box * 0.7);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(area, Qt::AlignCenter, glyph);
}

}  // namespace

// Delays below 100 count as 100, then one step per 100 ms, capped at 24: 100 gives 0, 350 gives 2,
// and 2600 or more gives 24.
int clockGlyphIndex(int delayMs) { return std::min(24, (std::max(delayMs, 100) - 100) / 100); }

// Any trigger other than Tilt or Motion, including an unknown one, gets the same glyph as Tap.
QString motionGlyph(const QString& trigger) {
    if (trigger == QLatin1String("Tilt")) return QStringLiteral("📐");
    if (trigger == QLatin1String("Motion")) return QStringLiteral("🏃");
    return QStringLiteral("👆");
}

double nucleusScale(int index, int livePinNeuronIndex, const OrderedMap<int, int>& livePinNeurons) {
    return index == livePinNeuronIndex && livePinNeurons.count(index) == 0 ? 1.65 : 1.0;
}

// A node left at the origin counts as hidden even past the first visible index.
bool nucleusVisible(int nodeIndex, QPointF offset) { return nodeIndex >= kFirstVisibleNode && offset != QPointF(0, 0); }

// Returns (active, inactive). Hidden nuclei get transparent for both, so their fade paints
// nothing.
std::pair<QColor, QColor> nucleusColours(bool visible, int style) {
    if (!visible) return {QColor(Qt::transparent), QColor(Qt::transparent)};
    if (style == 1) return {QColor::fromRgba(0xFF00FF00), QColor::fromRgba(0xFFFFFFFF)};
    return {QColor::fromRgba(0xFFF44336), QColor::fromRgba(0xFF000000)};
}

Nucleus::Nucleus(Setup setup) : spikeState(setup.spikeState), setup_(std::move(setup)) {}

// fadeKey_ holds the stamp the current fade belongs to. A stamp of 0, or one ahead of `nowMs`,
// starts the fade at `nowMs` instead.
QColor Nucleus::colourAt(std::int64_t nowMs) {
    // The fade restarts whenever the spike stamp moves; the first paint runs it once.
    if (!fadeKey_ || *fadeKey_ != lastSpikeMs) {
        fadeKey_ = lastSpikeMs;
        fadeStartMs_ = lastSpikeMs > 0 && lastSpikeMs <= nowMs ? lastSpikeMs : nowMs;
    }
    const double t = static_cast<double>(nowMs - fadeStartMs_) / static_cast<double>(kFadeMs);
    return lerp(setup_.activeColor, setup_.inactiveColor, easeOut(t));
}

// True until colourAt has taken up the current stamp, then for kFadeMs after the fade's start.
bool Nucleus::isFading(std::int64_t nowMs) const {
    return !fadeKey_ || *fadeKey_ != lastSpikeMs || nowMs - fadeStartMs_ < kFadeMs;
}

// Scale 1.65 gives half = 27 × 1.5 × 1.65 = 66.825, a square round the node's centre. Returns none
// without a controller, a key or a node.
std::optional<QRectF> Nucleus::sceneBounds() const {
    const auto* c = setup_.controller;
    if (!c || !setup_.nodeKey) return std::nullopt;
    const NodePtr node = c->getNode(*setup_.nodeKey);
    if (!node) return std::nullopt;
    // The widest content is a keycap's text box, 54 wide round the centre,
    // at the selection's 1.5 on top of the nucleus's own scale.
    const double half = 27.0 * 1.5 * std::max(setup_.scale, 1.0);
    const QPointF centre = node->offset + QPointF(kSize / 2.0, kSize / 2.0);
    return QRectF(centre - QPointF(half, half), centre + QPointF(half, half));
}

// The given size is ignored; the nucleus is placed at the node's offset and scaled about the
// centre of its kSize box. While the controller animates, the colour stays inactive and the fade
// state is not touched. Without a wall clock, now is 0.
void Nucleus::paint(QPainter& painter, const QSizeF&) {
    const auto* c = setup_.controller;
    if (!c || !setup_.nodeKey) return;
    const NodePtr node = c->getNode(*setup_.nodeKey);
    if (!node) return;
    const std::int64_t now = c->wallClock ? c->wallClock->nowMs() : 0;
    const QColor colour = c->isAnimating ? setup_.inactiveColor : colourAt(now);
    painter.save();
    painter.translate(node->offset);
    painter.translate(kSize / 2.0, kSize / 2.0);
    painter.scale(setup_.scale, setup_.scale);
    painter.translate(-kSize / 2.0, -kSize / 2.0);
    paintContent(painter, colour, node->id());
    painter.restore();
}

// Expects a controller, as paint checks before calling.
void Nucleus::paintContent(QPainter& painter, const QColor& colour, const QString& keyText) const {
    const auto& sources = setup_.sources;
    const auto* c = setup_.controller;
    const QString behaviour = sources && sources->behaviourOf ? sources->behaviourOf(keyText) : QString();
    const bool inputActive = sources && sources->isPlayingInputActive && sources->isPlayingInputActive();
    // Walking the selection costs a pass over every node, for each of the
    // nuclei of a frame: with nothing selected there is nothing to find.
    bool selected = false;
    if (c->hasSelection())
        for (const auto& node : c->selection())
            if (node && node->id() == keyText) selected = true;
    // A selected nucleus grows 1.5 times about (10,10), unless playing input is active.
    const double t = !inputActive && selected ? 1.5 : 1.0;
    const bool excitatory = setup_.style == 1;
    // An invalid colour falls back to a glyph colour that contrasts with the style's disc.
    const QColor glyphColour = colour.isValid() ? colour : QColor(excitatory ? Qt::white : Qt::black);
    const QColor discColour = excitatory ? QColor(Qt::black) : QColor(Qt::white);

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(10, 10);
    painter.scale(t, t);
    painter.translate(-10, -10);

    const auto disc = [&](double side) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(discColour);
        painter.drawEllipse(QPointF(10, 10), side / 2.0, side / 2.0);
    };
    // The inhibitory glyph box is larger than the excitatory one.
    const double glyphBox = excitatory ? 25.0 : 29.0;
    if (behaviour == QLatin1String("Remote Control")) {
        disc(18.0);
        // A keycap painter from the sources draws the key instead of the text fallback.
        if (sources && sources->paintRemoteKeycap) {
            sources->paintRemoteKeycap(painter, keyText, QPointF(10, 10), 18.0, glyphColour);
            return;
        }
        const QString key = sources && sources->remoteKeyOf ? sources->remoteKeyOf(keyText) : QString();
        QFont font = edge_badges::fontFor(edge_badges::kHanddrawnFont, 0.75 * 18.0 * 1.25 * 0.9);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(glyphColour);
        // The 54-wide box is centred on (10,10); its font size works out to 15.1875.
        painter.drawText(QRectF(-17, -17, 54, 54), Qt::AlignCenter, key);
    } else if (behaviour == QLatin1String("Delay")) {
        // A missing position or delay source leaves the delay at 100 ms, the first clock glyph.
        const int position = c->syntheticNeuronIndexForId(keyText);
        std::optional<int> delay;
        if (position >= 0 && sources && sources->delayAt) delay = sources->delayAt(position);
        disc(18.0);
        paintGlyph(painter, kClockGlyphs[static_cast<std::size_t>(clockGlyphIndex(delay.value_or(100)))], glyphColour,
                   glyphBox);
    } else if (behaviour == QLatin1String("Motion")) {
        const QString trigger = sources && sources->motionOf ? sources->motionOf(keyText) : QString();
        disc(18.0);
        paintGlyph(painter, motionGlyph(trigger.isEmpty() ? QStringLiteral("Tap") : trigger), glyphColour, glyphBox);
    } else if (behaviour == QLatin1String("Aux Motor")) {
        disc(18.0);
        paintGlyph(painter, QStringLiteral("⚙️"), glyphColour, glyphBox);
    } else {
        // The oval lies as the drawn neuron paints its own nucleus: heightNucleus wide.
        const NucleusOval& o = setup_.oval;
        const SingleCircle circle(true, setup_.style, 10, o.height, o.width, o.x, o.y, colour);
        fillEllipse(painter, &oval_, circle.rectPos, circle.circleColor);
    }
}

// Clears and rebuilds the list: nucleus i belongs to node i + 2. With fewer than three nodes the
// loop does not run. Expects syntheticNeurons to be set whenever there are nodes.
void buildNuclei(InfiniteCanvasController& controller, const NucleusListInputs& inputs) {
    auto& c = controller;
    if (!c.nuclei) c.nuclei.emplace();
    c.nuclei->clear();
    if (c.nodes.empty()) return;
    const int n = static_cast<int>(c.nodes.size()) - 2;
    const auto& neurons = *c.syntheticNeurons;
    for (int i = 0; i < n; ++i) {
        const std::size_t nodeIndex = static_cast<std::size_t>(i) + 2;
        if (nodeIndex >= c.nodes.size()) break;
        const NodePtr& node = c.nodes[nodeIndex];
        // Scale goes by the nucleus index; visibility goes by the node index.
        const double scale = nucleusScale(i, inputs.livePinNeuronIndex, inputs.livePinNeurons);
        const bool visible = nucleusVisible(static_cast<int>(nodeIndex), node->offset);
        // Only visible nodes with a synthetic neuron get a new child; the others keep theirs.
        if (visible && node->syntheticNeuron) {
            auto drawn = std::make_shared<SyntheticNeuronPainter>(node->syntheticNeuron);
            node->child = scale == 1.0 ? std::shared_ptr<CanvasView>(drawn) : std::make_shared<ScaledView>(drawn, scale);
        }
        const QString behaviour =
            inputs.sources && inputs.sources->behaviourOf ? inputs.sources->behaviourOf(node->id()) : QString();
        // Behaviour nodes lose their label, since their nucleus draws a glyph or keycap instead.
        if (behaviour == QLatin1String("Remote Control") || behaviour == QLatin1String("Delay") ||
            behaviour == QLatin1String("Motion") || behaviour == QLatin1String("Aux Motor"))
            node->label = QString();

        Nucleus::Setup setup;
        setup.index = i;
        setup.nodeKey = node->key;
        setup.offset = node->offset;
        setup.scale = scale;
        // Style and oval come from the neuron when it has geometry and a node. Otherwise only the
        // style text "Inhibitory" gives 0, and anything else, empty included, gives 1.
        if (static_cast<std::size_t>(i) < neurons.size() && neurons[static_cast<std::size_t>(i)] &&
            neurons[static_cast<std::size_t>(i)]->hasGeometry() && neurons[static_cast<std::size_t>(i)]->hasNode()) {
            const SyntheticNeuron& neuron = *neurons[static_cast<std::size_t>(i)];
            setup.style = neuron.node()->isExcitatory == 1 ? 1 : 0;
            const Neuron& g = neuron.newNeuron();
            setup.oval = {g.xNucleus, g.yNucleus, g.widthNucleus, g.heightNucleus};
        } else {
            const QString style = inputs.styleOf ? inputs.styleOf(node->id()) : QString();
            setup.style = style == QLatin1String("Inhibitory") ? 0 : 1;
        }
        std::tie(setup.activeColor, setup.inactiveColor) = nucleusColours(visible, setup.style);
        // Nuclei past the end of spikeStates start at -1.
        setup.spikeState = static_cast<std::size_t>(i) < inputs.spikeStates.size()
                               ? inputs.spikeStates[static_cast<std::size_t>(i)]
                               : -1;
        setup.sources = inputs.sources;
        setup.controller = &c;
        c.nuclei->push_back(std::make_shared<Nucleus>(std::move(setup)));
    }
}

// Flag set and state not 1: state becomes 1, stamp becomes now, and bump runs unless animating.
// Flag still set: after more than kReflashMs without animating (stamp 960, now 1000), restamp and
// bump. Flag clear: state becomes -1 and bump runs even while animating; the stamp is kept.
void applySpikeFlags(InfiniteCanvasController& controller, const std::vector<int>& flags, int neuronSize,
                     std::int64_t nowMs, const std::function<void(int)>& bump) {
    if (!controller.nuclei) return;
    const auto& nuclei = *controller.nuclei;
    const bool animating = controller.isAnimating;
    for (int k = kFirstUserNeuron; k < neuronSize; ++k) {
        // A flag or nucleus the lists do not hold is skipped, never read.
        if (static_cast<std::size_t>(k) >= flags.size() || static_cast<std::size_t>(k) >= nuclei.size()) continue;
        // Entries that are not a Nucleus are skipped.
        auto* nucleus = dynamic_cast<Nucleus*>(nuclei[static_cast<std::size_t>(k)].get());
        if (!nucleus) continue;
        if (flags[static_cast<std::size_t>(k)] != 0) {
            if (nucleus->spikeState != 1) {
                nucleus->spikeState = 1;
                nucleus->lastSpikeMs = nowMs;
                if (!animating && bump) bump(k);
            } else if (!animating && nowMs - nucleus->lastSpikeMs > kReflashMs) {
                nucleus->lastSpikeMs = nowMs;
                if (bump) bump(k);
            }
        } else if (nucleus->spikeState != -1) {
            nucleus->spikeState = -1;
            if (bump) bump(k);
        }
    }
}

// Returns 0, the same as never spiked, when there is no list, the index is out of range, or the
// entry is not a Nucleus.
std::int64_t nucleusLastSpikeMs(const InfiniteCanvasController& controller, int index) {
    if (!controller.nuclei || index < 0 || static_cast<std::size_t>(index) >= controller.nuclei->size()) return 0;
    const auto* nucleus = dynamic_cast<const Nucleus*>((*controller.nuclei)[static_cast<std::size_t>(index)].get());
    return nucleus ? nucleus->lastSpikeMs : 0;
}

}  // namespace lv
