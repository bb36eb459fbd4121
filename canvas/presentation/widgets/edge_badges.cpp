/*
 * Chooses and paints the small round badge shown on sensor and actuator edges, and paints edge
 * labels. chooseBadge tests the source and target in a fixed order (eye, distance, microphone,
 * speaker), reads the edge's value from the matching per-connection map in the controller and
 * turns it into a glyph or a colour swatch. Text layouts are prepared once and kept in the
 * controller's textPainterCache, keyed by glyph, font and size or by label and style hash, so
 * later frames reuse them. fontFor registers the font family substitutions on its first call,
 * before any badge font is built.
 */
#include "canvas/presentation/widgets/edge_badges.h"

#include <QFont>
#include <QPainter>
#include <QStringList>
#include <array>
#include <cmath>

#include "canvas/domain/model/paint_signature.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv::edge_badges {
namespace {

// Indexed by a distance value from 0 to 3; kSpeakerSounds is indexed by a speaker value minus 31,
// for values 31..40.
const std::array<QString, 4> kDistanceGlyphs{QStringLiteral("🛑"), QStringLiteral("⚠️"), QStringLiteral("🏁"),
                                             QStringLiteral("📏")};
const std::array<QString, 10> kSpeakerSounds{QStringLiteral("👋"), QStringLiteral("🫢"), QStringLiteral("👍"),
                                             QStringLiteral("🤔"), QStringLiteral("😴"), QStringLiteral("🍰"),
                                             QStringLiteral("🤠"), QStringLiteral("🐕"), QStringLiteral("🐱"),
                                             QStringLiteral("✨")};
const std::array<QString, 12> kNoteNames{QStringLiteral("C"),  QStringLiteral("C#"), QStringLiteral("D"),
                                         QStringLiteral("D#"), QStringLiteral("E"),  QStringLiteral("F"),
                                         QStringLiteral("F#"), QStringLiteral("G"),  QStringLiteral("G#"),
                                         QStringLiteral("A"),  QStringLiteral("A#"), QStringLiteral("B")};
// A speaker value in [base, base+24) for one of these bases names the note of value-base. Example:
// 230 gives 230-228=2, which is "D"; 152 lies in no range and gets the generic note glyph.
constexpr std::array<int, 4> kSpeakerNoteBases{128, 228, 328, 428};
constexpr int kNotesPerBase = 24;

constexpr QRgb kBlueSwatch = 0xFF2196F3;
constexpr QRgb kGreenSwatch = 0xFF4CAF50;
constexpr QRgb kRedSwatch = 0xFFF44336;
constexpr QRgb kRingGrey = 0xFF9E9E9E;

// A node without a label gives an empty string, so labelHasAny is false for it.
QString lowerLabel(const InfiniteCanvasNode& node) { return node.label.value_or(QString()).toLower(); }

// Only nodes with isSensory == 1 and a value can match; the value must equal one of those listed.
bool isFixed(const InfiniteCanvasNode& node, std::initializer_list<int> values) {
    if (node.isSensory != 1 || !node.value) return false;
    for (int v : values)
        if (*node.value == v) return true;
    return false;
}

// This is a substring match on the lower-cased label, so a label such as "Left Microphone" matches
// both "mic" and "microphone".
bool labelHasAny(const InfiniteCanvasNode& node, std::initializer_list<const char*> words) {
    const QString label = lowerLabel(node);
    for (const char* w : words)
        if (label.contains(QLatin1String(w))) return true;
    return false;
}

// The map's value for the edge: under the connection key, then under the same
// text stripped of the key punctuation (older brains stored it that way).
std::optional<QVariant> edgeValue(const CanvasValueMap& map, const QString& key) {
    if (const auto it = map.find(key); it != map.end()) return it->second;
    QString bare = key;
    // Each listed character is removed wherever it appears in the key, not only at the ends.
    for (const QChar c : {u'[', u']', u'<', u'\'', u'>', u'#'}) bare.remove(c);
    if (const auto it = map.find(bare); it != map.end()) return it->second;
    return std::nullopt;
}

// A number, or a text holding one, truncated toward zero.
std::optional<int> wholeNumber(const QVariant& value) {
    bool ok = false;
    // Text is trimmed before parsing. Values that are non-finite or above 1e9 in magnitude are
    // rejected so the int cast stays in range; "3.9" gives 3 and "-2.7" gives -2.
    const double d = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::abs(d) > 1e9) return std::nullopt;
    return static_cast<int>(std::trunc(d));
}

// The double modulo maps negative numbers into 0..11: -1 gives ((-1 % 12) + 12) % 12 = 11, which
// is "B".
QString noteName(int n) { return kNoteNames[static_cast<std::size_t>(((n % 12) + 12) % 12)]; }

EdgeBadge glyph(const QString& text, const QString& font, double size) { return {text, font, size, std::nullopt}; }

// A value with no visual target label gives "?", and a target's icon takes precedence over a
// swatch. A label containing Blue, Green or Red gives a swatch with an empty glyph; any other
// label gives no badge, and chooseBadge goes on to its later checks.
std::optional<EdgeBadge> eyeBadge(const InfiniteCanvasController& c, const QVariant& value) {
    const auto label = c.visualTargetLabelAt(value);
    if (!label) return glyph(QStringLiteral("?"), kEmojiFont, 18);
    if (const auto icon = c.visualTargetIconAt(value)) return glyph(*icon, kEmojiFont, 18);
    EdgeBadge swatch{{}, kEmojiFont, 18, std::nullopt};
    if (label->contains(QLatin1String("Blue")))
        swatch.swatch = QColor::fromRgba(kBlueSwatch);
    else if (label->contains(QLatin1String("Green")))
        swatch.swatch = QColor::fromRgba(kGreenSwatch);
    else if (label->contains(QLatin1String("Red")))
        swatch.swatch = QColor::fromRgba(kRedSwatch);
    else
        return std::nullopt;
    return swatch;
}

EdgeBadge microphoneBadge(const InfiniteCanvasController& c, const QString& key) {
    // Mode 2 is the default when the edge has no type entry or the entry is not a number.
    int mode = 2;
    if (const auto v = edgeValue(*c.mapMicrophoneTypeNeuron(), key))
        if (const auto n = wholeNumber(*v)) mode = *n;
    if (mode == 1) return glyph(QStringLiteral("🔊"), kEmojiFont, 20);
    if (mode == 2) {
        int n = 0;
        if (const auto v = edgeValue(*c.mapMicrophoneLimitNeuron(), key)) {
            // Only the part before the first "_@_" counts: "14_@_20" gives 14, and 14 % 12 = 2
            // gives "D". A missing or unparsable limit gives note 0, "C".
            const QString first = v->toString().section(QStringLiteral("_@_"), 0, 0);
            if (const auto parsed = wholeNumber(first)) n = *parsed;
        }
        return glyph(noteName(n), kHanddrawnFont, 18);
    }
    // Any mode other than 1 or 2 gets the wave glyph.
    return glyph(QStringLiteral("〰️"), kEmojiFont, 20);
}

std::optional<EdgeBadge> speakerBadge(const QVariant& value) {
    const auto v = wholeNumber(value);
    if (!v) return std::nullopt;
    if (*v >= 31 && *v <= 40) return glyph(kSpeakerSounds[static_cast<std::size_t>(*v - 31)], kEmojiFont, 18);
    // Non-numbers, values below 70 other than 31..40, and values from 70 up that fall in no note
    // range each end differently: the first two give no badge, the last gets the generic note
    // glyph.
    if (*v < 70) return std::nullopt;
    for (int base : kSpeakerNoteBases)
        if (*v >= base && *v < base + kNotesPerBase) return glyph(noteName(*v - base), kHanddrawnFont, 18);
    return glyph(QStringLiteral("🎵"), kEmojiFont, 18);
}

std::int64_t labelStyleHash() {
    // Computed once per process. It is mixed into every label cache key so the key reflects the
    // label style as well as the text.
    static const std::int64_t hash = static_cast<std::int64_t>(
        PaintSignature().add(QColor(Qt::black)).add(kLabelSize).add(kLabelWidth).value());
    return hash;
}

}  // namespace

// The first kind with a usable value wins. An eye source whose value names no colour or icon falls
// through to the distance check.
std::optional<EdgeBadge> chooseBadge(const InfiniteCanvasController& c, const InfiniteCanvasNode& source,
                                     const InfiniteCanvasNode& target) {
    const QString key = connectionKey(source.key, target.key);
    const bool eyeSource = isFixed(source, {1, 2}) || labelHasAny(source, {"eye", "camera"});
    if (eyeSource)
        if (const auto v = edgeValue(*c.mapSensoryNeuron(), key))
            if (auto badge = eyeBadge(c, *v)) return badge;

    const bool distanceSource = isFixed(source, {0}) || labelHasAny(source, {"distance"});
    if (distanceSource)
        if (const auto v = edgeValue(*c.mapDistanceNeuron(), key))
            if (const auto n = wholeNumber(*v); n && *n >= 0 && *n <= 3)
                return glyph(kDistanceGlyphs[static_cast<std::size_t>(*n)], kEmojiFont, 20);

    const bool microphoneSource = isFixed(source, {3}) || labelHasAny(source, {"mic", "microphone"});
    // This branch is also taken for any source whose edge has a microphone type entry, and it
    // always returns a badge, so the speaker check is never reached for such edges.
    if (microphoneSource || edgeValue(*c.mapMicrophoneTypeNeuron(), key)) return microphoneBadge(c, key);

    const bool speakerTarget = isFixed(target, {4}) || labelHasAny(target, {"speaker"});
    if (speakerTarget)
        if (const auto v = edgeValue(*c.mapSpeakerNeuron(), key)) return speakerBadge(*v);
    return std::nullopt;
}

QFont fontFor(const QString& family, double size) {
    // The drawings name their faces; Debian ships them under other names.
    static const bool substituted = [] {
        QFont::insertSubstitution(kEmojiFont, QStringLiteral("Noto Color Emoji"));
        QFont::insertSubstitution(kHanddrawnFont, QStringLiteral("Comic Neue"));
        return true;
    }();
    (void)substituted;
    QFont font(family);
    // The pixel size is rounded and never drops below 1: 0.4 gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return font;
}

namespace {

const QStaticText& cachedLayout(InfiniteCanvasController& c, const QString& key, const QString& text, const QFont& font,
                                std::optional<double> width) {
    // An entry is built once and never refreshed, so the key must capture everything that affects
    // the layout; an existing key returns the first layout even if the text or font passed now
    // differ.
    auto it = c.textPainterCache.find(key);
    if (it == c.textPainterCache.end()) {
        QStaticText layout(text);
        layout.setTextFormat(Qt::PlainText);
        if (width) layout.setTextWidth(*width);
        layout.prepare(QTransform(), font);
        it = c.textPainterCache.insert({key, layout}).first;
    }
    return it->second;
}

}  // namespace

const QStaticText& glyphLayout(InfiniteCanvasController& c, const QString& glyph, const QString& font, double size) {
    // The size is formatted with one decimal, so 18 gives "18.0" and sizes that differ only past
    // the first decimal share an entry.
    const QString key = QStringLiteral("icon_%1_%2_%3").arg(glyph, font, QString::number(size, 'f', 1));
    return cachedLayout(c, key, glyph, fontFor(font, size), std::nullopt);
}

const QStaticText& labelLayout(InfiniteCanvasController& c, const QString& label) {
    const QString key = QStringLiteral("info_%1_%2").arg(label).arg(labelStyleHash());
    QFont font;
    font.setPixelSize(static_cast<int>(kLabelSize));
    return cachedLayout(c, key, label, font, kLabelWidth);
}

void paintBadge(QPainter& painter, InfiniteCanvasController& c, const EdgeBadge& badge, QPointF centre) {
    // Drawing order: a translucent black shadow offset by (1,1), a white disc, an optional
    // coloured swatch, a half-transparent grey ring, then the glyph. save and restore keep the
    // caller's pen, brush and font.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 77));
    painter.drawEllipse(centre + QPointF(1, 1), kBadgeRadius, kBadgeRadius);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, kBadgeRadius, kBadgeRadius);
    if (badge.swatch) {
        painter.setBrush(*badge.swatch);
        painter.drawEllipse(centre, kSwatchRadius, kSwatchRadius);
    }
    QColor ring = QColor::fromRgba(kRingGrey);
    ring.setAlphaF(0.5);
    painter.setPen(QPen(ring, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, kBadgeRadius, kBadgeRadius);
    // A swatch badge shows no text even when it carries a glyph string.
    if (!badge.swatch && !badge.glyph.isEmpty()) {
        const QStaticText& layout = glyphLayout(c, badge.glyph, badge.font, badge.size);
        const QSizeF size = layout.size();
        painter.setFont(fontFor(badge.font, badge.size));
        painter.setPen(Qt::black);
        // The glyph is centred by subtracting half of its laid-out size from the centre.
        painter.drawStaticText(centre - QPointF(size.width() / 2.0, size.height() / 2.0), layout);
    }
    painter.restore();
}

void paintLabel(QPainter& painter, InfiniteCanvasController& c, const QString& label, QPointF topLeft) {
    // An empty label draws nothing and adds no cache entry.
    if (label.isEmpty()) return;
    const QStaticText& layout = labelLayout(c, label);
    painter.save();
    QFont font = painter.font();
    // The painter's font gets the same pixel size the cached layout was prepared with, so drawing
    // matches the prepared layout.
    font.setPixelSize(static_cast<int>(kLabelSize));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawStaticText(topLeft, layout);
    painter.restore();
}

}  // namespace lv::edge_badges
