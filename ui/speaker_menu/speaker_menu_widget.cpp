/*
 * Builds the sound picker as one column: a title, the tab bar, a scrollable voice grid, an
 * instrument chooser, an instrument panel with an octave switch and keyboard, and an info row.
 * Every press and release from the tabs, tiles, switch and keyboard is forwarded as pressSound or
 * releaseSound. Selections update state_ and then call refresh, the one place that derives
 * visibility, highlighted tiles, octave, lit key and explanation from state_ and config_. A chosen
 * sound leaves only through changed, and the frequency the owner passes back through setConfig
 * resyncs state_.
 */
#include "ui/speaker_menu/speaker_menu_widget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lv {
namespace {

const RoundChoiceTile::Look kTileLook{QSize(88, 88), 60, 32, 56};
constexpr int kVoiceAreaHeight = 280;
constexpr int kChooserHeight = 250;
constexpr int kKeyboardGap = 20;
// Rows of the voice grid: voices 1 to 3, 4 to 7 and 8 to 10.
constexpr int kVoiceRows[] = {3, 4, 3};

// Any tab other than the instruments tab gets the voice explanation.
QString explanationFor(int tab) {
    return tab == _SpeakerMenuWidgetState::kInstrumentsTab
               ? QStringLiteral("When the NEURON sends a SPIKE, Lumenvole will play a musical note!")
               : QStringLiteral("When the NEURON sends a SPIKE, Lumenvole will speak this sound!");
}

// The row has no margin or spacing; callers add a stretch at each end so the tiles sit centred.
QHBoxLayout* centredRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

}  // namespace

SpeakerMenuWidget::SpeakerMenuWidget(SpeakerMenuConfig config, QWidget* parent)
    : QWidget(parent), config_(config) {
    setAttribute(Qt::WA_TranslucentBackground);
    // state_ is synced from the starting frequency before anything is built, so the first refresh
    // shows it.
    state_._syncStateFromFrequency(config_.frequency);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // SetFixedSize pins the menu to its layout's size hint, so the menu resizes as refresh hides
    // and shows panels.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel(QStringLiteral("Select a Sound to Play"), this);
    title->setFont(cardstyle::textFont(17));
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 4, 0, 8);
    title->setFixedWidth(kWidth);
    column->addWidget(title);

    tabs_ = new SpeakerTabBar(this);
    connect(tabs_, &SpeakerTabBar::pressedDown, this, [this] { _playSound(true); });
    connect(tabs_, &SpeakerTabBar::releasedUp, this, [this] { _playSound(false); });
    connect(tabs_, &SpeakerTabBar::tabTapped, this, &SpeakerMenuWidget::_selectTab);
    column->addWidget(tabs_);
    column->addSpacing(10);

    // Each builder stores the widgets that refresh uses later, so all of them must run before the
    // refresh at the end of this constructor.
    column->addWidget(buildVoiceGrid());
    column->addWidget(buildChooser());
    column->addWidget(buildInstrumentPanel());

    infoRow_ = new QWidget(this);
    infoRow_->setFixedWidth(kWidth);
    auto* info = new QHBoxLayout(infoRow_);
    info->setContentsMargins(0, 10, 0, 2);
    info->setSpacing(10);
    info->addWidget(new InfoIcon(infoRow_), 0, Qt::AlignVCenter);
    explanation_ = new KelHighlightedText({}, 4, infoRow_);
    // The explanation's width leaves room for the icon, the 10-pixel spacing and 3 more pixels.
    explanation_->setFixedWidth(kWidth - InfoIcon::kSize - 13);
    info->addWidget(explanation_, 0, Qt::AlignVCenter);
    info->addStretch();
    column->addWidget(infoRow_);

    // The first refresh has no animation, so the octave knob and keyboard start in place.
    refresh(false);
}

// Every tile plays the press and release sounds; each caller connects tapped to its own action.
RoundChoiceTile* SpeakerMenuWidget::makeTile(const QString& icon, const QString& name, QWidget* parent) {
    auto* tile = new RoundChoiceTile(kTileLook, icon, name, parent);
    tile->setAccessibleName(name);
    connect(tile, &RoundChoiceTile::pressedDown, this, [this] { _playSound(true); });
    connect(tile, &RoundChoiceTile::releasedUp, this, [this] { _playSound(false); });
    return tile;
}

QWidget* SpeakerMenuWidget::buildVoiceGrid() {
    auto* grid = new QWidget;
    auto* rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    const auto& voices = voiceEffects();
    std::size_t next = 0;
    for (int count : kVoiceRows) {
        QHBoxLayout* row = centredRow();
        row->addStretch();
        // Voices fill the rows in order until they run out: 10 voices give 3, 4 and 3, fewer leave
        // later rows short or empty, and any beyond the three rows get no tile.
        for (int i = 0; i < count && next < voices.size(); ++i, ++next) {
            const SoundEffect& voice = voices[next];
            RoundChoiceTile* tile = makeTile(voice.emoji.value_or(QString()), voice.name, grid);
            const int code = voice.code;
            // The code is captured by value, so each tile selects its own voice.
            connect(tile, &RoundChoiceTile::tapped, this, [this, code] { _selectVoice(code); });
            voiceTiles_.emplace_back(code, tile);
            row->addWidget(tile);
        }
        row->addStretch();
        rows->addLayout(row);
    }
    // The bottom stretch keeps the rows at the top when the grid is shorter than the area.
    rows->addStretch();

    voiceArea_ = new QScrollArea(this);
    voiceArea_->setFixedSize(kWidth, kVoiceAreaHeight);
    voiceArea_->setFrameShape(QFrame::NoFrame);
    voiceArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // widgetResizable lets the grid take the viewport's width; with the horizontal bar off, only
    // vertical scrolling happens, once the grid is taller than 280.
    voiceArea_->setWidgetResizable(true);
    // The card shows through the grid.
    voiceArea_->setWidget(grid);
    voiceArea_->viewport()->setAutoFillBackground(false);
    grid->setAutoFillBackground(false);
    return voiceArea_;
}

QWidget* SpeakerMenuWidget::buildChooser() {
    chooserArea_ = new QWidget(this);
    chooserArea_->setFixedSize(kWidth, kChooserHeight);
    auto* rows = new QVBoxLayout(chooserArea_);
    rows->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* row = centredRow();
    row->addStretch();
    const auto& instruments = instrumentEffects();
    for (std::size_t index = 0; index < instruments.size(); ++index) {
        const SoundEffect& instrument = instruments[index];
        RoundChoiceTile* tile =
            makeTile(_SpeakerMenuWidgetState::_getInstrumentIcon(instrument.name), instrument.name, chooserArea_);
        // The index is captured by value, so tile i selects instrument i.
        connect(tile, &RoundChoiceTile::tapped, this, [this, index] { _selectInstrument(static_cast<int>(index)); });
        chooserTiles_.push_back(tile);
        row->addWidget(tile);
    }
    row->addStretch();
    // The stretches above and below centre the single row vertically in the 250-high area.
    rows->addStretch();
    rows->addLayout(row);
    rows->addStretch();
    return chooserArea_;
}

QWidget* SpeakerMenuWidget::buildInstrumentPanel() {
    instrumentPanel_ = new QWidget(this);
    instrumentPanel_->setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(instrumentPanel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = centredRow();
    row->addStretch();
    // The tile starts with no icon or name; refresh fills them in from the selected instrument.
    instrumentTile_ = makeTile({}, {}, instrumentPanel_);
    // The chosen instrument's tile opens the chooser.
    connect(instrumentTile_, &RoundChoiceTile::tapped, this, &SpeakerMenuWidget::_openInstrumentChooser);
    row->addWidget(instrumentTile_);
    row->addSpacing(30);
    octave_ = new OctaveSwitch(instrumentPanel_);
    connect(octave_, &OctaveSwitch::pressedDown, this, [this] { _playSound(true); });
    connect(octave_, &OctaveSwitch::releasedUp, this, [this] { _playSound(false); });
    connect(octave_, &OctaveSwitch::toggled, this, &SpeakerMenuWidget::_toggleOctave);
    row->addWidget(octave_, 0, Qt::AlignVCenter);
    row->addStretch();
    column->addLayout(row);
    column->addSpacing(kKeyboardGap);
    keyboard_ = new PianoKeyboard({0.65, 200}, instrumentPanel_);
    connect(keyboard_, &PianoKeyboard::pressedDown, this, [this] { _playSound(true); });
    connect(keyboard_, &PianoKeyboard::releasedUp, this, [this] { _playSound(false); });
    // Key taps go to _playNote, which emits only while the instruments tab is selected.
    connect(keyboard_, &PianoKeyboard::noteTapped, this, &SpeakerMenuWidget::_playNote);
    column->addWidget(keyboard_);
    return instrumentPanel_;
}

RoundChoiceTile* SpeakerMenuWidget::voiceTile(int code) const {
    for (const auto& [voice, tile] : voiceTiles_)
        if (voice == code) return tile;
    return nullptr;
}

void SpeakerMenuWidget::setConfig(SpeakerMenuConfig config) {
    // A value that is no number never equals the last one, so it always counts as new.
    const bool newValue = !(config.frequency == config_.frequency);
    config_ = config;
    // Only a new frequency overwrites state_; a repeated setConfig with the same frequency keeps
    // the tab, the open chooser and the voice or instrument choices.
    if (newValue) state_._syncStateFromFrequency(config_.frequency);
    refresh(true);
}

void SpeakerMenuWidget::_playSound(bool press) {
    if (press)
        emit pressSound();
    else
        emit releaseSound();
}

void SpeakerMenuWidget::_selectTab(int tab) {
    // Anything but the instruments tab falls back to voices; switching tabs always closes the
    // chooser.
    state_._selectedTab = tab == _SpeakerMenuWidgetState::kInstrumentsTab ? tab : _SpeakerMenuWidgetState::kVoicesTab;
    state_._isChoosingInstrument = false;
    refresh(true);
}

void SpeakerMenuWidget::_selectVoice(int code) {
    // The grid is highlighted before changed is emitted, so the tiles are right even if the owner
    // rebuilds in answer.
    state_._selectedVoice = code;
    refresh(true);
    // Last: the owner may rebuild in answer.
    emit changed(static_cast<double>(code));
}

void SpeakerMenuWidget::_selectInstrument(int index) {
    // -1 means no note is current; any other index is replayed below with the new instrument.
    const int note = _getCurrentNoteIndex();
    state_._selectedInstrument = index;
    // The octave is capped at 1 whenever the instrument changes.
    state_._octave = std::min(state_._octave, 1);
    state_._isChoosingInstrument = false;
    refresh(true);
    // The note playing now moves to the new instrument.
    if (note != -1) _playNote(note);
}

void SpeakerMenuWidget::_openInstrumentChooser() {
    state_._isChoosingInstrument = true;
    refresh(true);
}

void SpeakerMenuWidget::_toggleOctave() {
    const int note = _getCurrentNoteIndex();
    // The octave flips between 0 and 1; the current note is then replayed, and _playNote reads the
    // new octave.
    state_._octave = state_._octave == 0 ? 1 : 0;
    refresh(true);
    if (note != -1) _playNote(note);
}

void SpeakerMenuWidget::_playNote(int note) {
    // Notes are ignored unless the instruments tab is selected.
    if (state_._selectedTab != _SpeakerMenuWidgetState::kInstrumentsTab) return;
    // The key lights once the owner passes the new value back.
    emit changed(static_cast<double>(instrumentNoteCode(state_.selectedBaseCode(), state_._octave, note)));
}

void SpeakerMenuWidget::refresh(bool animate) {
    // Exactly one of the three areas is shown: the voices tab shows the grid, the instruments tab
    // shows the chooser while choosing, and otherwise it shows the panel.
    const bool instruments = state_._selectedTab == _SpeakerMenuWidgetState::kInstrumentsTab;
    tabs_->setSelectedTab(state_._selectedTab);
    voiceArea_->setVisible(!instruments);
    chooserArea_->setVisible(instruments && state_._isChoosingInstrument);
    instrumentPanel_->setVisible(instruments && !state_._isChoosingInstrument);
    // Only the tile whose code matches the selected voice is highlighted; no tile is highlighted
    // if none matches.
    for (const auto& [code, tile] : voiceTiles_) tile->setSelected(code == state_._selectedVoice);
    for (std::size_t i = 0; i < chooserTiles_.size(); ++i)
        chooserTiles_[i]->setSelected(static_cast<int>(i) == state_._selectedInstrument);

    // The index is clamped into the list, so an out-of-range selection such as -1 shows the first
    // instrument.
    const auto& chosen = instrumentEffects()[static_cast<std::size_t>(
        std::clamp<int>(state_._selectedInstrument, 0, int(instrumentEffects().size()) - 1))];
    instrumentTile_->setIcon(_SpeakerMenuWidgetState::_getInstrumentIcon(chosen.name), chosen.name);
    instrumentTile_->setAccessibleName(chosen.name);
    instrumentTile_->setSelected(true);
    // The knob and key animate only when the panel is visible; isVisible is false before the menu
    // is shown, so hidden controls jump straight into place.
    octave_->setOctave(state_._octave, animate && instrumentPanel_->isVisible());
    keyboard_->setLitNote(state_.litNote(config_.frequency), animate && instrumentPanel_->isVisible());

    // The info row is shown only when infoMode is 1.
    infoRow_->setVisible(config_.infoMode == 1);
    explanation_->setText(explanationFor(state_._selectedTab));
    // The height is recomputed after each text change, using heightForWidth at the fixed width, so
    // the wrapped explanation fits.
    explanation_->setFixedHeight(explanation_->heightForWidth(explanation_->width()));
}

}  // namespace lv
