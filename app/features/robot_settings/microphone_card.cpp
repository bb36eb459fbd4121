/*
 * Lets the user choose how a microphone drives a neuron: by tone (a note on a keyboard), by
 * volume, or by frequency (range sliders). Volume is shown as a percentage on a three-part scale
 * and reported back as raw levels 0..32767. Frequency is snapped to tens of hertz within
 * 100..5000. Child widgets report through the config's callbacks, and the owner returns a new
 * config through setConfig. refresh() then shows only the controls for the current mode and feeds
 * the picture: ears with emoji for volume, or waves for frequency.
 */
#include "app/features/robot_settings/microphone_card.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/arc_slider/arc_slider_widget.h"

namespace lv {
namespace {

// Top of the raw volume scale, 32767, which is the largest 16-bit signed value.
constexpr int kVolumeMax = 32767;
constexpr int kFrequencyMin = 100, kFrequencyMax = 5000;

// Clamps while still a long long and only then narrows to int, so a value outside int's range
// cannot wrap around.
int clampInt(long long v, int lo, int hi) { return static_cast<int>(std::clamp<long long>(v, lo, hi)); }

// The explanation under the tiles, by mode.
QString explanation(int mode) {
    // Every mode other than volume and frequency, including tone, gets the tone sentence.
    switch (mode) {
        case MicrophoneMode::volume: return QStringLiteral("NEURON will SPIKE whenever the volume is within the set range");
        case MicrophoneMode::frequency:
            return QStringLiteral("NEURON will SPIKE when the loudest noise is within the set frequencies in HERTZ");
        default: return QStringLiteral("NEURON will SPIKE when it hears a note in the selected key");
    }
}

}  // namespace

// The tiles appear in this order: tone, volume, frequency.
const std::vector<_MicModeInfo>& microphoneModes() {
    static const std::vector<_MicModeInfo> modes{
        {QStringLiteral("\U0001F3B9"), QStringLiteral("Tone"), MicrophoneMode::tone},
        {QStringLiteral("\U0001F50A"), QStringLiteral("Volume"), MicrophoneMode::volume},
        {QStringLiteral("\u3030\uFE0F"), QStringLiteral("Frequency"), MicrophoneMode::frequency},
    };
    return modes;
}

// Tone has no range and returns 0..0. Any mode that is neither volume nor tone falls to the
// frequency default of 400..800 Hz.
MicrophoneRange microphoneDefaultRange(int mode) {
    if (mode == MicrophoneMode::volume) return {800, 2000};
    if (mode == MicrophoneMode::tone) return {0, 0};
    return {400, 800};
}

// For tone, the range 0..24 bounds a note index rather than a level.
MicrophoneRange microphoneAllowedRange(int mode) {
    if (mode == MicrophoneMode::volume) return {0, kVolumeMax};
    if (mode == MicrophoneMode::tone) return {0, 24};
    return {kFrequencyMin, kFrequencyMax};
}

// Three linear parts: 0..500 maps to 0..25 %, 500..5000 to 25..75 %, and 5000..32767 to 75..100 %
// (27767 = 32767 - 5000). For example, 2000 gives 1500/4500*50 + 25 ≈ 41.7, which rounds to 42.
int microphoneVolumeToPercent(double v) {
    double p;
    if (v <= 500) p = v / 500.0 * 25.0;
    else if (v <= 5000) p = (v - 500) / 4500.0 * 50.0 + 25.0;
    else p = (v - 5000) / 27767.0 * 25.0 + 75.0;
    return static_cast<int>(roundHalfAway(std::clamp(p, 0.0, 100.0)));
}

// Inverse of microphoneVolumeToPercent, without clamping. Rounding makes the round trip inexact:
// 42 % comes back as 17/50*4500 + 500 = 2030, not 2000.
int _percentToVol(double p) {
    double v;
    if (p <= 25) v = p / 25.0 * 500.0;
    else if (p <= 75) v = (p - 25) / 50.0 * 4500.0 + 500.0;
    else v = (p - 75) / 25.0 * 27767.0 + 5000.0;
    return static_cast<int>(roundHalfAway(v));
}

// Keeps lower strictly under upper. For example, 50 %/50 % gives 5000/5000, which becomes
// 4999/5000. Only when upper is 0 do the two stay equal.
MicrophoneRange microphoneVolumeReport(double lowerPercent, double upperPercent) {
    int lower = clampInt(_percentToVol(lowerPercent), 0, kVolumeMax);
    const int upper = clampInt(_percentToVol(upperPercent), 0, kVolumeMax);
    if (lower >= upper) lower = clampInt(upper - 1, 0, kVolumeMax);
    return {lower, upper};
}

// Rounds to the nearest ten and clamps. For example, 1234 becomes 1230, and 95 rounds to 100, the
// floor.
int microphoneFrequencyShown(double hertz) {
    return clampInt(roundHalfAway(hertz / 10.0) * 10, kFrequencyMin, kFrequencyMax);
}

// Keeps lo at least 10 below hi. For example, 500/500 becomes 490/500. At the floor, 100/100 stays
// equal because hi - 10 is clamped back up to 100.
MicrophoneRange microphoneFrequencyReport(double lower, double upper) {
    int lo = microphoneFrequencyShown(lower);
    const int hi = microphoneFrequencyShown(upper);
    if (lo >= hi) lo = clampInt(hi - 10, kFrequencyMin, kFrequencyMax);
    return {lo, hi};
}

// Uses its own scale, raw/2000*100, and not the slider's percentage. For example, the default
// 800..2000 gives lo 40 and hi 100, which picks the second and third emoji.
QStringList microphoneVolumeEmoji(double minValue, double maxValue) {
    const double lo = minValue / 2000.0 * 100.0;
    const double hi = maxValue / 2000.0 * 100.0;
    QStringList emoji;
    if (lo < 25) emoji << QStringLiteral("\U0001F92B");
    if (lo < 75 && hi > 25) emoji << QStringLiteral("\U0001F5E3");
    if (hi > 75) emoji << QStringLiteral("\U0001F4E3");
    return emoji;
}

// Three flags set by overlap with thresholds 250 and 4000. The default 400..800 sets only the
// middle one, and 100..5000 sets all three.
MicWaveFlags microphoneWaveFlags(double minValue, double maxValue) {
    return {minValue < 250, minValue < 4000 && maxValue > 250, maxValue > 4000};
}

// ---- Keyboard

MicrophoneToneKeyboard::MicrophoneToneKeyboard(QWidget* parent) : PianoKeyboard({0.7, 0}, parent) {
    // Starts with note 0 lit until the card sets one.
    setLitNote(0);
}

// A note above 100 falls back to 0.
void MicrophoneToneKeyboard::setSelectedNote(int note) { setLitNote(note > 100 ? 0 : note); }

// ---- Waves and visualization

MicFrequencyWavePainter::MicFrequencyWavePainter(QWidget* parent) : QWidget(parent) {
    // The fixed 76-pixel height is split into three 1/3-high bands, one per wave.
    setFixedHeight(76);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MicFrequencyWavePainter::setFlags(MicWaveFlags flags) {
    // Equal flags skip the repaint.
    if (flags == flags_) return;
    flags_ = flags;
    update();
}

void MicFrequencyWavePainter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height() / 3.0;
    struct Wave {
        bool shown;
        int band;
        double cycles, amplitude, lineWidth;
    };
    // Band 0 (top) is the high wave with 11 thin cycles, and band 2 (bottom) is the low wave with
    // 2 thick cycles.
    const std::array<Wave, 3> waves{{{flags_.showHigh, 0, 11, 0.28, 1.5},
                                     {flags_.showMid, 1, 5, 0.34, 2.2},
                                     {flags_.showLow, 2, 2, 0.38, 3.0}}};
    for (const Wave& wave : waves) {
        if (!wave.shown) continue;
        QPainterPath path;
        // Each wave is a 301-point polyline spanning the full width.
        for (int i = 0; i <= 300; ++i) {
            const double x = i / 300.0 * w;
            // The sine is centred in its band, with a peak height set as a fraction of the band
            // height.
            const double y =
                (wave.band + 0.5) * h - h * wave.amplitude * std::sin(wave.cycles * 2 * std::numbers::pi * x / w);
            if (i == 0) path.moveTo(x, y);
            else path.lineTo(x, y);
        }
        p.setPen(QPen(Qt::black, wave.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

_MicrophoneVisualization::_MicrophoneVisualization(QWidget* parent)
    : QWidget(parent), ears_(QStringLiteral("assets/icons/RobotEars.svg")), waves_(new MicFrequencyWavePainter(this)) {
    setFixedSize(376, 91);
    setAttribute(Qt::WA_TranslucentBackground);
    // The waves sit right of the ears: x = 144, width 218, vertically centred and moved 3 down,
    // matching the offset paintEvent uses.
    waves_->setGeometry(152 - 8, (91 - 76) / 2 + 3, 376 - 152 - 6, 76);
}

void _MicrophoneVisualization::setValues(int mode, double minValue, double maxValue) {
    mode_ = mode;
    // Emoji are worked out only in volume mode. Any other mode clears them.
    emoji_ = mode == MicrophoneMode::volume ? microphoneVolumeEmoji(minValue, maxValue) : QStringList{};
    waves_->setVisible(mode == MicrophoneMode::frequency);
    // Outside frequency mode the flags reset to their defaults while the wave widget is hidden.
    waves_->setFlags(mode == MicrophoneMode::frequency ? microphoneWaveFlags(minValue, maxValue) : MicWaveFlags{});
    update();
}

void _MicrophoneVisualization::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the whole drawing 8 left and 3 down, so the emoji space lines up with the wave
    // widget's placement.
    p.translate(-8, 3);
    // The ears reach beyond the left and bottom edges; the card clips them.
    ears_.paint(p, QRectF(-30, height() + 8 - 154, 193, 154));
    // Only volume mode with at least one emoji draws anything beyond the ears.
    if (mode_ != MicrophoneMode::volume || emoji_.isEmpty()) return;
    const QRectF space(152, 0, width() - 152 - 6, height());
    // The space right of the ears is split into equal slots, one centred emoji each.
    const double slot = space.width() / emoji_.size();
    p.setFont(cardstyle::emojiFont(51));
    for (int i = 0; i < emoji_.size(); ++i)
        p.drawText(QRectF(space.left() + i * slot, space.top(), slot, space.height()), Qt::AlignCenter, emoji_[i]);
}

// ---- The card

RobotMicrophoneSettingsCard::RobotMicrophoneSettingsCard(RobotMicrophoneSettingsConfig config, QWidget* parent)
    : SettingsCardSurface(parent), config_(std::move(config)) {
    _strings();
    addTitle(QStringLiteral("Microphone Inputs for Spiking"));
    auto* tileRow = new QHBoxLayout;
    tileRow->addStretch();
    for (const _MicModeInfo& info : microphoneModes()) {
        auto* tile = new RoundChoiceTile({}, info.emoji, info.label, this);
        const int mode = info.mode;
        connect(tile, &RoundChoiceTile::pressedDown, this, [this] { config_.callbacks.press(); });
        // Releases first, then drops the tap if the card is no longer selected.
        connect(tile, &RoundChoiceTile::tapped, this, [this, mode] {
            config_.callbacks.release();
            if (!config_.callbacks.stillSelected()) return;
            if (config_.onModeSelected) config_.onModeSelected(mode);
        });
        tileRow->addWidget(tile);
        tiles_.emplace_back(mode, tile);
    }
    tileRow->addStretch();
    column()->addLayout(tileRow);

    info_ = new CardInfoRow(40, 310, 3, this);
    info_->setFixedWidth(360);
    // Taps on the info row are passed straight to the owner.
    connect(info_, &CardInfoRow::tapped, this, [this] {
        if (config_.onInfoTap) config_.onInfoTap();
    });
    column()->addWidget(info_, 0, Qt::AlignHCenter);
    column()->addSpacing(4);
    addDivider();
    column()->addSpacing(6);

    keyboard_ = new MicrophoneToneKeyboard(this);
    connect(keyboard_, &MicrophoneToneKeyboard::pressedDown, this, [this] { config_.callbacks.press(); });
    // Each key tap plays the release sound and hands the note index to the owner.
    connect(keyboard_, &MicrophoneToneKeyboard::noteTapped, this, [this](int note) {
        config_.callbacks.release();
        if (config_.onNoteSelected) config_.onNoteSelected(note);
    });
    column()->addWidget(keyboard_, 0, Qt::AlignHCenter);

    ArcSliderConfig volume;
    volume.min = 0;
    volume.max = 100;
    volume.isRange = true;
    volume.isPercent = true;
    volume.label = QStringLiteral("Volume");
    volume.lowerLabel = QStringLiteral("Min");
    volume.upperLabel = QStringLiteral("Max");
    volume_ = new ArcSliderWidget(volume, this);
    volume_->setObjectName(QStringLiteral("mic_vol_arc"));
    // The slider works in percent. Both ends are turned into raw levels, with lower kept below
    // upper, before the owner sees them.
    connect(volume_, &ArcSliderWidget::rangeChanged, this, [this](double lower, double upper) {
        const MicrophoneRange range = microphoneVolumeReport(lower, upper);
        if (config_.onVolumeRangeChanged) config_.onVolumeRangeChanged(range.lower, range.upper);
    });
    column()->addWidget(volume_, 0, Qt::AlignHCenter);

    ArcSliderConfig frequency;
    frequency.min = kFrequencyMin;
    frequency.max = kFrequencyMax;
    frequency.isRange = true;
    // A log scale gives low frequencies more of the arc than a linear one would.
    frequency.logScale = true;
    frequency.unit = QStringLiteral("Hz");
    frequency.label = QStringLiteral("Frequency");
    frequency.lowerLabel = QStringLiteral("Min");
    frequency.upperLabel = QStringLiteral("Max");
    frequency_ = new ArcSliderWidget(frequency, this);
    frequency_->setObjectName(QStringLiteral("mic_freq_arc"));
    // Ends are snapped to tens of hertz, with lo kept at least 10 below hi.
    connect(frequency_, &ArcSliderWidget::rangeChanged, this, [this](double lower, double upper) {
        const MicrophoneRange range = microphoneFrequencyReport(lower, upper);
        if (config_.onFrequencyRangeChanged) config_.onFrequencyRangeChanged(range.lower, range.upper);
    });
    column()->addWidget(frequency_, 0, Qt::AlignHCenter);

    visual_ = new _MicrophoneVisualization(this);
    column()->addWidget(visual_, 0, Qt::AlignHCenter);
    column()->addSpacing(6);
    refresh();
}

// Linear search over the three tiles. An unknown mode returns nullptr.
RoundChoiceTile* RobotMicrophoneSettingsCard::modeTile(int mode) const {
    for (const auto& [m, tile] : tiles_)
        if (m == mode) return tile;
    return nullptr;
}

void RobotMicrophoneSettingsCard::setConfig(RobotMicrophoneSettingsConfig config) {
    config_ = std::move(config);
    refresh();
}

void RobotMicrophoneSettingsCard::refresh() {
    for (const auto& [mode, tile] : tiles_) tile->setSelected(mode == config_.mode);
    info_->setVisible(config_.infoMode == 1);
    info_->setText(explanation(config_.mode));
    const bool tone = config_.mode == MicrophoneMode::tone;
    const bool volume = config_.mode == MicrophoneMode::volume;
    // Any mode that is neither tone nor volume is treated as frequency.
    const bool frequency = !tone && !volume;
    keyboard_->setVisible(tone);
    // The keyboard always receives minValue, even while hidden. In tone mode minValue carries the
    // note.
    keyboard_->setSelectedNote(static_cast<int>(config_.minValue));
    volume_->setVisible(volume);
    frequency_->setVisible(frequency);
    // In tone mode the keyboard takes the place of the ears picture.
    visual_->setVisible(!tone);
    if (volume) {
        ArcSliderConfig arc = volume_->config();
        // Raw levels from the config are turned into the slider's percentages.
        arc.lowerValue = microphoneVolumeToPercent(config_.minValue);
        arc.upperValue = microphoneVolumeToPercent(config_.maxValue);
        volume_->setConfig(arc);
    } else if (frequency) {
        ArcSliderConfig arc = frequency_->config();
        arc.lowerValue = microphoneFrequencyShown(config_.minValue);
        arc.upperValue = microphoneFrequencyShown(config_.maxValue);
        frequency_->setConfig(arc);
    }
    // Runs in every mode, so switching modes clears emoji or waves that no longer apply.
    visual_->setValues(config_.mode, config_.minValue, config_.maxValue);
}

}  // namespace lv
